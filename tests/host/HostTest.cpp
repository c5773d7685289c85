#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "../golden/GoldenRender.h"
#include "support/AllocationCounter.h"
#include "HostedBundle.h"

namespace lumiro
{
// These tests see the plug-in only from the outside: the built bundle is loaded
// through the framework's VST3 hosting code, as a host would load it.
// LUMIRO_VST3_BUNDLE in the environment points them at an installed copy.
namespace
{
juce::File bundle()
{
    return hosted::bundle("LUMIRO_VST3_BUNDLE", LUMIRO_VST3_BUNDLE);
}

std::unique_ptr<juce::PluginDescription> describe()
{
    return hosted::describe(bundle());
}

std::unique_ptr<juce::AudioPluginInstance> instantiate()
{
    return hosted::instantiate(bundle());
}

using hosted::componentPart;
using hosted::hostedStateAround;
using hosted::parameterNamed;

const char* const expectedNames[] = {
    "Autotune On",     "Key",
    "Scale",           "Retune Speed",
    "Tune Mix",        "Delay On",
    "Delay Time",      "Feedback",
    "Delay Mix",       "Delay Mode",
    "Delay Sync",      "Delay Div",
    "Loop Sync",       "Loop Bars",
    "Octave On",       "Octave Level",
    "Octave Dry",      "Octave Range",
    "Octave Tone",     "Octave Sens",
    "Octave Gate",     "Filterz On",
    "Filterz Preset",  "Filterz Mix",
    "Filterz Drive",   "Filterz Colour",
    "Filterz Motion",  "Vocoder On",
    "Vocoder Mix",     "Vocoder Dry",
    "Vocoder Carrier", "Vocoder Bright",
    "Vocoder Breath",  "Vocoder Glide",
    "Scratch On",      "Scratch Mode",
    "Scratch Pattern", "Scratch Jog",
    "Scratch Fader",   "Scratch Depth",
    "Scratch Dry",     "Scratch Bars",
};
} // namespace

TEST(HostedBundle, DescribesItselfAsTheStation)
{
    ASSERT_TRUE(bundle().isDirectory()) << bundle().getFullPathName();
    const auto d = describe();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->name, "Lumiro Looper Station");
    EXPECT_EQ(d->manufacturerName, "Quillfern");
    EXPECT_EQ(d->version, "1.0.0");
    EXPECT_EQ(d->category, "Fx");
    EXPECT_EQ(d->pluginFormatName, "VST3");
    EXPECT_FALSE(d->isInstrument);
    EXPECT_EQ(d->numInputChannels, 2);
    EXPECT_EQ(d->numOutputChannels, 2);
}

TEST(HostedBundle, ListsTheFortyTwoParametersThenTheFrameworkBypass)
{
    auto p = instantiate();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getName(), "Lumiro Looper Station");
    EXPECT_EQ(p->getTotalNumInputChannels(), 2);
    EXPECT_EQ(p->getTotalNumOutputChannels(), 2);
    EXPECT_FALSE(p->acceptsMidi());
    EXPECT_FALSE(p->producesMidi());
    EXPECT_NEAR(p->getTailLengthSeconds(), 2.5, 1e-9);
    EXPECT_TRUE(p->hasEditor());

    const auto& params = p->getParameters();
    ASSERT_EQ(params.size(), 43);
    for (int i = 0; i < 42; ++i)
        EXPECT_EQ(params[i]->getName(100), expectedNames[i]) << "parameter " << i;
    EXPECT_EQ(params[42]->getName(100), "Bypass");
}

TEST(HostedBundle, StateSavedByOneInstanceRestoresInAnother)
{
    auto source = instantiate();
    ASSERT_NE(source, nullptr);
    auto* time = parameterNamed(*source, "Delay Time");
    auto* preset = parameterNamed(*source, "Filterz Preset");
    ASSERT_NE(time, nullptr);
    ASSERT_NE(preset, nullptr);
    time->setValueNotifyingHost(0.8f);
    preset->setValueNotifyingHost(1.0f);
    const auto timeText = time->getCurrentValueAsText();
    EXPECT_EQ(preset->getCurrentValueAsText(), "Radio DJ");

    juce::MemoryBlock state;
    source->getStateInformation(state);
    ASSERT_GT(state.getSize(), 0u);

    auto target = instantiate();
    ASSERT_NE(target, nullptr);
    EXPECT_NE(parameterNamed(*target, "Delay Time")->getCurrentValueAsText(), timeText);
    target->setStateInformation(state.getData(), (int)state.getSize());
    EXPECT_EQ(parameterNamed(*target, "Delay Time")->getCurrentValueAsText(), timeText);
    EXPECT_EQ(parameterNamed(*target, "Filterz Preset")->getCurrentValueAsText(), "Radio DJ");
}

