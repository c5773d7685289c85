/*
 * Turns ID=VALUE text into a checked parameter change and lists what parameters accept. parse()
 * splits the text, finds the parameter and validates the value by the parameter's type, leaving a
 * real value, not a normalised one, in the caller's object. apply() later converts that value to
 * 0..1 and notifies the host. Errors come back as message text, so an object is ready for apply()
 * only after parse() returned an empty string.
 */
#include "plugin/ParameterAssignment.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace lumiro
{
namespace
{
// Levenshtein distance ignoring case, kept in one row instead of a full table: after pass i,
// row[j] is the cost of turning the first i characters of a into the first j of b. "dlmx" against
// "dlMix" gives 1, for the missing i.
int editDistance(const juce::String& a, const juce::String& b)
{
    const int n = a.length(), m = b.length();
    std::vector<int> row((size_t)m + 1);
    for (int j = 0; j <= m; ++j)
        row[(size_t)j] = j;
    for (int i = 1; i <= n; ++i)
    {
        // The upper-left neighbour is saved before row[0] is overwritten, since the next cell's
        // substitution cost starts from it.
        int diagonal = row[0];
        row[0] = i;
        for (int j = 1; j <= m; ++j)
        {
            const int above = row[(size_t)j];
            const int cost = juce::CharacterFunctions::toLowerCase(a[i - 1]) ==
                                     juce::CharacterFunctions::toLowerCase(b[j - 1])
                                 ? 0
                                 : 1;
            row[(size_t)j] = std::min({above + 1, row[(size_t)j - 1] + 1, diagonal + cost});
            diagonal = above;
        }
    }
    return row[(size_t)m];
}
} // namespace

bool ParameterAssignment::parseNumber(const juce::String& text, double& out)
{
    const auto t = text.trim();
    // Checked before converting, because getDoubleValue() gives 0 for text it cannot read, and
    // that would pass as a real value.
    if (t.isEmpty() || !t.containsOnly("0123456789.-+eE"))
        return false;
    out = t.getDoubleValue();
    // An exponent too large for a double gets past the character check and is refused here, after
    // out has been written.
    return std::isfinite(out);
}

juce::String ParameterAssignment::closestIds(juce::AudioProcessorValueTreeState& apvts,
                                             const juce::String& id)
{
    std::vector<std::pair<int, juce::String>> ranked;
    for (auto* p : apvts.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p))
            ranked.emplace_back(editDistance(id, ranged->getParameterID()),
                                ranged->getParameterID());
    // Stable, so IDs at equal distance stay in the processor's parameter order.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    juce::StringArray names;
    for (size_t i = 0; i < std::min<size_t>(3, ranked.size()); ++i)
        names.add(ranked[i].second);
    return names.joinIntoString(", ");
}

juce::String ParameterAssignment::parse(juce::AudioProcessorValueTreeState& apvts,
                                        const juce::String& text, ParameterAssignment& result)
{
    if (!text.containsChar('='))
        return "expected ID=VALUE, got \"" + text + "\"";

    // Only the first '=' splits, and both halves are trimmed, so "dlMix = 0.5" works. The ID is
    // stored before it is checked: a failed parse can change it while value keeps its old content.
    result.id = text.upToFirstOccurrenceOf("=", false, false).trim();
    const auto valueText = text.fromFirstOccurrenceOf("=", false, false).trim();

    auto* param = apvts.getParameter(result.id);
    if (param == nullptr)
        return "unknown parameter \"" + result.id + "\"; closest: " + closestIds(apvts, result.id);

    if (dynamic_cast<juce::AudioParameterBool*>(param) != nullptr)
    {
        const auto v = valueText.toLowerCase();
        if (v == "on" || v == "true" || v == "yes" || v == "1")
            result.value = 1.0f;
        else if (v == "off" || v == "false" || v == "no" || v == "0")
            result.value = 0.0f;
        else
            return result.id + " is a switch: use on or off, not \"" + valueText + "\"";
        return {};
    }

    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(param))
    {
        // Texts win over indices: "loopBars=4 Bars" gives index 3, while "loopBars=4" matches no
        // text and becomes index 4, "8 Bars". Fractions such as 1.5 are refused.
        const int byText = choice->choices.indexOf(valueText, true);
        double index = 0.0;
        if (byText >= 0)
            result.value = (float)byText;
        else if (parseNumber(valueText, index) && index == std::floor(index) && index >= 0.0 &&
                 index < choice->choices.size())
            result.value = (float)index;
        else
            return result.id + " takes an index from 0 to " +
                   juce::String(choice->choices.size() - 1) +
                   " or one of: " + choice->choices.joinIntoString(", ") + "; got \"" + valueText +
                   "\"";
        return {};
    }

    const auto range = apvts.getParameterRange(result.id);
    double number = 0.0;
    if (!parseNumber(valueText, number))
        return result.id + " needs a number from " + juce::String(range.start) + " to " +
               juce::String(range.end) + ", got \"" + valueText + "\"";
    // Refused, not clamped: dlTime=3000 fails against 20 to 2000.
    if (number < range.start || number > range.end)
        return result.id + " must be between " + juce::String(range.start) + " and " +
               juce::String(range.end) + ", got " + valueText;
    result.value = (float)number;
    return {};
}

void ParameterAssignment::apply(juce::AudioProcessorValueTreeState& apvts) const
{
    // The host side takes 0..1, so atScale at index 2 of 0 to 2 is sent as 1.0. An unknown ID does
    // nothing.
    if (auto* param = apvts.getParameter(id))
        param->setValueNotifyingHost(param->convertTo0to1(value));
}

juce::StringArray ParameterAssignment::describeAll(juce::AudioProcessorValueTreeState& apvts)
{
    juce::StringArray lines;
    for (auto* p : apvts.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p);
        if (ranged == nullptr)
            continue;
        const auto id = ranged->getParameterID();
        // getText() expects a normalised value, which is what getDefaultValue() returns.
        const auto def = ranged->getText(ranged->getDefaultValue(), 32);
        juce::String values;
        if (dynamic_cast<juce::AudioParameterBool*>(ranged) != nullptr)
            values = "on|off";
        else if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(ranged))
            values = choice->choices.joinIntoString("|");
        else
            values = juce::String(ranged->getNormalisableRange().start) + " to " +
                     juce::String(ranged->getNormalisableRange().end);
        lines.add(id.paddedRight(' ', 10) + " " + values + "  (default " + def + ")");
    }
    return lines;
}

} // namespace lumiro
