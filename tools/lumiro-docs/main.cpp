// lumiro-docs: the generated parts of the documentation.
//
//   lumiro-docs write ROOT   rewrites them in the source tree at ROOT
//   lumiro-docs check ROOT   exits 1 when a committed copy differs
//
// The parameter table in docs/manual.md (between its BEGIN and END marks)
// comes from the processor's parameters; docs/lumiro-render.1 comes from the
// option table that also writes lumiro-render --help.

#include <iostream>

#include "plugin/ParameterAssignment.h"
#include "RenderOptions.h"
#include "plugin/LumiroLooperProcessor.h"

namespace lumiro
{
namespace
{
const juce::String beginMark =
    "<!-- BEGIN parameter table: written by `cmake --build <dir> --target docs`; do not edit -->";
const juce::String endMark = "<!-- END parameter table -->";

juce::String escapeCell(const juce::String& s)
{
    return s.replace("|", "\\|");
}

juce::String parameterTable(juce::AudioProcessorValueTreeState& apvts)
{
    juce::String t;
    t << "| # | ID | Name | Range or choices | Default | Unit |\n";
    t << "|--:|----|------|------------------|---------|------|\n";
    int n = 0;
    for (auto* p : apvts.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p);
        if (ranged == nullptr)
            continue;
        juce::String range;
        if (dynamic_cast<juce::AudioParameterBool*>(ranged) != nullptr)
            range = "off, on";
        else if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(ranged))
        {
            juce::StringArray items;
            for (int i = 0; i < choice->choices.size(); ++i)
                items.add(juce::String(i) + " " + choice->choices[i]);
            range = items.joinIntoString(", ");
        }
        else
        {
            const auto& r = ranged->getNormalisableRange();
            range = juce::String(r.start) + " to " + juce::String(r.end) + ", step " +
                    juce::String(r.interval);
        }
        const auto def = ranged->getText(ranged->getDefaultValue(), 64);
        t << "| " << ++n << " | `" << ranged->getParameterID() << "` | " << ranged->getName(64)
          << " | " << escapeCell(range) << " | " << escapeCell(def) << " | "
          << escapeCell(ranged->getLabel()) << " |\n";
    }
    return t;
}

// The manual with its parameter table replaced, or an empty string when the
// marks are missing.
juce::String withTable(const juce::String& manual, const juce::String& table)
{
    const int begin = manual.indexOf(beginMark);
    const int end = manual.indexOf(endMark);
    if (begin < 0 || end < begin)
        return {};
    return manual.substring(0, begin + beginMark.length()) + "\n" + table + manual.substring(end);
}

struct Generated
{
    juce::File file;
    juce::String text;
};

int run(const juce::String& mode, const juce::File& root)
{
    LumiroLooperProcessor processor;
    const auto manualFile = root.getChildFile("docs/manual.md");
    const auto manual = withTable(manualFile.loadFileAsString(), parameterTable(processor.apvts));
    if (manual.isEmpty())
    {
        std::cerr << "lumiro-docs: " << manualFile.getFullPathName()
                  << " has no parameter table marks\n";
        return 1;
    }
    const Generated files[] = {
        {manualFile, manual},
        {root.getChildFile("docs/lumiro-render.1"),
         RenderOptions::manPage(ParameterAssignment::describeAll(processor.apvts))}};

    int stale = 0;
    for (const auto& g : files)
    {
        if (g.file.existsAsFile() && g.file.loadFileAsString() == g.text)
            continue;
        if (mode == "write")
        {
            if (!g.file.replaceWithText(g.text, false, false, "\n"))
            {
                std::cerr << "lumiro-docs: cannot write " << g.file.getFullPathName() << "\n";
                return 1;
            }
            std::cout << "wrote " << g.file.getFullPathName() << "\n";
            continue;
        }
        std::cerr << "lumiro-docs: " << g.file.getFullPathName()
                  << " is not what the code makes of it; run `cmake --build <dir> --target docs`"
                     " and commit the result\n";
        ++stale;
    }
    return stale == 0 ? 0 : 1;
}
} // namespace

} // namespace lumiro

int main(int argc, char** argv)
{
    using namespace lumiro;
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::String mode = argc > 1 ? argv[1] : "";
    if (argc != 3 || (mode != "write" && mode != "check"))
    {
        std::cerr << "usage: lumiro-docs write|check ROOT\n";
        return 2;
    }
    return run(mode, juce::File::getCurrentWorkingDirectory().getChildFile(argv[2]));
}
