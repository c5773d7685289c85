#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "Lv2Host.h"
#include "support/FakePlayHead.h"
#include "support/Signals.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace lumiro
{
// The LV2 bundle seen from outside, through lilv as an LV2 host loads it, and
// held against the VST3 bundle loaded through the framework's VST3 hosting:
// both are front-ends of one processor and must sound and restore alike.
// LUMIRO_LV2_BUNDLE and LUMIRO_VST3_BUNDLE in the environment point the tests
// at installed copies instead of the built ones.
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int maxBlock = 256;
const lv2host::Transport transport{96.0, 3, 4};

juce::String fromEnvironment(const char* name, const char* builtPath)
{
    return juce::SystemStats::getEnvironmentVariable(name, builtPath);
}

std::string lv2Bundle()
{
    return fromEnvironment("LUMIRO_LV2_BUNDLE", LUMIRO_LV2_BUNDLE).toStdString();
}

juce::String vst3Bundle()
{
    return fromEnvironment("LUMIRO_VST3_BUNDLE", LUMIRO_VST3_BUNDLE);
}

// One setting as each host speaks it: the LV2 host sends the parameter's
// real value by ID, the VST3 host types the value's text for the name.
struct Setting
{
    const char* id;
    const char* name;
    float value;
    const char* text;
};

// Every stage on and away from its defaults, at a tempo and signature that
// are not the fallback ones.
const Setting opening[] = {
    {"atOn", "Autotune On", 1.0f, "on"},
    {"atKey", "Key", 9.0f, "A"},
    {"atScale", "Scale", 1.0f, "Minor"},
    {"atSpeed", "Retune Speed", 0.25f, "0.25"},
    {"dlMode", "Delay Mode", 2.0f, "Tape"},
    {"dlSync", "Delay Sync", 1.0f, "on"},
    {"dlDiv", "Delay Div", 2.0f, "1/8."},
    {"dlFb", "Feedback", 0.6f, "0.6"},
    {"octOn", "Octave On", 1.0f, "on"},
    {"octRange", "Octave Range", 0.0f, "Low"},
    {"octGate", "Octave Gate", -60.0f, "-60"},
    {"vcOn", "Vocoder On", 1.0f, "on"},
    {"vcCarrier", "Vocoder Carrier", 2.0f, "Saw+Sub"},
};

// Changed while the audio runs, as automation would.
const Setting later[] = {
    {"fzOn", "Filterz On", 1.0f, "on"},    {"fzPreset", "Filterz Preset", 4.0f, "Underwater"},
    {"scOn", "Scratch On", 1.0f, "on"},    {"scPattern", "Scratch Pattern", 2.0f, "Chirp"},
    {"dlSync", "Delay Sync", 0.0f, "off"}, {"dlTime", "Delay Time", 777.0f, "777"},
    {"vcOn", "Vocoder On", 0.0f, "off"},
};

constexpr int laterBlock = 150;

// Uneven blocks, as a host with a varying period gives them.
int blockLength(int index)
{
    static const int pattern[] = {256, 256, 100, 256, 37, 256, 1, 200};
    return pattern[index % 8];
}

// A sung-like line: a gliding harmonic tone with breath noise, a gap of
// silence, and a different mix on the right channel.
juce::AudioBuffer<float> testInput(int channels, int samples)
{
    juce::AudioBuffer<float> input(channels, samples);
    juce::Random noise(2024);
    double phase = 0.0;
    for (int s = 0; s < samples; ++s)
    {
        const double t = s / sampleRate;
        const double f0 = 180.0 + 70.0 * std::sin(2.0 * juce::MathConstants<double>::pi * 0.4 * t);
        phase += 2.0 * juce::MathConstants<double>::pi * f0 / sampleRate;
        double voice = 0.0;
        for (int h = 1; h <= 6; ++h)
            voice += std::sin(phase * h) / h;
        const bool gap = t > 1.6 && t < 1.9;
        const float breath = noise.nextFloat() - 0.5f;
        for (int c = 0; c < channels; ++c)
        {
            const float v = gap ? 0.0f : static_cast<float>(0.3 * voice) + 0.02f * breath;
            input.setSample(c, s, c == 0 ? v : 0.8f * v + 0.05f * breath);
        }
    }
    return input;
}

//==============================================================================
// The VST3 side, hosted by the framework.
std::unique_ptr<juce::AudioPluginInstance> hostVst3()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, vst3Bundle());
    if (types.size() != 1)
        return nullptr;
    juce::String error;
    return format.createInstanceFromDescription(*types[0], sampleRate, maxBlock, error);
}