TEST(HostedBundle, AudioPassesThroughAProcessedBlock)
{
    auto p = instantiate();
    ASSERT_NE(p, nullptr);
    auto* delayOn = parameterNamed(*p, "Delay On");
    ASSERT_NE(delayOn, nullptr);
    delayOn->setValueNotifyingHost(0.0f);

    p->prepareToPlay(48000.0, 512);
    juce::AudioBuffer<float> buffer(2, 512);
    juce::Random random(3);
    for (int c = 0; c < 2; ++c)
        for (int s = 0; s < 512; ++s)
            buffer.setSample(c, s, random.nextFloat() - 0.5f);
    const auto input = buffer;
    juce::MidiBuffer midi;
    p->processBlock(buffer, midi);
    p->releaseResources();

    for (int c = 0; c < 2; ++c)
        for (int s = 0; s < 512; ++s)
            ASSERT_EQ(buffer.getSample(c, s), input.getSample(c, s)) << c << ":" << s;
}

TEST(HostedBundle, AFreshInstanceEchoesAnImpulseAfter350ms)
{
    auto p = instantiate();
    ASSERT_NE(p, nullptr);
    p->prepareToPlay(48000.0, 512);

    // 70 blocks of 512 cover the first two echoes, at 16800 and 33600.
    juce::MidiBuffer midi;
    std::vector<float> left;
    for (int block = 0; block < 70; ++block)
    {
        juce::AudioBuffer<float> buffer(2, 512);
        buffer.clear();
        if (block == 0)
            for (int c = 0; c < 2; ++c)
                buffer.setSample(c, 0, 1.0f);
        p->processBlock(buffer, midi);
        for (int s = 0; s < 512; ++s)
        {
            ASSERT_EQ(buffer.getSample(0, s), buffer.getSample(1, s));
            left.push_back(buffer.getSample(0, s));
        }
    }
    p->releaseResources();

    EXPECT_FLOAT_EQ(left[0], 0.65f);
    EXPECT_FLOAT_EQ(left[16800], 0.35f);
    EXPECT_NEAR(left[33600], 0.35f * 0.4f, 1e-6f);
    for (size_t s = 0; s < left.size(); ++s)
        if (s != 0 && s != 16800 && s != 33600)
            ASSERT_EQ(left[s], 0.0f) << "sample " << s;
}

TEST(HostedBundle, RendersTheRecordedTakeBitForBit)
{
    auto p = instantiate();
    ASSERT_NE(p, nullptr);
    const auto& params = p->getParameters();
    ASSERT_GE(params.size(), 42);
    for (int i = 0; i < 42; ++i)
        params[i]->setValueNotifyingHost(golden::settings[i]);
    p->prepareToPlay(golden::sampleRate, golden::maxBlock);

    const auto hash = golden::render(*p, [](int) {});
    p->releaseResources();

    // The same number as the in-process render of the unit tests.
    EXPECT_EQ(hash, 0x88d60545585077dbull);
}

namespace
{
// Sets a hosted parameter the way a host's automation does.
void setFromHost(juce::AudioProcessorParameter& param, float normalised)
{
    param.beginChangeGesture();
    param.setValueNotifyingHost(normalised);
    param.endChangeGesture();
}
} // namespace

// The whole process call of the built bundle, the framework's VST3 wrapper
// included, touches no heap once the first block has run: every stage on,
// then off, at the prepared block size and below it.
TEST(HostedBundle, TheProcessCallNeverAllocates)
{
    if (!allocation_counter::isAvailable())
        GTEST_SKIP() << "allocation counting is compiled out in sanitizer builds";

    auto p = instantiate();
    ASSERT_NE(p, nullptr);
    p->prepareToPlay(48000.0, 512);
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    juce::Random random(7);

    auto run = [&](int numSamples)
    {
        juce::AudioBuffer<float> block(buffer.getArrayOfWritePointers(), 2, numSamples);
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < numSamples; ++s)
                block.setSample(c, s, random.nextFloat() - 0.5f);
        allocation_counter::Scope scope;
        p->processBlock(block, midi);
        const auto counts = scope.counts();
        return counts.allocations + counts.frees;
    };

    run(512); // the first block may still set things up
    const char* const switches[] = {"Autotune On", "Vocoder On", "Octave On",
                                    "Filterz On",  "Delay On",   "Scratch On"};
    for (float on : {1.0f, 0.0f})
    {
        for (const auto* name : switches)
            setFromHost(*parameterNamed(*p, name), on);
        std::size_t total = 0;
        for (int n : {512, 512, 1, 441, 64, 512})
            total += run(n);
        EXPECT_EQ(total, 0u) << "stages " << (on > 0.5f ? "on" : "off");
    }
    p->releaseResources();
}

