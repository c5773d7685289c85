#pragma once

// The app's audio callback and station driven by the test instead of a
// device: a stand-in device for the callback's start, a station that never
// opens one, and a 440 Hz input played through block by block.

#include <cmath>
#include <vector>

#include "app/Station.h"
#include "app/StationAudio.h"
#include "footcontrol/EffectChain.h"

namespace lumiro
{
namespace driven
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;

// Just enough of a device for the callback's start.
class FakeDevice : public juce::AudioIODevice
{
  public:
    FakeDevice() : juce::AudioIODevice("fake", "fake") {}
    juce::StringArray getOutputChannelNames() override { return {"L", "R"}; }
    juce::StringArray getInputChannelNames() override { return {"L", "R"}; }
    juce::Array<double> getAvailableSampleRates() override { return {rate}; }
    juce::Array<int> getAvailableBufferSizes() override { return {blockSize}; }
    int getDefaultBufferSize() override { return blockSize; }
    juce::String open(const juce::BigInteger&, const juce::BigInteger&, double, int) override
    {
        return {};
    }
    void close() override {}
    bool isOpen() override { return true; }
    void start(juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return 3; }
    juce::BigInteger getActiveInputChannels() const override { return 3; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }
};

inline void allEffectsOff(LumiroLooperProcessor& p)
{
    for (const auto& effect : effectChain)
        p.apvts.getParameter(effect.onSwitch)->setValueNotifyingHost(0.0f);
}

// Runs `seconds` of a 440 Hz input through the callback; returns the left output.
inline std::vector<float> runFor(StationAudio& audio, double seconds)
{
    std::vector<float> out;
    std::vector<float> inL(blockSize), inR(blockSize), outL(blockSize), outR(blockSize);
    const float* inputs[] = {inL.data(), inR.data()};
    float* outputs[] = {outL.data(), outR.data()};
    const int blocks = (int)(seconds * rate / blockSize);
    juce::int64 n = 0;
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < blockSize; ++i, ++n)
            inL[(size_t)i] = inR[(size_t)i] =
                0.5f * (float)std::sin(2.0 * M_PI * 440.0 * (double)n / rate);
        audio.audioDeviceIOCallbackWithContext(inputs, 2, outputs, 2, blockSize, {});
        out.insert(out.end(), outL.begin(), outL.end());
    }
    return out;
}

// A station that never opens a device: the test drives its callback.
struct DrivenStation
{
    juce::File settings = juce::File::createTempFile(".xml");
    Station station{[this]
                    {
                        Station::Options o;
                        o.settingsFile = settings;
                        return o;
                    }()};
    FakeDevice device;
    juce::StringArray messages;

    DrivenStation()
    {
        station.onMessage = [this](const juce::String& text, bool isError)
        { messages.add((isError ? "error: " : "") + text); };
        // Faster than real time: a press waits for its memory, as in a render.
        station.getProcessor().looperPort().setNonRealtime(true);
        station.getAudio().audioDeviceAboutToStart(&device);
        station.getAudio().setInputOn(true);
    }
    ~DrivenStation()
    {
        station.getAudio().audioDeviceStopped();
        settings.deleteFile();
    }
};
} // namespace driven

} // namespace lumiro