juce::AudioProcessorParameter* named(juce::AudioPluginInstance& p, const juce::String& name)
{
    for (auto* param : p.getParameters())
        if (param->getName(100) == name)
            return param;
    return nullptr;
}

template <size_t N> void applyVst3(juce::AudioPluginInstance& p, const Setting (&settings)[N])
{
    for (const auto& s : settings)
    {
        auto* param = named(p, s.name);
        ASSERT_NE(param, nullptr) << s.name;
        param->setValueNotifyingHost(param->getValueForText(s.text));
    }
}

juce::AudioBuffer<float> renderVst3(const juce::AudioBuffer<float>& input)
{
    auto p = hostVst3();
    EXPECT_NE(p, nullptr) << vst3Bundle();
    if (p == nullptr)
        return {};
    const auto set = juce::AudioChannelSet::canonicalChannelSet(input.getNumChannels());
    EXPECT_TRUE(p->setBusesLayout({{set}, {set}}));
    // The same transport as the LV2 side's; the framework's VST3 host requires
    // a time in samples.
    play_head::Fake playHead;
    playHead.position = play_head::position(
        transport.bpm,
        juce::AudioPlayHead::TimeSignature{transport.numerator, transport.denominator}, true, 0);
    p->setPlayHead(&playHead);
    applyVst3(*p, opening);
    p->prepareToPlay(sampleRate, maxBlock);

    auto output = input;
    juce::MidiBuffer midi;
    for (int start = 0, block = 0; start < output.getNumSamples(); ++block)
    {
        if (block == laterBlock)
            applyVst3(*p, later);
        const int n = std::min(blockLength(block), output.getNumSamples() - start);
        juce::AudioBuffer<float> view(output.getArrayOfWritePointers(), output.getNumChannels(),
                                      start, n);
        p->processBlock(view, midi);
        start += n;
    }
    p->releaseResources();
    return output;
}

//==============================================================================
// The LV2 side, hosted through lilv.
template <size_t N> void applyLv2(lv2host::Instance& instance, const Setting (&settings)[N])
{
    for (const auto& s : settings)
        instance.setParameter(s.id, s.value);
}

// The plug-in has stereo ports; a mono source goes to both, as hosts do.
juce::AudioBuffer<float> renderLv2(lv2host::Instance& instance,
                                   const juce::AudioBuffer<float>& input)
{
    juce::AudioBuffer<float> output(2, input.getNumSamples());
    for (int start = 0, block = 0; start < input.getNumSamples(); ++block)
    {
        if (block == laterBlock)
            applyLv2(instance, later);
        const int n = std::min(blockLength(block), input.getNumSamples() - start);
        const int right = input.getNumChannels() > 1 ? 1 : 0;
        instance.process({input.getReadPointer(0, start), input.getReadPointer(right, start)},
                         {output.getWritePointer(0, start), output.getWritePointer(1, start)}, n);
        start += n;
    }
    return output;
}

struct Lv2Fixture : ::testing::Test
{
    lv2host::Bundle bundle{lv2Bundle(), LUMIRO_LV2_URI};

    std::unique_ptr<lv2host::Instance> instantiate()
    {
        auto instance = std::make_unique<lv2host::Instance>(bundle, sampleRate, maxBlock);
        EXPECT_TRUE(instance->isValid()) << lv2Bundle();
        instance->setTransport(transport);
        return instance;
    }

    // One short block, so that queued messages reach the plug-in and its
    // replies come back.
    static void settle(lv2host::Instance& instance)
    {
        std::vector<float> silence(maxBlock), left(maxBlock), right(maxBlock);
        instance.process({silence.data(), silence.data()}, {left.data(), right.data()}, 64);
    }

    float defaultOf(const std::string& id) const
    {
        for (const auto& p : bundle.parameters())
            if (p.id == id)
                return p.defaultValue;
        return std::numeric_limits<float>::quiet_NaN();
    }

    std::string stateBlobOf(lv2host::Instance& instance)
    {
        const auto properties = instance.storedProperties();
        const auto it = properties.find(std::string(LUMIRO_LV2_URI) + ":StateString");
        return it == properties.end() ? std::string() : it->second;
    }
};

