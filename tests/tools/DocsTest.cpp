#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

namespace lumiro
{
// The parameter table in docs/manual.md and the manual page of lumiro-render
// are made from the code by lumiro-docs; the committed copies must be what
// the code makes of them now.
namespace
{
struct Run
{
    int exitCode = -1;
    juce::String output;
};

Run docs(const juce::String& mode, const juce::File& root)
{
    juce::ChildProcess process;
    Run run;
    if (!process.start(juce::StringArray{LUMIRO_DOCS, mode, root.getFullPathName()}))
        return run;
    run.output = process.readAllProcessOutput();
    process.waitForProcessToFinish(60000);
    run.exitCode = (int)process.getExitCode();
    return run;
}
} // namespace

TEST(GeneratedDocs, TheCommittedCopiesAreCurrent)
{
    const auto run = docs("check", juce::File(LUMIRO_SOURCE_DIR));
    EXPECT_EQ(run.exitCode, 0) << run.output;
}

TEST(GeneratedDocs, AStaleCopyIsFoundAndRewritten)
{
    const auto root = juce::File::getSpecialLocation(juce::File::tempDirectory)
                          .getChildFile("lumiro-docs-test-" +
                                        juce::String::toHexString(juce::Random().nextInt64()));
    ASSERT_TRUE(root.getChildFile("docs").createDirectory());
    const auto source = juce::File(LUMIRO_SOURCE_DIR).getChildFile("docs");
    for (const auto* name : {"manual.md", "lumiro-render.1"})
        ASSERT_TRUE(
            source.getChildFile(name).copyFileTo(root.getChildFile("docs").getChildFile(name)));

    // A default changed by hand in the manual, a line lost from the man page.
    const auto manual = root.getChildFile("docs/manual.md");
    const auto text = manual.loadFileAsString();
    ASSERT_TRUE(text.contains("| `dlTime` |"));
    manual.replaceWithText(text.replace("| `dlTime` | Delay Time |", "| `dlTime` | Delay Tim |"));
    const auto man = root.getChildFile("docs/lumiro-render.1");
    man.replaceWithText(man.loadFileAsString().replace(".SH EXIT STATUS", ""));

    auto run = docs("check", root);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.output.contains("manual.md is not what the code makes")) << run.output;
    EXPECT_TRUE(run.output.contains("lumiro-render.1 is not what the code makes")) << run.output;

    EXPECT_EQ(docs("write", root).exitCode, 0);
    EXPECT_EQ(docs("check", root).exitCode, 0);
    EXPECT_EQ(manual.loadFileAsString(), source.getChildFile("manual.md").loadFileAsString());
    root.deleteRecursively();
}

} // namespace lumiro
