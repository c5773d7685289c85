// lumiro-render: runs the Lumiro Looper Station offline on a sound file or a
// built-in demo phrase and writes the result, as a host would process it.

#include <csignal>
#include <cstdio>
#include <iostream>
#include <unistd.h>

#include "RenderJob.h"

namespace lumiro
{
namespace
{
volatile std::sig_atomic_t interrupted = 0;

void onInterrupt(int)
{
    interrupted = 1;
}
} // namespace

} // namespace lumiro

int main(int argc, char** argv)
{
    using namespace lumiro;
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));

    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    RenderJob job([] { return interrupted != 0; }, isatty(fileno(stderr)) != 0);
    return job.run(args);
}