int firstDifference(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b,
                    int channelA, int channelB)
{
    for (int s = 0; s < a.getNumSamples(); ++s)
        if (a.getSample(channelA, s) != b.getSample(channelB, s))
            return s;
    return -1;
}

struct ExpectedParameter
{
    std::string name;
    float minimum, maximum, defaultValue;
    std::string type, unit;
};

// parameters.tsv: id, name, minimum, maximum, default, type, unit.
std::map<std::string, ExpectedParameter> expectedParameters()
{
    std::map<std::string, ExpectedParameter> table;
    juce::StringArray lines;
    juce::File(LUMIRO_LV2_PARAMETERS).readLines(lines);
    for (const auto& line : lines)
    {
        const auto fields = juce::StringArray::fromTokens(line, "\t", "");
        if (line.startsWith("#") || fields.size() != 7)
            continue;
        table[fields[0].toStdString()] = {fields[1].toStdString(),   fields[2].getFloatValue(),
                                          fields[3].getFloatValue(), fields[4].getFloatValue(),
                                          fields[5].toStdString(),   fields[6].toStdString()};
    }
    return table;
}

// The processor's own XML inside a state blob, whichever front-end saved it.
juce::String processorXml(const void* data, size_t size)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary(data, static_cast<int>(size));
    return xml != nullptr ? xml->toString() : juce::String();
}
} // namespace

//==============================================================================
TEST_F(Lv2Fixture, DescribesItselfAsTheStation)
{
    ASSERT_NE(bundle.plugin(), nullptr) << lv2Bundle() << " has no " << LUMIRO_LV2_URI;
    EXPECT_EQ(bundle.name(), "Lumiro Looper Station");
    EXPECT_EQ(bundle.authorName(), "Quillfern");
    EXPECT_FALSE(bundle.hasAuthorHomepage());
    EXPECT_FALSE(bundle.hasAuthorEmail());
    EXPECT_EQ(bundle.audioPorts(true), 2);
    EXPECT_EQ(bundle.audioPorts(false), 2);
    for (const auto& label : bundle.presetLabels())
        EXPECT_FALSE(label.empty()) << "a preset without a name";
}

// The 42 parameters with the IDs, names, ranges and defaults of the table,
// named as the VST3 names them; a choice's menu offers the VST3's texts at
// the values the plug-in takes.
TEST_F(Lv2Fixture, ListsTheFortyTwoParametersWithRangesAndDefaults)
{
    ASSERT_NE(bundle.plugin(), nullptr);
    auto vst3 = hostVst3();
    ASSERT_NE(vst3, nullptr);
    const auto expected = expectedParameters();
    ASSERT_EQ(expected.size(), 42u);
    const auto parameters = bundle.parameters();
    ASSERT_EQ(parameters.size(), 42u);

    for (const auto& p : parameters)
    {
        SCOPED_TRACE(p.id);
        ASSERT_EQ(expected.count(p.id), 1u) << "not a parameter of the station";
        const auto& e = expected.at(p.id);
        EXPECT_EQ(p.label, e.name);
        EXPECT_EQ(p.minimum, e.minimum);
        EXPECT_EQ(p.maximum, e.maximum);
        EXPECT_NEAR(p.defaultValue, e.defaultValue, 1e-5f * (e.maximum - e.minimum));

        auto* hosted = named(*vst3, p.label);
        ASSERT_NE(hosted, nullptr) << "the VST3 has no parameter named " << p.label;
        const auto points = bundle.scalePoints(p.id);
        if (!hosted->isDiscrete())
        {
            EXPECT_TRUE(points.empty());
            continue;
        }
        const int steps = hosted->getNumSteps();
        ASSERT_EQ(static_cast<int>(points.size()), steps);
        for (int i = 0; i < steps; ++i)
        {
            EXPECT_EQ(points[(size_t)i].value, static_cast<float>(i));
            EXPECT_EQ(points[(size_t)i].label,
                      hosted->getText(static_cast<float>(i) / (steps - 1), 100).toStdString());
        }
    }
}

