#include "session/RecoverLoop.h"

#include "session/GigSession.h"
#include "session/Replay.h"

namespace lumiro
{
namespace
{
// Plays the session through a processor of its own: the loop it ends with is
// the loop the station held, up to the last sample the recording kept.
bool replayLoop(const juce::File& folder, KeptLoop& loop, juce::MemoryBlock& parameters,
                juce::String& problem)
{
    GigSession session(folder);
    if (!session.canReplay())
    {
        problem = session.getProblems().joinIntoString("; ");
        return false;
    }
    LumiroLooperProcessor processor;
    Replay replay(session, processor);
    replay.run();

    auto& looper = processor.looperPort();
    // An open take or pass closes where the recording ends, as REC closes it.
    looper.closeOpenTake();
    if (!looper.copyLayers(loop.layers))
    {
        problem = "the recording holds no loop";
        return false;
    }
    loop.length = looper.getLoopLength();
    loop.sampleRate = looper.getSampleRate();
    processor.getStateInformation(parameters);
    return true;
}
} // namespace

bool recoverLoop(const juce::File& sessionFolder, KeptLoop& loop, juce::MemoryBlock& parameters,
                 juce::String& problem)
{
    parameters.reset();
    if (replayLoop(sessionFolder, loop, parameters, problem))
        return true;
    // Without a replay, the layers that had closed.
    parameters.reset();
    juce::String kept;
    if (readKeptLoop(sessionFolder, loop, kept))
        return true;
    problem << "; " << kept;
    return false;
}

} // namespace lumiro
