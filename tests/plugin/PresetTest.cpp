/*
 * Checks preset writing, reading and refusal, with the values in golden::settings as the common
 * starting point. The write test puts them into a processor and compares the saved bytes with the
 * recording. The read test loads the recording into a fresh processor and compares it with one set
 * up from the table. The refusal test compares state blobs taken before and after each attempt, so
 * the recording and the table have to change together.
 */
#include <gtest/gtest.h>

#include "golden/GoldenRender.h"
#include "plugin/LumiroLooperProcessor.h"
#include "plugin/SavedState.h"

namespace lumiro
{
// A preset file as the station writes and reads it, pinned to a file written
// by an earlier build with the golden settings.
namespace
{
juce::File recordedPreset()
{
    return juce::File(LUMIRO_GOLDEN_DIR).getChildFile("preset.lumiro");
}

// The table holds normalised values from 0 to 1, as setValueNotifyingHost expects, and is matched
// by position. Reordering the parameters would send its values to the wrong ones.
void applySettings(LumiroLooperProcessor& p)
{
    const auto& params = p.getParameters();
    for (int i = 0; i < 42; ++i)
        params[i]->setValueNotifyingHost(golden::settings[i]);
}

// The random name keeps parallel runs from sharing a file, and the destructor removes it even when
// a failed ASSERT leaves the test early.
struct TempFile
{
    juce::File file = juce::File::getSpecialLocation(juce::File::tempDirectory)
                          .getChildFile("lumiro-preset-test-" + juce::Uuid().toDashedString());
    ~TempFile() { file.deleteFile(); }
};
} // namespace

TEST(Preset, SavedIsByteForByteTheRecordedFile)
{
    LumiroLooperProcessor p;
    applySettings(p);
    TempFile temp;
    ASSERT_TRUE(saved_state::writePreset(p.apvts, temp.file));

    juce::MemoryBlock written, expected;
    ASSERT_TRUE(temp.file.loadFileAsData(written));
    ASSERT_TRUE(recordedPreset().loadFileAsData(expected));
    EXPECT_TRUE(written == expected) << written.toString();
}

TEST(Preset, RecordedFileRestoresEverySetting)
{
    LumiroLooperProcessor reference;
    applySettings(reference);
    LumiroLooperProcessor p;
    ASSERT_TRUE(saved_state::readPreset(p.apvts, recordedPreset()));

    const auto& expected = reference.getParameters();
    const auto& restored = p.getParameters();
    ASSERT_EQ(restored.size(), 42);
    for (int i = 0; i < 42; ++i)
        EXPECT_EQ(restored[i]->getValue(), expected[i]->getValue()) << "parameter " << i;
}

TEST(Preset, AFileThatHoldsNoPresetChangesNothing)
{
    const struct
    {
        const char* name;
        const char* text;
    } cases[] = {
        {"another root", "<OTHER><PARAM id=\"scJog\" value=\"1\"/></OTHER>"},
        {"not XML", "garbage"},
        {"empty", ""},
        {"nested too deep", "<PARAMS><PARAM id=\"scJog\" value=\"1\"><X/></PARAM></PARAMS>"},
        {"a processing instruction inside",
         "<PARAMS><?x?><PARAM id=\"scJog\" value=\"1\"/></PARAMS>"},
        {"a document type", "<!DOCTYPE PARAMS><PARAMS><PARAM id=\"scJog\" value=\"1\"/></PARAMS>"},
    };

    LumiroLooperProcessor p;
    applySettings(p);
    juce::MemoryBlock before;
    p.getStateInformation(before);
    TempFile temp;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(temp.file.replaceWithText(c.text));
        EXPECT_FALSE(saved_state::readPreset(p.apvts, temp.file));
        juce::MemoryBlock after;
        p.getStateInformation(after);
        EXPECT_TRUE(after == before);
    }
    EXPECT_FALSE(saved_state::readPreset(p.apvts, temp.file.getSiblingFile("missing.lumiro")));
}

} // namespace lumiro
