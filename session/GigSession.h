#pragma once

#include <memory>
#include <vector>

#include <juce_audio_formats/juce_audio_formats.h>

#include "session/GigTimeline.h"

namespace lumiro
{
// A session folder read back for a replay (the layout is in GigFormat.h). It
// takes whatever is there: a timeline cut by a crash, a WAV file whose header
// promises more than it holds, a file that is missing. What is wrong is said
// in the problems, in words for the user; a replay then covers what the
// timeline and input.wav both still hold.
class GigSession
{
  public:
    explicit GigSession(const juce::File& folder);

    enum class Ending
    {
        clean, // an end line
        error, // an error line: the recorder stopped early
        cut    // neither: the process was killed
    };

    const juce::File& getFolder() const { return folder; }

    // A timeline with a start line and a readable input.wav: something to replay.
    bool canReplay() const { return sampleRate > 0.0 && input != nullptr; }

    // From the first start line; 0 without one.
    double getSampleRate() const { return sampleRate; }
    const std::vector<GigEvent>& getEvents() const { return events; }
    Ending getEnding() const { return ending; }
    // The error line's text when getEnding() is error.
    const juce::String& getErrorText() const { return errorText; }

    // Samples the timeline covers: to its end or error line, else to its
    // last line.
    juce::int64 getTimelineSamples() const { return timelineSamples; }
    // Frames the WAV files really hold; 0 for a file that is missing.
    juce::int64 getInputSamples() const { return inputSamples; }
    juce::int64 getOutputSamples() const { return outputSamples; }
    // Samples a replay covers.
    juce::int64 getLength() const;

    // Readers on the WAV files, or null when one is missing or unreadable.
    // Read no further than getInputSamples() / getOutputSamples().
    juce::AudioFormatReader* getInput() const { return input.get(); }
    juce::AudioFormatReader* getOutput() const { return output.get(); }

    const juce::StringArray& getProblems() const { return problems; }

    // "12.3 s", for messages about this session.
    juce::String timeText(juce::int64 sample) const;

  private:
    void readTimeline();
    void readEnding();
    std::unique_ptr<juce::AudioFormatReader> openWav(const char* name, const juce::String& without,
                                                     juce::int64& frames);
    void compareExtents();

    juce::File folder;
    std::vector<GigEvent> events;
    double sampleRate = 0.0;
    Ending ending = Ending::cut;
    juce::String errorText;
    juce::int64 timelineSamples = 0, inputSamples = 0, outputSamples = 0;
    std::unique_ptr<juce::AudioFormatReader> input, output;
    juce::StringArray problems;

    JUCE_DECLARE_NON_COPYABLE(GigSession)
};

} // namespace lumiro
