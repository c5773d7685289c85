/*
 * Compares the processor with recorded results: the bytes of its saved state, a text line
 * describing each parameter, and the hashes of two renders. Each test builds its own processor,
 * and all but the parameter listing first load the same 42 values through applySettings. The
 * recorded state is checked in both directions, once as what a save must produce and once as what
 * a restore must read. The two render tests share one routine and differ only in whether the
 * looper is pressed along the way.
 */
#include <gtest/gtest.h>

#include "golden/GoldenRender.h"
#include "plugin/LumiroLooperProcessor.h"

namespace lumiro
{
// What a saved project, a host's parameter list and a rendered take hold,
// pinned to files and hashes recorded from an earlier build: a reshaping of
// the code must leave every one of them exactly as it was.
namespace
{
juce::File goldenFile(const char* name)
{
    // LUMIRO_GOLDEN_DIR has to expand to an absolute path, as juce::File asserts on a relative
    // one.
    return juce::File(LUMIRO_GOLDEN_DIR).getChildFile(name);
}

// Leaves what was produced next to the test binary, for a look at a mismatch.
juce::File keepActual(const char* name, const juce::MemoryBlock& data)
{
    // The file lands in the directory the test is run from: state.bin becomes state.bin.actual
    // there, so the recorded file is not overwritten.
    const auto file =
        juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(name) + ".actual");
    file.replaceWithData(data.getData(), data.getSize());
    return file;
}

void applySettings(LumiroLooperProcessor& p)
{
    // Settings are matched to parameters by position, not by id, and are normalised values from 0
    // to 1. Inserting or moving a parameter shifts every later value onto a different one.
    const auto& params = p.getParameters();
    for (int i = 0; i < 42; ++i)
        params[i]->setValueNotifyingHost(golden::settings[i]);
}

juce::String hex(float x)
{
    // %a writes a float's exact value in hexadecimal, so even a difference in the last bit shows
    // in the text, where a rounded decimal could hide it.
    return juce::String::formatted("%a", (double)x);
}

// Everything a host or a saved state can see of one parameter.
juce::String describe(juce::RangedAudioParameter& p)
{
    const auto& range = p.getNormalisableRange();
    // The order of these fields is the format of parameters.txt: adding, dropping or moving one
    // changes every recorded line.
    juce::StringArray fields{p.getParameterID(),
                             juce::String(p.getVersionHint()),
                             p.getName(100),
                             "label=" + p.getLabel(),
                             juce::String((int)p.getCategory()),
                             hex(range.start),
                             hex(range.end),
                             hex(range.interval),
                             hex(range.skew),
                             range.symmetricSkew ? "symmetric" : "plain",
                             hex(p.getDefaultValue()),
                             juce::String(p.getNumSteps()),
                             p.isDiscrete() ? "discrete" : "continuous",
                             p.isBoolean() ? "boolean" : "-",
                             p.isAutomatable() ? "automatable" : "-",
                             p.isMetaParameter() ? "meta" : "-",
                             p.getAllValueStrings().joinIntoString("|")};
    // Both ends, the middle and two uneven points sample the mapping, so a change in curve,
    // stepping or text formatting shows even where the range fields agree.
    for (float v : {0.0f, 0.123f, 0.5f, 0.777f, 1.0f})
        fields.add(p.getText(v, 100) + "~" + hex(p.convertFrom0to1(v)));
    if (dynamic_cast<juce::AudioParameterChoice*>(&p) != nullptr)
        fields.add("choice");
    else if (dynamic_cast<juce::AudioParameterBool*>(&p) != nullptr)
        fields.add("bool");
    else if (dynamic_cast<juce::AudioParameterFloat*>(&p) != nullptr)
        fields.add("float");
    return fields.joinIntoString("\t");
}

std::uint64_t render(bool pressLooper)
{
    LumiroLooperProcessor p;
    // The settings go in before prepareToPlay, so preparation already sees them.
    applySettings(p);
    p.setNonRealtime(true); // a render, faster than real time
    p.prepareToPlay(golden::sampleRate, golden::maxBlock);

    // REC opens a take, REC closes it, REC opens an overdub pass, REC closes
    // it, UNDO drops that layer, REC and STOP overdub and stop, REC plays on.
    const std::pair<int, char> presses[] = {{20, 'R'},  {140, 'R'}, {200, 'R'}, {260, 'R'},
                                            {320, 'U'}, {380, 'R'}, {420, 'S'}, {470, 'R'}};

    return golden::render(p,
                          [&](int block)
                          {
                              // Each press fires when its block number comes up, so the first R
                              // lands at block 20. Without pressLooper the table is still walked
                              // but nothing matches.
                              for (const auto& press : presses)
                              {
                                  if (!pressLooper || press.first != block)
                                      continue;
                                  if (press.second == 'R')
                                      p.looperPort().recordPressed();
                                  else if (press.second == 'S')
                                      p.looperPort().stopPressed();
                                  else
                                      p.looperPort().undo();
                              }
                          });
}
} // namespace

TEST(Golden, SavedStateIsByteForByteTheRecordedBlob)
{
    LumiroLooperProcessor p;
    applySettings(p);
    juce::MemoryBlock blob;
    p.getStateInformation(blob);

    juce::MemoryBlock expected;
    goldenFile("state.bin").loadFileAsData(expected);
    // The right-hand side of a failed expectation is evaluated only on failure, so a passing run
    // writes no .actual file.
    EXPECT_TRUE(blob == expected) << "written to "
                                  << keepActual("state.bin", blob).getFullPathName();
}

TEST(Golden, RecordedBlobRestoresEverySetting)
{
    juce::MemoryBlock blob;
    ASSERT_TRUE(goldenFile("state.bin").loadFileAsData(blob));

    // Expected values are read from a second processor rather than from golden::settings, since a
    // parameter may snap the value it is given to its own steps.
    LumiroLooperProcessor reference;
    applySettings(reference);
    LumiroLooperProcessor p;
    p.setStateInformation(blob.getData(), (int)blob.getSize());

    const auto& expected = reference.getParameters();
    const auto& restored = p.getParameters();
    // Stops the test before the loop can index past the end of a shorter list.
    ASSERT_EQ(restored.size(), 42);
    for (int i = 0; i < 42; ++i)
        EXPECT_EQ(restored[i]->getValue(), expected[i]->getValue()) << "parameter " << i;
}

TEST(Golden, ParametersAreTheRecordedFrameworkObjects)
{
    LumiroLooperProcessor p;
    juce::StringArray lines;
    // The cast result is dereferenced at once, so every parameter has to be a
    // RangedAudioParameter.
    for (auto* param : p.getParameters())
        lines.add(describe(*dynamic_cast<juce::RangedAudioParameter*>(param)));
    const auto text = lines.joinIntoString("\n") + "\n";

    const auto expected = goldenFile("parameters.txt").loadFileAsString();
    juce::MemoryBlock actual(text.toRawUTF8(), text.getNumBytesAsUTF8());
    EXPECT_EQ(text, expected) << "written to "
                              << keepActual("parameters.txt", actual).getFullPathName();
}

TEST(Golden, RenderWithEveryStageAndAutomationIsTheRecordedOne)
{
    EXPECT_EQ(render(false), 0x88d60545585077dbull);
}

TEST(Golden, RenderWithLooperPressesIsTheRecordedOne)
{
    EXPECT_EQ(render(true), 0xcc9c3a62cc29b499ull);
}

} // namespace lumiro