// Typed as hosts need to show a switch as a toggle, a choice as a menu and a
// number with its unit, and to step the automation of the first two.
TEST_F(Lv2Fixture, TypesEveryParameterWithItsUnit)
{
    ASSERT_NE(bundle.plugin(), nullptr);
    const std::string atom = "http://lv2plug.in/ns/ext/atom#";
    const std::string core = "http://lv2plug.in/ns/lv2core#";
    const std::map<std::string, std::string> unitUris{
        {"-", ""},
        {"ms", "http://lv2plug.in/ns/extensions/units#ms"},
        {"dB", "http://lv2plug.in/ns/extensions/units#db"}};
    const auto expected = expectedParameters();
    const auto parameters = bundle.parameters();
    ASSERT_EQ(parameters.size(), 42u);
    for (const auto& p : parameters)
    {
        SCOPED_TRACE(p.id);
        ASSERT_EQ(expected.count(p.id), 1u);
        const auto& e = expected.at(p.id);
        EXPECT_EQ(p.range, atom + e.type);
        ASSERT_EQ(unitUris.count(e.unit), 1u) << e.unit;
        EXPECT_EQ(p.unit, unitUris.at(e.unit));
        std::vector<std::string> properties;
        if (e.type == "Bool")
            properties = {core + "toggled"};
        else if (e.type == "Int")
            properties = {core + "enumeration", core + "integer"};
        EXPECT_EQ(p.properties, properties);
    }
}

TEST_F(Lv2Fixture, RendersStereoBitForBitAsTheVst3)
{
    const auto input = testInput(2, 4 * static_cast<int>(sampleRate));
    auto instance = instantiate();
    ASSERT_TRUE(instance->isValid());
    applyLv2(*instance, opening);
    const auto lv2 = renderLv2(*instance, input);
    const auto vst3 = renderVst3(input);
    ASSERT_EQ(vst3.getNumChannels(), 2);

    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ(firstDifference(lv2, vst3, c, c), -1) << "channel " << c;
        EXPECT_NE(firstDifference(lv2, input, c, c), -1) << "the stages did nothing";
        EXPECT_GT(signals::rms(lv2, c), 0.01);
    }
}

TEST_F(Lv2Fixture, RendersAMonoSourceAsTheVst3sMonoLayoutOnBothChannels)
{
    const auto input = testInput(1, 3 * static_cast<int>(sampleRate));
    auto instance = instantiate();
    ASSERT_TRUE(instance->isValid());
    applyLv2(*instance, opening);
    const auto lv2 = renderLv2(*instance, input);
    const auto vst3 = renderVst3(input);
    ASSERT_EQ(vst3.getNumChannels(), 1);

    for (int c = 0; c < 2; ++c)
        EXPECT_EQ(firstDifference(lv2, vst3, c, 0), -1) << "channel " << c;
    EXPECT_GT(signals::rms(lv2, 0), 0.01);
}

// A session saved by the host and opened in a fresh instance brings back
// every parameter: the host hears of each change, the state reads the same
// and the sound is the same.
TEST_F(Lv2Fixture, StateSavedByTheHostRestoresTheSameParameters)
{
    auto source = instantiate();
    ASSERT_TRUE(source->isValid());
    applyLv2(*source, opening);
    applyLv2(*source, later);
    settle(*source);
    const auto session = source->saveState();
    ASSERT_NE(session.find("StateString"), std::string::npos) << session;

    auto target = instantiate();
    ASSERT_TRUE(target->isValid());
    ASSERT_TRUE(target->restoreState(session));
    settle(*target);

    std::map<std::string, float> expected;
    for (const auto& s : opening)
        expected[s.id] = s.value;
    for (const auto& s : later)
        expected[s.id] = s.value;
    const auto& reported = target->reportedParameters();
    for (const auto& [id, value] : expected)
    {
        if (value == defaultOf(id))
            continue; // nothing changed, nothing to report
        ASSERT_EQ(reported.count(id), 1u) << id << " was not reported after the restore";
        EXPECT_NEAR(reported.at(id), value, 1e-4f) << id;
    }

    EXPECT_EQ(stateBlobOf(*target), stateBlobOf(*source));
    EXPECT_EQ(target->saveState(), session);

    const auto input = testInput(2, static_cast<int>(sampleRate));
    const auto fromSource = renderLv2(*source, input);
    const auto fromTarget = renderLv2(*target, input);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ(firstDifference(fromSource, fromTarget, c, c), -1) << "channel " << c;
}

