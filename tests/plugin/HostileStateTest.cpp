/*
 * Feeds saved states, both well-formed and damaged, into fresh and already changed processors and
 * checks what the parameters read afterwards and what the next save writes. Most tests build a
 * second processor as the reference, either by restoring the same state or by setting values
 * directly, and compare the two. States travel as binary blobs; textOf extracts the XML for
 * comparing and editing, and state_blobs::parameters turns edited XML back into something restore
 * accepts. Expected bytes are exact, so order of entries and number format count as much as the
 * values.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "plugin/LumiroLooperProcessor.h"
#include "support/ProcessorRig.h"
#include "support/StateBlobs.h"

namespace lumiro
{
// Saved states from a project file the station did not write: crafted to
// crash the host, left behind by a host that handled a switch carelessly, or
// padded with what another program added. Restoring must never crash, every
// parameter must read back what the state says, and the next save must be
// the station's own.
namespace
{
constexpr auto& save = processor_rig::savedState;
constexpr auto& restore = processor_rig::restoreState;

juce::String textOf(const juce::MemoryBlock& blob)
{
    // The text sits between an 8-byte header and one closing byte, so a 109-byte blob yields 100
    // bytes of XML. The blob has to be at least 9 bytes long, or the length goes negative.
    return juce::String::fromUTF8(static_cast<const char*>(blob.getData()) + 8,
                                  (int)blob.getSize() - 9);
}

constexpr auto& raw = processor_rig::rawValue;

juce::String repeat(const juce::String& s, int times)
{
    juce::String out;
    // Reserves the room once, so that tens of thousands of appends don't keep regrowing the
    // string. The product is formed as an int before the cast, so it must fit one; "<A>" 50000
    // times needs 150000 characters.
    out.preallocateBytes((size_t)(s.length() * times) + 1);
    for (int i = 0; i < times; ++i)
        out << s;
    return out;
}

// Runs `work` on a thread with a small stack, as some hosts load projects on,
// and waits for it.
void onSmallStack(std::function<void()> work)
{
    // The stack is 256 KB, small enough that a parser recursing once per nested element would run
    // out of it at the depths used below.
    struct Worker : juce::Thread
    {
        explicit Worker(std::function<void()> w) : juce::Thread("restore", 256 * 1024), fn(w) {}
        void run() override { fn(); }
        std::function<void()> fn;
    } worker(std::move(work));
    worker.startThread();
    // Waiting here is what lets callers capture their locals by reference. ASSERT_TRUE returns
    // from this helper only, so the caller's own checks still run after a failure.
    ASSERT_TRUE(worker.waitForThreadToExit(60000));
}

// A fresh instance's saved text, as the station has always written it: the
// framework's order (by id) and number format.
const char* const freshText = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMS>"
                              "<PARAM id=\"atKey\" value=\"0.0\"/>"
                              "<PARAM id=\"atMix\" value=\"1.0\"/>"
                              "<PARAM id=\"atOn\" value=\"0.0\"/>"
                              "<PARAM id=\"atScale\" value=\"0.0\"/>"
                              "<PARAM id=\"atSpeed\" value=\"0.7000000476837158\"/>"
                              "<PARAM id=\"dlDiv\" value=\"1.0\"/>"
                              "<PARAM id=\"dlFb\" value=\"0.4000000059604645\"/>"
                              "<PARAM id=\"dlMix\" value=\"0.3500000238418579\"/>"
                              "<PARAM id=\"dlMode\" value=\"0.0\"/>"
                              "<PARAM id=\"dlOn\" value=\"1.0\"/>"
                              "<PARAM id=\"dlSync\" value=\"0.0\"/>"
                              "<PARAM id=\"dlTime\" value=\"350.0\"/>"
                              "<PARAM id=\"fzColour\" value=\"0.5\"/>"
                              "<PARAM id=\"fzDrive\" value=\"0.300000011920929\"/>"
                              "<PARAM id=\"fzMix\" value=\"1.0\"/>"
                              "<PARAM id=\"fzMotion\" value=\"0.4000000059604645\"/>"
                              "<PARAM id=\"fzOn\" value=\"0.0\"/>"
                              "<PARAM id=\"fzPreset\" value=\"1.0\"/>"
                              "<PARAM id=\"loopBars\" value=\"0.0\"/>"
                              "<PARAM id=\"loopSync\" value=\"0.0\"/>"
                              "<PARAM id=\"octDry\" value=\"1.0\"/>"
                              "<PARAM id=\"octGate\" value=\"-55.0\"/>"
                              "<PARAM id=\"octLvl\" value=\"0.800000011920929\"/>"
                              "<PARAM id=\"octOn\" value=\"0.0\"/>"
                              "<PARAM id=\"octRange\" value=\"1.0\"/>"
                              "<PARAM id=\"octSens\" value=\"0.5\"/>"
                              "<PARAM id=\"octTone\" value=\"0.4500000178813934\"/>"
                              "<PARAM id=\"scBars\" value=\"1.0\"/>"
                              "<PARAM id=\"scDepth\" value=\"0.5\"/>"
                              "<PARAM id=\"scDry\" value=\"0.0\"/>"
                              "<PARAM id=\"scFader\" value=\"1.0\"/>"
                              "<PARAM id=\"scJog\" value=\"0.0\"/>"
                              "<PARAM id=\"scMode\" value=\"2.0\"/>"
                              "<PARAM id=\"scOn\" value=\"0.0\"/>"
                              "<PARAM id=\"scPattern\" value=\"1.0\"/>"
                              "<PARAM id=\"vcBreath\" value=\"0.3500000238418579\"/>"
                              "<PARAM id=\"vcBright\" value=\"0.5\"/>"
                              "<PARAM id=\"vcCarrier\" value=\"0.0\"/>"
                              "<PARAM id=\"vcDry\" value=\"0.1500000059604645\"/>"
                              "<PARAM id=\"vcGlide\" value=\"0.300000011920929\"/>"
                              "<PARAM id=\"vcMix\" value=\"1.0\"/>"
                              "<PARAM id=\"vcOn\" value=\"0.0\"/>"
                              "</PARAMS>";
} // namespace

TEST(HostileState, DeepNestingIsRefusedWithoutTouchingTheParameters)
{
    // A valid entry placed ahead of the damage. If a restore took what it had read before giving
    // up, dlTime would become 1234 and the comparison would catch it.
    const auto entry = juce::String("<PARAM id=\"dlTime\" value=\"1234\"/>");
    // The accepted depth is a root with entries directly inside it. The last case adds a single
    // element below an entry, a third level, and must be refused just as the 50000 levels are.
    const struct
    {
        const char* what;
        juce::String xml;
    } cases[] = {
        {"50000 nested elements",
         "<PARAMS>" + repeat("<A>", 50000) + repeat("</A>", 50000) + "</PARAMS>"},
        {"nested and never closed", "<PARAMS>" + entry + repeat("<A>", 50000)},
        {"nested inside a parameter entry",
         "<PARAMS><PARAM id=\"dlTime\" value=\"1234\">" + repeat("<A>", 50000)},
        {"with a gap after each '<'", "<PARAMS>" + repeat("< A >", 50000)},
        {"an entity that expands to itself",
         "<!DOCTYPE PARAMS [<!ENTITY e \"<A>&e;</A>\">]><PARAMS>" + entry + "&e;</PARAMS>"},
        {"one level too deep", "<PARAMS><PARAM id=\"dlTime\" value=\"1234\"><A/></PARAM></PARAMS>"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        LumiroLooperProcessor p;
        p.apvts.getParameter("dlTime")->setValueNotifyingHost(0.5f);
        // Read back rather than assumed: 0.5 is a normalised position, while the raw value is in
        // the parameter's own units.
        const float before = raw(p, "dlTime");
        const auto blob = state_blobs::parameters(c.xml);
        // Only the restore runs on the small stack; the processor is built and checked on the
        // test's own thread.
        onSmallStack([&] { restore(p, blob); });
        EXPECT_EQ(raw(p, "dlTime"), before);
    }
}

TEST(HostileState, SwitchesReadWhatTheStateSaysWhateverTheHostLeftThere)
{
    // Values a host may write to a switch; the parameter keeps them as given.
    const float hostValues[] = {0.4646f, 0.5354f, 0.001f, 0.999f, 0.5f};

    // Used only to list the switches. Each combination below gets new instances, so no value
    // carries over from one to the next.
    LumiroLooperProcessor probe;
    for (auto* param : probe.getParameters())
    {
        auto* sw = dynamic_cast<juce::AudioParameterBool*>(param);
        if (sw == nullptr)
            continue;
        const auto id = sw->getParameterID();
        // Two saved positions times five leftover values make ten restores for each switch.
        for (float stateValue : {0.0f, 1.0f})
            for (float hostValue : hostValues)
            {
                SCOPED_TRACE(id + " state " + juce::String(stateValue) + " host " +
                             juce::String(hostValue));
                LumiroLooperProcessor source;
                source.apvts.getParameter(id)->setValueNotifyingHost(stateValue);
                const auto state = save(source);

                LumiroLooperProcessor p;
                auto* target = p.apvts.getParameter(id);
                // The leftover is close to, but not exactly, a switch position. A restore that
                // compared positions only could take 0.4646 for the 0 it wants and leave it in
                // place.
                target->setValueNotifyingHost(hostValue);
                restore(p, state);
                // Both views have to agree: the normalised value a host reads and the raw value
                // behind it. For a switch the two share the same 0 and 1.
                EXPECT_EQ(target->getValue(), stateValue);
                EXPECT_EQ(raw(p, id.toRawUTF8()), stateValue);
            }
    }
}

TEST(HostileState, EveryParameterReadsItsSavedValueAfterHostChangedThemAll)
{
    // What a validator does: save, set every parameter at random, restore.
    juce::Random random(0x6213f14);
    // One instance lives through all 20 rounds, so each save and restore also meets whatever the
    // previous round left behind.
    LumiroLooperProcessor p;
    for (int round = 0; round < 20; ++round)
    {
        for (auto* param : p.getParameters())
            param->setValueNotifyingHost(random.nextFloat());
        const auto state = save(p);

        // What the state says: what a fresh instance reads once it is restored.
        LumiroLooperProcessor reference;
        // The random positions themselves can't serve as expected values, because a stepped
        // parameter may save a snapped value instead of the one it was given.
        restore(reference, state);
        std::vector<float> expected;
        for (auto* param : reference.getParameters())
            expected.push_back(param->getValue());

        // Moves everything away from the saved state again; without this the restore would have
        // nothing to undo.
        for (auto* param : p.getParameters())
            param->setValueNotifyingHost(random.nextFloat());
        restore(p, state);

        // Positions can be compared across instances because both belong to the same class and
        // list their parameters in the same order.
        for (int i = 0; i < p.getParameters().size(); ++i)
            EXPECT_FLOAT_EQ(p.getParameters()[i]->getValue(), expected[(size_t)i])
                << p.getParameters()[i]->getName(100) << " in round " << round;
        // The state must also survive the round trip as bytes, which catches drift too small for
        // the float comparison above.
        EXPECT_EQ(save(p), state) << "round " << round;
    }
}

TEST(HostileState, ASaveAfterAnyRestoreIsTheStationsOwn)
{
    const juce::String fresh = textOf(
        []
        {
            LumiroLooperProcessor p;
            return save(p);
        }());
    // Extra entries go in just before the closing tag, after the station's own. An added dlTime of
    // 777 therefore follows the default 350 for the same id, and wins because the last entry
    // counts.
    auto withEntries = [&](const juce::String& extra)
    { return fresh.replace("</PARAMS>", extra + "</PARAMS>"); };

    struct Setting
    {
        // The value is in the parameter's own units, as in the XML, not normalised.
        const char* id;
        float value;
    };
    const struct
    {
        const char* what;
        juce::String xml;
        // Lists what the parameter should end up with, not what the XML says: 5000 is held to the
        // upper end 2000, 0.3334 snaps to 0.333, 0.7 turns a switch on, and 777abc is read as far
        // as its digits go.
        std::vector<Setting> expected; // the rest at their defaults
    } cases[] = {
        {"100000 unknown entries, unknown attributes on the root and on an entry",
         withEntries(repeat("<PARAM id=\"nope\" value=\"1\"/><JUNK/>", 50000) +
                     "<PARAM id=\"dlTime\" value=\"777\" colour=\"red\"/>")
             .replace("<PARAMS>", "<PARAMS version=\"9\">"),
         {{"dlTime", 777.0f}}},
        {"numbers in other spellings",
         withEntries("<PARAM id=\"dlTime\" value=\"777abc\"/><PARAM id=\"dlMix\" value=\"inf\"/>"
                     "<PARAM id=\"octGate\" value=\" -3.33e1\"/>"
                     "<PARAM id=\"fzPreset\" value=\"4.0000001\"/>"),
         {{"dlTime", 777.0f}, {"dlMix", 1.0f}, {"octGate", -33.3f}, {"fzPreset", 4.0f}}},
        {"values off their steps and beyond their ranges",
         withEntries("<PARAM id=\"dlTime\" value=\"5000\"/><PARAM id=\"atSpeed\" value=\"0.3334\"/>"
                     "<PARAM id=\"scOn\" value=\"0.7\"/><PARAM id=\"atKey\" value=\"-3\"/>"),
         {{"dlTime", 2000.0f}, {"atSpeed", 0.333f}, {"scOn", 1.0f}, {"atKey", 0.0f}}},
        {"another root, one entry",
         "<OTHER><PARAM id=\"dlMix\" value=\"0.9\"/></OTHER>",
         {{"dlMix", 0.9f}}},
        {"an id given twice: the last counts",
         withEntries("<PARAM id=\"dlTime\" value=\"500\"/><PARAM id=\"dlTime\" value=\"600\"/>"),
         {{"dlTime", 600.0f}}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        LumiroLooperProcessor reference;
        for (const auto& s : c.expected)
        {
            auto* param = reference.apvts.getParameter(s.id);
            // The host call takes a normalised value, so the setting is converted first. The
            // reference thereby reaches its values without any restore.
            param->setValueNotifyingHost(param->convertTo0to1(s.value));
        }

        LumiroLooperProcessor p;
        restore(p, state_blobs::parameters(c.xml));
        // Checks all parameters, not just the listed ones, so an entry that disturbed a neighbour
        // would show.
        for (const auto* id : LumiroLooperProcessor::parameterIDs)
            EXPECT_EQ(raw(p, id), raw(reference, id)) << id;

        const auto saved = save(p);
        // Equal text means unknown entries, added attributes, duplicates, a foreign root and odd
        // number spellings have all gone from the save.
        EXPECT_EQ(textOf(saved), textOf(save(reference)));

        // And it stays so after the next change.
        p.apvts.getParameter("dlFb")->setValueNotifyingHost(0.25f);
        // The same change is made to both instances, so any leftover that only surfaces when the
        // state is next updated would make the two saves differ.
        reference.apvts.getParameter("dlFb")->setValueNotifyingHost(0.25f);
        EXPECT_EQ(save(p), save(reference));
    }
}

TEST(HostileState, NormalStatesSaveTheSameBytesAsEver)
{
    LumiroLooperProcessor fresh;
    // The other tests compare saves with each other and would miss a change common to both; this
    // literal text pins the order, the defaults and the number format.
    EXPECT_EQ(textOf(save(fresh)), freshText);

    // Every parameter moved, saved, restored into a fresh instance and into one
    // with other values: both save exactly the bytes they were given.
    juce::Random random(21);
    LumiroLooperProcessor source;
    for (auto* param : source.getParameters())
        param->setValueNotifyingHost(random.nextFloat());
    // Taken after every parameter has moved, so no entry depends on restoring a default.
    const auto state = save(source);

    LumiroLooperProcessor intoFresh;
    restore(intoFresh, state);
    EXPECT_EQ(save(intoFresh), state);

    LumiroLooperProcessor intoChanged;
    // The generator carries on from where the source left it, so these values are not a repeat of
    // the saved ones.
    for (auto* param : intoChanged.getParameters())
        param->setValueNotifyingHost(random.nextFloat());
    restore(intoChanged, state);
    // The earlier values must leave no trace: the outcome has to depend on the state alone, not on
    // what the instance held before.
    EXPECT_EQ(save(intoChanged), state);

    // A fresh state restored into a changed instance.
    restore(intoChanged, save(fresh));
    // The opposite direction, from moved values back to defaults. An entry skipped because it
    // equals its default would leave the old value in this save.
    EXPECT_EQ(save(intoChanged), save(fresh));
}

} // namespace lumiro
