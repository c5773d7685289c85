#include <gtest/gtest.h>

#include <cstring>

#include <juce_audio_basics/juce_audio_basics.h>

#include "Lv2Host.h"
#include "host/MidiEditionScript.h"

namespace lumiro
{
// The MIDI edition's LV2 bundle through lilv, as a pedalboard host runs it:
// CCs, notes and program changes on its atom input at chosen frames press the
// looper on those frames at every block size, as lumiro-render's --at does.
// LUMIRO_MIDI_LV2_BUNDLE in the environment points these at an installed copy.
namespace
{
std::string midiBundle()
{
    return juce::SystemStats::getEnvironmentVariable("LUMIRO_MIDI_LV2_BUNDLE",
                                                     LUMIRO_MIDI_LV2_BUNDLE)
        .toStdString();
}

// Every effect off, so the looper's input is the test's input; freewheeling,
// as a host's export runs.
std::unique_ptr<lv2host::Instance> looperOnly(lv2host::Bundle& bundle, int block)
{
    auto instance = std::make_unique<lv2host::Instance>(bundle, midi_script::rate, block);
    if (!instance->isValid())
        return nullptr;
    for (const auto* id : {"atOn", "vcOn", "octOn", "fzOn", "dlOn", "scOn"})
        instance->setParameter(id, 0.0f);
    instance->setControlPort("freeWheeling", 1.0f);
    return instance;
}

std::vector<float> runLv2(lv2host::Instance& instance, int block, std::int64_t length,
                          const std::vector<midi_script::Event>& events)
{
    std::vector<float> right((size_t)block);
    return midi_script::run(
        block, length, events,
        [&](juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
        {
            for (const auto m : midi)
                instance.sendMidi(m.samplePosition, {m.data, m.data + m.numBytes});
            const int n = buffer.getNumSamples();
            std::vector<float> in(buffer.getReadPointer(0), buffer.getReadPointer(0) + n);
            instance.process({in.data(), in.data()}, {buffer.getWritePointer(0), right.data()}, n);
        });
}
} // namespace

TEST(Lv2MidiEdition, IsItsOwnPluginWithTheStationsParametersAndAMidiInput)
{
    lv2host::Bundle bundle(midiBundle(), LUMIRO_LV2_MIDI_URI);
    ASSERT_NE(bundle.plugin(), nullptr) << midiBundle();
    EXPECT_EQ(bundle.name(), "Lumiro Looper Station MIDI");
    EXPECT_EQ(bundle.parameters().size(), 42u);
    EXPECT_EQ(bundle.audioPorts(true), 2);
    EXPECT_EQ(bundle.audioPorts(false), 2);

    // Its input takes MIDI; the station's takes none.
    auto* world = bundle.world();
    LilvNode* midiEvent = lilv_new_uri(world, "http://lv2plug.in/ns/ext/midi#MidiEvent");
    int midiInputs = 0;
    LilvNode* supports = lilv_new_uri(world, "http://lv2plug.in/ns/ext/atom#supports");
    for (uint32_t i = 0; i < lilv_plugin_get_num_ports(bundle.plugin()); ++i)
    {
        const auto* port = lilv_plugin_get_port_by_index(bundle.plugin(), i);
        LilvNodes* types = lilv_port_get_value(bundle.plugin(), port, supports);
        LILV_FOREACH(nodes, t, types)
        if (lilv_node_equals(lilv_nodes_get(types, t), midiEvent))
            ++midiInputs;
        lilv_nodes_free(types);
    }
    lilv_node_free(supports);
    lilv_node_free(midiEvent);
    EXPECT_EQ(midiInputs, 1);
}

// CC 80 presses at chosen frames, at every block size: the loop's boundaries
// fall on those frames, and the output equals lumiro-render's with the same
// presses given as --at. Notes (learnt) and program changes do the same.
TEST(Lv2MidiEdition, PedalEventsPressOnTheirFramesAsTheRenderToolDoes)
{
    const auto& script = midi_script::takeAndOverdub();
    const auto rendered = midi_script::renderWithTool(script.length, script.presses);
    ASSERT_EQ(rendered.size(), (size_t)script.length);

    lv2host::Bundle bundle(midiBundle(), LUMIRO_LV2_MIDI_URI);
    ASSERT_NE(bundle.plugin(), nullptr) << midiBundle();
    struct Case
    {
        int block;
        juce::MidiMessage press;
    };
    const Case cases[] = {
        {1, juce::MidiMessage::controllerEvent(1, 80, 127)},
        {64, juce::MidiMessage::controllerEvent(7, 64, 127)},
        {256, juce::MidiMessage::programChange(16, 0)},
        {441, juce::MidiMessage::controllerEvent(1, 80, 127)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE("block " + std::to_string(c.block) + ", " +
                     c.press.getDescription().toStdString());
        auto instance = looperOnly(bundle, c.block);
        ASSERT_NE(instance, nullptr);
        const auto out = runLv2(*instance, c.block, script.length,
                                midi_script::pressesAs(script.presses, c.press));
        ASSERT_EQ(out.size(), rendered.size());
        EXPECT_EQ(midi_script::firstTakeMismatch(out, script.presses), -1);
        EXPECT_EQ(std::memcmp(out.data(), rendered.data(), out.size() * sizeof(float)), 0);
    }
}

// A switch pedal flips its parameter from the next block and the plug-in
// tells the host, as its generic controls need.
TEST(Lv2MidiEdition, SwitchPedalsAreReportedToTheHost)
{
    lv2host::Bundle bundle(midiBundle(), LUMIRO_LV2_MIDI_URI);
    auto instance = looperOnly(bundle, 256);
    ASSERT_NE(instance, nullptr);
    std::vector<float> in(256), left(256), right(256);
    instance->process({in.data(), in.data()}, {left.data(), right.data()}, 256);

    instance->sendMidi(100, {0xb0, 88, 127}); // DELAY
    instance->process({in.data(), in.data()}, {left.data(), right.data()}, 256);
    const auto& reported = instance->reportedParameters();
    const auto it = reported.find("dlOn");
    ASSERT_NE(it, reported.end());
    EXPECT_EQ(it->second, 1.0f);
}

// Junk on the MIDI input: nothing crashes and nothing is pressed.
TEST(Lv2MidiEdition, JunkMidiPressesNothing)
{
    lv2host::Bundle bundle(midiBundle(), LUMIRO_LV2_MIDI_URI);
    auto instance = looperOnly(bundle, 64);
    ASSERT_NE(instance, nullptr);
    juce::Random random(0x5eed);
    std::vector<float> in(64), left(64), right(64);
    for (int block = 0; block < 400; ++block)
    {
        for (int i = 0; i < 64; ++i)
            in[(size_t)i] = midi_script::inputAt(block * 64 + i);
        for (int e = 0; e < 4; ++e)
        {
            // Bytes without a status, SysEx, cut-off messages and unbound
            // ones; none of them a bound press.
            std::vector<uint8_t> bytes((size_t)random.nextInt({1, 8}));
            for (auto& b : bytes)
                b = (uint8_t)random.nextInt(256);
            const bool press =
                bytes.size() >= 2 && ((bytes[0] & 0xf0) == 0xc0 || (bytes[0] & 0xf0) == 0xb0);
            if (press)
                bytes[0] = (uint8_t)(0xa0 | (bytes[0] & 0x0f)); // aftertouch instead
            instance->sendMidi(random.nextInt(64), bytes);
        }
        instance->process({in.data(), in.data()}, {left.data(), right.data()}, 64);
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(left[(size_t)i], in[(size_t)i]) << "block " << block;
    }
}

// The loop's bar follows the host's tempo as the delay does, with the
// position sent in the first cycle only: at 100 bpm in 4/4 a take closed with
// loop SYNC and "1 Bar" loops every 2.4 s, its end filled with silence.
TEST(Lv2MidiEdition, TheLoopsBarFollowsTheHostsTempoBetweenPositions)
{
    lv2host::Bundle bundle(midiBundle(), LUMIRO_LV2_MIDI_URI);
    auto instance = looperOnly(bundle, 64);
    ASSERT_NE(instance, nullptr);
    instance->setTransport(lv2host::Transport{100.0, 4, 4}, 1 << 30);
    instance->setParameter("loopSync", 1.0f);
    instance->setParameter("loopBars", 1.0f); // 1 Bar

    const std::vector<std::int64_t> presses{1000, 60000};
    const std::int64_t bar = 115200;
    const auto out =
        runLv2(*instance, 64, presses[1] + bar + 2000,
               midi_script::pressesAs(presses, juce::MidiMessage::controllerEvent(1, 80, 127)));
    std::int64_t firstMismatch = -1;
    for (std::int64_t n = 0; n < (std::int64_t)out.size() && firstMismatch < 0; ++n)
    {
        float expected = midi_script::inputAt(n);
        if (n >= presses[1])
        {
            const auto k = (n - presses[1]) % bar;
            if (k < presses[1] - presses[0])
                expected = midi_script::inputAt(presses[0] + k) + expected;
        }
        if (out[(size_t)n] != expected)
            firstMismatch = n;
    }
    EXPECT_EQ(firstMismatch, -1);
}

// What a host lists of each plug-in: a delay-line effect, where hosts keep
// loopers, in a release version, with its licence and a description that is
// not its name.
TEST(Lv2Metadata, BothPluginsDescribeThemselvesAsReleasedDelayEffects)
{
    const std::pair<std::string, std::string> plugins[] = {
        {juce::SystemStats::getEnvironmentVariable("LUMIRO_LV2_BUNDLE", LUMIRO_LV2_BUNDLE)
             .toStdString(),
         LUMIRO_LV2_URI},
        {midiBundle(), LUMIRO_LV2_MIDI_URI},
    };
    for (const auto& [path, uri] : plugins)
    {
        SCOPED_TRACE(uri);
        lv2host::Bundle bundle(path, uri);
        ASSERT_NE(bundle.plugin(), nullptr) << path;
        auto* world = bundle.world();
        const auto* plugin = bundle.plugin();

        // Its types as its description states them (a host resolves the
        // class against LV2's own specification, which this world lacks).
        LilvNode* type = lilv_new_uri(world, "http://www.w3.org/1999/02/22-rdf-syntax-ns#type");
        LilvNodes* types = lilv_world_find_nodes(world, lilv_plugin_get_uri(plugin), type, nullptr);
        bool delayPlugin = false;
        LILV_FOREACH(nodes, t, types)
        {
            const auto* node = lilv_nodes_get(types, t);
            delayPlugin = delayPlugin || (lilv_node_is_uri(node) &&
                                          std::string(lilv_node_as_uri(node)) ==
                                              "http://lv2plug.in/ns/lv2core#DelayPlugin");
        }
        lilv_nodes_free(types);
        lilv_node_free(type);
        EXPECT_TRUE(delayPlugin);

        auto value = [&](const char* predicate)
        {
            LilvNode* p = lilv_new_uri(world, predicate);
            LilvNodes* values = lilv_plugin_get_value(plugin, p);
            lilv_node_free(p);
            std::string text;
            if (values != nullptr && lilv_nodes_size(values) > 0)
            {
                const auto* first = lilv_nodes_get_first(values);
                text =
                    lilv_node_is_uri(first) ? lilv_node_as_uri(first) : lilv_node_as_string(first);
            }
            lilv_nodes_free(values);
            return text;
        };
        const auto minor = std::stoi(value("http://lv2plug.in/ns/lv2core#minorVersion"));
        EXPECT_GT(minor, 0);
        EXPECT_EQ(minor % 2, 0);
        EXPECT_EQ(value("http://usefulinc.com/ns/doap#license"),
                  "https://spdx.org/licenses/GPL-3.0-only");
        const auto description = value("http://usefulinc.com/ns/doap#description");
        EXPECT_FALSE(description.empty());
        EXPECT_NE(description, bundle.name());
    }
}

} // namespace lumiro