// A damaged state reaches the processor through either front-end and leaves
// it as the VST3 leaves it; the LV2 host is told when the stored value is not
// a state at all.
TEST_F(Lv2Fixture, ADamagedStateIsHandledAsTheVst3HandlesIt)
{
    auto reference = instantiate();
    ASSERT_TRUE(reference->isValid());
    applyLv2(*reference, opening);
    settle(*reference);
    juce::MemoryBlock valid;
    valid.fromBase64Encoding(stateBlobOf(*reference));
    ASSERT_GT(valid.getSize(), 8u);

    juce::MemoryBlock truncated(valid.getData(), valid.getSize() / 2);
    juce::MemoryBlock garbage(valid.getSize());
    juce::Random(5).fillBitsRandomly(garbage.getData(), garbage.getSize());
    auto brokenXml = valid;
    brokenXml.removeSection(brokenXml.getSize() - 12, 10);
    auto wrongMagic = valid;
    static_cast<char*>(wrongMagic.getData())[0] ^= 0x5a;
    juce::MemoryBlock foreignRoot;
    juce::AudioProcessor::copyXmlToBinary(juce::XmlElement("SOMETHING_ELSE"), foreignRoot);

    // What the processor makes of each: a blob it cannot read is ignored; a
    // readable document with another root holds none of the parameters, so
    // they all return to their defaults.
    enum class Outcome
    {
        unchanged,
        defaults
    };
    struct Damaged
    {
        const char* what;
        juce::MemoryBlock blob;
        Outcome outcome;
    };
    const Damaged damaged[] = {
        {"empty", {}, Outcome::unchanged},
        {"truncated", truncated, Outcome::unchanged},
        {"random bytes", garbage, Outcome::unchanged},
        {"XML cut short", brokenXml, Outcome::unchanged},
        {"wrong magic number", wrongMagic, Outcome::unchanged},
        {"foreign root element", foreignRoot, Outcome::defaults},
    };
    for (const auto& [what, blob, outcome] : damaged)
    {
        SCOPED_TRACE(what);
        auto lv2 = instantiate();
        applyLv2(*lv2, opening);
        settle(*lv2);
        const auto before = stateBlobOf(*lv2);
        const auto text = blob.toBase64Encoding();
        EXPECT_EQ(lv2->restoreProperty(std::string(LUMIRO_LV2_URI) + ":StateString",
                                       text.toRawUTF8(), text.getNumBytesAsUTF8() + 1,
                                       bundle.urids().map(LV2_ATOM__String)),
                  LV2_STATE_SUCCESS);
        settle(*lv2);
        juce::MemoryBlock after;
        after.fromBase64Encoding(stateBlobOf(*lv2));

        auto vst3 = hostVst3();
        ASSERT_NE(vst3, nullptr);
        applyVst3(*vst3, opening);
        juce::XmlElement hosted("VST3PluginState");
        hosted.createNewChildElement("IComponent")->addTextElement(blob.toBase64Encoding());
        juce::MemoryBlock hostedState;
        juce::AudioProcessor::copyXmlToBinary(hosted, hostedState);
        vst3->setStateInformation(hostedState.getData(), static_cast<int>(hostedState.getSize()));
        juce::MemoryBlock vst3After;
        vst3->getStateInformation(vst3After);
        juce::MemoryBlock component;
        if (auto xml = juce::AudioProcessor::getXmlFromBinary(
                vst3After.getData(), static_cast<int>(vst3After.getSize())))
            component.fromBase64Encoding(xml->getChildElementAllSubText("IComponent", {}));

        EXPECT_EQ(processorXml(after.getData(), after.getSize()),
                  processorXml(component.getData(), component.getSize()));
        // After any restore the plug-in tells the host every value it holds.
        const auto& reported = lv2->reportedParameters();
        EXPECT_EQ(reported.size(), bundle.parameters().size());
        if (outcome == Outcome::unchanged)
        {
            EXPECT_EQ(stateBlobOf(*lv2), before) << "the settings changed";
            for (const auto& s : opening)
                EXPECT_NEAR(reported.at(s.id), s.value, 1e-4f) << s.id;
        }
        else
        {
            for (const auto& s : opening)
            {
                ASSERT_EQ(reported.count(s.id), 1u) << s.id;
                EXPECT_NEAR(reported.at(s.id), defaultOf(s.id), 1e-4f) << s.id;
            }
        }
    }
}

