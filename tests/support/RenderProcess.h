#pragma once

// lumiro-render as a process, as a user runs it: its exit code and what it
// printed. The test program defines LUMIRO_RENDER, the built tool's path.

#include <juce_core/juce_core.h>

namespace lumiro
{
namespace render_process
{
struct Run
{
    int exitCode = -1;
    juce::String output;
};

inline Run render(const juce::StringArray& args)
{
    juce::StringArray command{LUMIRO_RENDER};
    command.addArray(args);
    juce::ChildProcess process;
    Run run;
    if (!process.start(command))
        return run;
    run.output = process.readAllProcessOutput();
    process.waitForProcessToFinish(60000);
    run.exitCode = (int)process.getExitCode();
    return run;
}
} // namespace render_process

} // namespace lumiro
