#pragma once

#include <array>
#include <atomic>
#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

#include "dsp/HostTiming.h"
#include "footcontrol/FootControl.h"
#include "looper/Looper.h"
#include "plugin/LooperPort.h"
#include "plugin/ParameterTable.h"
#include "plugin/PedalTarget.h"
#include "plugin/StageChain.h"
#include "plugin/TapTempo.h"

namespace lumiro
{
// The two plug-ins built from this processor: the station, and the MIDI
// edition, which also takes MIDI in and lets pedals drive the looper and the
// effect switches.
enum class Edition
{
    station,
    midi
};

// The processor a host instantiates: parameters, saved state and the block
// pipeline that runs the six effects and the looper in a fixed order.
class LumiroLooperProcessor : public juce::AudioProcessor
{
  public:
    explicit LumiroLooperProcessor(Edition edition = Edition::station);
    ~LumiroLooperProcessor() override;

    // The plug-in names hosts list.
    static constexpr const char* stationName = "Lumiro Looper Station";
    static constexpr const char* midiEditionName = "Lumiro Looper Station MIDI";

    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

    // The parameter IDs, in the order the host lists them.
    static constexpr std::array<const char*, numParameters> parameterIDs = []
    {
        std::array<const char*, numParameters> ids{};
        for (size_t i = 0; i < ids.size(); ++i)
            ids[i] = parameterTable[i].id;
        return ids;
    }();

    const juce::String getName() const override;
    bool acceptsMidi() const override { return pedals != nullptr; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 2.5; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    void prepareToPlay(double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}
    // An offline render (a host's export, a freewheeling LV2 host) lets the
    // looper wait for its memory instead of staging what a late buffer would
    // have held.
    void setNonRealtime(bool isNonRealtime) noexcept override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    // Whether a state is whole: its parameters frame is as long as it says and
    // its XML parses. A restore takes what it can of any state; a front-end
    // that keeps states of its own uses this to tell the user of damage.
    static bool isWholeState(const void* data, int sizeInBytes);

    // Tempo and time signature for this block, with 120 bpm and 4/4 standing
    // in for what the play head does not give.
    static HostTiming readHostTiming(juce::AudioPlayHead* playHead);

    juce::AudioProcessorValueTreeState apvts;

    // The looper as everything outside the processor reaches it; LooperPort
    // says which thread may call what.
    LooperPort& looperPort() noexcept { return port; }
    const LooperPort& looperPort() const noexcept { return port; }

    // The editor's TAP button (message thread): kept here, so a press still
    // counts from the one before it when the editor was closed in between.
    TapTempo& tapTempo() noexcept { return tap; }

    // Tests only: the scratch period the last block set, in samples.
    float scratchPeriodForTests() const noexcept { return stages.scratcher.periodSamples; }

    // What the last block ran with, every value as the stages took it (a
    // host's NaN already replaced by the default) and the tempo the play head
    // gave. Audio thread, after processBlock(): a recorder reads it there, so
    // that what it keeps is what was played, whatever changed meanwhile.
    struct BlockReading
    {
        std::array<float, numParameters> values{};
        HostTiming timing;
    };
    const BlockReading& getLastBlockReading() const noexcept { return lastReading; }

    // A recording that begins while the audio runs starts the effect stages
    // afresh, as a replay starts them: their tails end there. Message thread:
    // makes a freshly prepared set at the current rate (allocates).
    void prepareFreshStages();
    // Audio thread, before processBlock(): the stages become that fresh set
    // (a copy into memory of the same size: no allocation). False, and
    // nothing changes, when there is no set for the current rate.
    bool startStagesAfresh() noexcept;

    // The MIDI edition's pedals (message thread); null in the station.
    FootControl* getPedals() noexcept { return pedals.get(); }

  private:
    // Only the processor runs the stages and the looper, so that nothing can
    // take them out of processBlock()'s order; the outside has the port.
    EffectStages stages;
    Looper looper;
    LooperPort port{looper};
    TapTempo tap;

    // Raw values of the parameters, resolved once; indexed like parameterIDs.
    std::array<std::atomic<float>*, numParameters> raw{};
    std::array<float, numParameters> defaults{};
    float value(int index) const { return raw[(size_t)index]->load(std::memory_order_relaxed); }

    BlockReading lastReading; // audio thread
    // Written before a recording arms, read by the audio thread.
    struct FreshStages;
    std::unique_ptr<FreshStages> freshStages;
    std::unique_ptr<PedalTarget> pedalTarget;
    std::unique_ptr<FootControl> pedals;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LumiroLooperProcessor)
};

} // namespace lumiro