TEST_F(Lv2Fixture, AStoredValueThatIsNoStateIsRefused)
{
    auto instance = instantiate();
    ASSERT_TRUE(instance->isValid());
    applyLv2(*instance, opening);
    settle(*instance);
    const auto before = stateBlobOf(*instance);
    const auto key = std::string(LUMIRO_LV2_URI) + ":StateString";
    const int32_t number = 42;

    EXPECT_EQ(
        instance->restoreProperty(key, &number, sizeof number, bundle.urids().map(LV2_ATOM__Int)),
        LV2_STATE_ERR_BAD_TYPE);
    EXPECT_EQ(instance->restoreProperty("urn:lumiro:nothing", &number, sizeof number,
                                        bundle.urids().map(LV2_ATOM__Int)),
              LV2_STATE_ERR_NO_PROPERTY);
    settle(*instance);
    EXPECT_EQ(stateBlobOf(*instance), before);
    EXPECT_TRUE(instance->reportedParameters().empty());
}

// A host's generic controls show what the plug-in last told them: after it is
// instantiated and after a session restores it, the plug-in sends every
// parameter's value on its notify port.
TEST_F(Lv2Fixture, TellsTheHostEveryValueAfterInstantiationAndRestore)
{
    auto source = instantiate();
    applyLv2(*source, opening);
    settle(*source);
    const auto saved = source->saveState();

    auto instance = instantiate();
    settle(*instance);
    const auto parameters = bundle.parameters();
    ASSERT_EQ(parameters.size(), 42u);
    auto reported = instance->reportedParameters();
    ASSERT_EQ(reported.size(), parameters.size());
    for (const auto& p : parameters)
        EXPECT_NEAR(reported.at(p.id), p.defaultValue,
                    1e-4f * std::max(1.0f, std::abs(p.defaultValue)))
            << p.id;

    // Nothing changed since: nothing more to tell.
    settle(*instance);
    EXPECT_TRUE(instance->reportedParameters().empty());

    ASSERT_TRUE(instance->restoreState(saved));
    settle(*instance);
    reported = instance->reportedParameters();
    ASSERT_EQ(reported.size(), parameters.size());
    std::map<std::string, float> expected;
    for (const auto& p : parameters)
        expected[p.id] = p.defaultValue;
    for (const auto& s : opening)
        expected[s.id] = s.value;
    for (const auto& [id, value] : expected)
        EXPECT_NEAR(reported.at(id), value, 1e-4f) << id;
}

// Hosts send time:Position when the position changes, not in every cycle; at
// the buffer sizes live looping uses, most cycles carry none. The delay synced
// to a quarter note must still echo after 600 ms at 100 bpm.
TEST(Lv2Tempo, TheSyncedDelayKeepsTheHostsTempoBetweenPositions)
{
    lv2host::Bundle bundle(lv2Bundle(), LUMIRO_LV2_URI);
    ASSERT_NE(bundle.plugin(), nullptr) << lv2Bundle();
    struct Case
    {
        int block;
        int every; // cycles between two positions
    };
    constexpr int onlyTheFirst = 1 << 30;
    for (const auto& c : {Case{64, onlyTheFirst}, Case{64, 16}, Case{128, onlyTheFirst},
                          Case{128, 7}, Case{16, 1000}, Case{4096, 1}})
    {
        SCOPED_TRACE("block " + std::to_string(c.block) + ", a position every " +
                     std::to_string(c.every) + " cycles");
        lv2host::Instance instance(bundle, sampleRate, c.block);
        ASSERT_TRUE(instance.isValid());
        instance.setTransport(lv2host::Transport{100.0, 4, 4}, c.every);
        instance.setParameter("dlSync", 1.0f);
        instance.setParameter("dlDiv", 0.0f); // 1/4

        constexpr int length = 40000;
        std::vector<float> in((size_t)length, 0.0f), left((size_t)length), right((size_t)length);
        in[0] = 1.0f;
        for (int start = 0; start < length; start += c.block)
        {
            const int n = std::min(c.block, length - start);
            instance.process({in.data() + start, in.data() + start},
                             {left.data() + start, right.data() + start}, n);
        }

        int echo = -1;
        for (int s = 1; s < length && echo < 0; ++s)
            if (left[(size_t)s] != 0.0f)
                echo = s;
        EXPECT_EQ(echo, 28800); // 600 ms at 48 kHz
        EXPECT_FLOAT_EQ(left[28800], 0.35f);
    }
}

} // namespace lumiro
