#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace lumiro
{
// A host's play head as the tests play one: it reports whatever position it
// holds, or none at all, the way a host that cannot tell leaves it out.
namespace play_head
{
class Fake : public juce::AudioPlayHead
{
  public:
    juce::Optional<PositionInfo> position;
    juce::Optional<PositionInfo> getPosition() const override { return position; }
};

// A position with only what a host chose to tell: tempo and signature may be
// missing; a host that is playing may also give its time in samples.
inline juce::AudioPlayHead::PositionInfo
position(juce::Optional<double> bpm, juce::Optional<juce::AudioPlayHead::TimeSignature> signature,
         bool playing = false, juce::Optional<juce::int64> timeInSamples = {})
{
    juce::AudioPlayHead::PositionInfo info;
    info.setBpm(bpm);
    info.setTimeSignature(signature);
    info.setIsPlaying(playing);
    info.setTimeInSamples(timeInSamples);
    return info;
}

// A host playing at `bpm` in numerator/denominator.
inline juce::AudioPlayHead::PositionInfo playing(juce::Optional<double> bpm, int numerator,
                                                 int denominator)
{
    return position(bpm, juce::AudioPlayHead::TimeSignature{numerator, denominator}, true);
}
} // namespace play_head

} // namespace lumiro
