#pragma once

#include <functional>
#include <memory>

#include <juce_audio_devices/juce_audio_devices.h>

#include "app/StationAudio.h"
#include "session/GigRecorder.h"
#include "session/SessionLoop.h"

namespace lumiro
{
// The station's side of a gig recording: where sessions go, the mark that
// says one is open (so that the next start knows the last one was cut short),
// the layers kept as they close, and what the recorder has to say. Message
// thread only; the recorder itself takes the blocks on the audio thread.
class StationGig
{
  public:
    using Say = std::function<void(const juce::String& text, bool isError)>;

    // `mark` is the file that names the open session while one records.
    StationGig(LumiroLooperProcessor& processor, StationAudio& audio, juce::File mark, Say say);
    ~StationGig();

    // Where sessions go unless told otherwise.
    static juce::File defaultFolder();

    // Starts a session in a new folder inside `parent`; a message on failure.
    juce::String start(const juce::File& parent);
    // Closes the session cleanly.
    void stop();
    bool isRecording() const { return recorder.isRecording(); }
    juce::File getSessionFolder() const { return recorder.getFolder(); }
    GigRecorder& getRecorder() { return recorder; }

    // A loop loaded from a file while recording, kept as the session's
    // load number `number` for the replay.
    void keepLoad(std::uint32_t number, const juce::AudioBuffer<float>& audio);

    // Twice a second: dropped cycles, layers that closed, a recording that
    // stopped by itself.
    void tick(juce::AudioIODevice* device);

    // The session a killed process left open, or none.
    juce::File unfinishedSession() const;
    // Forgets it (after the user chose what to do).
    void forgetUnfinished() const { mark.deleteFile(); }

  private:
    // Keeps the loop as it is now in loop-at-start/ for the recording to
    // begin with, and readies the fresh effect stages a join needs.
    void keepLoopAtStart();

    LumiroLooperProcessor& processor;
    StationAudio& audio;
    juce::File mark;
    Say say;
    GigRecorder recorder;
    std::unique_ptr<LayerKeeper> keeper;
    int lastXruns = -1;
};

} // namespace lumiro