// What a validator does: save, set each parameter at random, restore, and
// expect the host to read the saved value back, switches included (the
// framework's switch keeps an unsnapped host value such as 0.4646).
TEST(HostedBundle, EveryParameterReadsItsSavedValueAfterARestore)
{
    auto p = instantiate();
    ASSERT_NE(p, nullptr);
    juce::Random random(0x6213f14);
    const auto params = p->getParameters();

    for (int round = 0; round < 3; ++round)
    {
        for (auto* param : params)
            param->setValue(random.nextFloat());
        juce::MemoryBlock state;
        p->getStateInformation(state);

        // What a host reads after loading the state into a fresh instance.
        auto reference = instantiate();
        ASSERT_NE(reference, nullptr);
        reference->setStateInformation(state.getData(), (int)state.getSize());
        std::vector<float> saved;
        for (auto* param : reference->getParameters())
            saved.push_back(param->getValue());

        for (int i = 0; i < params.size() - 1; ++i) // the framework's bypass is not ours
        {
            params[i]->setValue(random.nextFloat());
            p->setStateInformation(state.getData(), (int)state.getSize());
            EXPECT_NEAR(params[i]->getValue(), saved[(size_t)i], 1e-6f)
                << params[i]->getName(100) << " in round " << round;
        }

        juce::MemoryBlock again;
        p->getStateInformation(again);
        EXPECT_EQ(again, state) << "round " << round;
    }
}

namespace
{
// A component state as the framework's VST3 wrapper writes it: the plug-in's
// own blob, then its private data, the data's size and a marker.
juce::MemoryBlock withPrivateData(const juce::MemoryBlock& blob, const juce::MemoryBlock& data,
                                  juce::uint64 statedSize)
{
    juce::MemoryOutputStream out;
    out.write(blob.getData(), blob.getSize());
    out.writeInt64(0);
    out.write(data.getData(), data.getSize());
    out.writeInt64((juce::int64)statedSize);
    out << "JUCEPrivateData";
    return out.getMemoryBlock();
}

// The private data as a tree nested `levels` deep.
juce::MemoryBlock nestedPrivateData(int levels)
{
    juce::MemoryOutputStream out;
    out.writeString("JUCEPrivateData");
    for (int i = 0; i < levels; ++i)
    {
        out.writeCompressedInt(0); // no properties
        out.writeCompressedInt(1); // one child
        out.writeString("a");
    }
    out.writeCompressedInt(0);
    out.writeCompressedInt(0);
    return out.getMemoryBlock();
}
} // namespace

// The framework's wrapper reads its own private data from the end of every
// state before the plug-in sees the rest: crafted there, it must not crash
// the host either. The plug-in's part is restored as long as it is intact.
TEST(HostedBundle, ACraftedWrapperTrailerNeitherCrashesNorBlocksTheRestore)
{
    auto source = instantiate();
    ASSERT_NE(source, nullptr);
    parameterNamed(*source, "Delay Time")->setValueNotifyingHost(0.8f);
    const auto savedTime = parameterNamed(*source, "Delay Time")->getCurrentValueAsText();
    juce::MemoryBlock hosted;
    source->getStateInformation(hosted);

    // The plug-in's own blob, without the wrapper's trailer.
    auto component = componentPart(hosted);
    ASSERT_GT(component.getSize(), 8u);
    const auto blobSize = juce::ByteOrder::littleEndianInt(component.begin() + 4) + 9;
    ASSERT_LT(blobSize, component.getSize());
    const juce::MemoryBlock blob(component.getData(), blobSize);

    const auto deep = nestedPrivateData(500000);
    const struct
    {
        const char* what;
        juce::MemoryBlock component;
        bool restores;
    } cases[] = {
        {"private data nested 500000 deep", withPrivateData(blob, deep, deep.getSize()), true},
        {"a private data size far beyond the data",
         withPrivateData(blob, {}, 0x7fffffffffffff00ull), false},
        {"a private data size just beyond the data", withPrivateData(blob, {}, blob.getSize() + 9),
         false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto p = instantiate();
        ASSERT_NE(p, nullptr);
        const auto freshTime = parameterNamed(*p, "Delay Time")->getCurrentValueAsText();
        const auto state = hostedStateAround(c.component);
        p->setStateInformation(state.getData(), (int)state.getSize());
        EXPECT_EQ(parameterNamed(*p, "Delay Time")->getCurrentValueAsText(),
                  c.restores ? savedTime : freshTime);
    }
}

} // namespace lumiro
