#include "plugin/SavedState.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace lumiro
{
namespace saved_state
{
namespace
{
bool startsWith(const char* p, const char* end, const char* token)
{
    const auto n = std::strlen(token);
    return (std::size_t)(end - p) >= n && std::memcmp(p, token, n) == 0;
}

// Just past the first `token` at or after `from`; nullptr when there is none.
const char* skipPast(const char* from, const char* end, const char* token)
{
    const auto* tokenEnd = token + std::strlen(token);
    const auto* hit = std::search(from, end, token, tokenEnd);
    return hit == end ? nullptr : hit + (tokenEnd - token);
}

// The '>' that ends a start tag, outside its quoted attribute values.
const char* endOfTag(const char* p, const char* end)
{
    char quote = 0;
    for (; p < end; ++p)
    {
        if (quote != 0)
        {
            if (*p == quote)
                quote = 0;
        }
        else if (*p == '"' || *p == '\'')
            quote = *p;
        else if (*p == '>')
            return p;
    }
    return nullptr;
}

// Makes what the parameters take from a restored document also what the tree
// holds. Of an attribute given twice only the first counts, as the parameter
// tree reads it, and a "value" that is not a number counts as absent, so that
// parameter returns to its default instead of carrying NaN into the stages.
void tidyRestoredElement(juce::XmlElement& element)
{
    juce::StringArray names, values;
    for (int i = 0; i < element.getNumAttributes(); ++i)
    {
        const auto& name = element.getAttributeName(i);
        const auto& value = element.getAttributeValue(i);
        if (names.contains(name) || (name == "value" && std::isnan(value.getDoubleValue())))
            continue;
        names.add(name);
        values.add(value);
    }

    if (names.size() == element.getNumAttributes())
        return;

    element.removeAllAttributes();
    for (int i = 0; i < names.size(); ++i)
        element.setAttribute(names[i], values[i]);
}

} // namespace

std::unique_ptr<juce::XmlElement> parseSafely(const char* text, int length, int depthLimit)
{
    // Text that is not valid UTF-8 cannot be decoded (the framework's string
    // would read past its end on a broken sequence).
    if (!juce::CharPointer_UTF8::isValidString(text, length))
        return nullptr;

    // The framework's parser recurses once per level of nesting.
    if (!nestsNoDeeperThan(text, (std::size_t)length, depthLimit))
        return nullptr;

    // Our states hold no processing instruction after the declaration, and
    // the framework's parser never returns from some of them inside an
    // element ("<PARAMS><?x?>a").
    const auto decoded = juce::String::fromUTF8(text, length);
    auto body = decoded.trimStart();
    if (body.startsWith("<?xml"))
        body = body.fromFirstOccurrenceOf("?>", false, false);
    if (body.contains("<?"))
        return nullptr;

    auto xml = juce::parseXML(decoded);
    if (xml == nullptr)
        return nullptr;

    tidyRestoredElement(*xml);
    for (auto* child : xml->getChildIterator())
        tidyRestoredElement(*child);
    return xml;
}

namespace
{

// The tree a fresh save writes, in the order of `current`, each parameter's
// entry holding valueOf(parameter, id).
template <typename ValueOf>
juce::ValueTree canonicalTree(juce::AudioProcessorValueTreeState& apvts,
                              const juce::ValueTree& current, ValueOf valueOf)
{
    juce::ValueTree tree(current.getType());
    for (const auto& entry : current)
    {
        const auto id = entry.getProperty("id").toString();
        if (auto* param = apvts.getParameter(id))
            tree.appendChild(juce::ValueTree(entry.getType(),
                                             {{"id", id}, {"value", (double)valueOf(*param, id)}}),
                             nullptr);
    }
    return tree;
}

float defaultOf(const juce::RangedAudioParameter& param)
{
    return param.convertFrom0to1(param.getDefaultValue());
}

// The framework's switch keeps whatever normalised value a host writes
// (0.4646, say) while its raw value is snapped, and a restore that matches the
// raw value is skipped: the host would go on reading 0.4646.
void settleSwitches(juce::AudioProcessorValueTreeState& apvts, const juce::ValueTree& current)
{
    for (const auto& entry : current)
    {
        const auto id = entry.getProperty("id").toString();
        auto* param = apvts.getParameter(id);
        if (dynamic_cast<juce::AudioParameterBool*>(param) == nullptr)
            continue;
        const float raw = apvts.getRawParameterValue(id)->load();
        if (param->getValue() != raw)
            param->setValueNotifyingHost(raw);
    }
}
} // namespace

bool nestsNoDeeperThan(const char* text, std::size_t length, int limit)
{
    const char* p = text;
    const char* const end = text + length;
    int depth = 0;
    while (p != nullptr && (p = std::find(p, end, '<')) != end)
    {
        if (startsWith(p, end, "<!--"))
            p = skipPast(p + 4, end, "-->");
        else if (startsWith(p, end, "<![CDATA["))
            p = skipPast(p + 9, end, "]]>");
        else if (startsWith(p, end, "<?"))
            p = skipPast(p + 2, end, "?>");
        else if (startsWith(p, end, "<!"))
            return false; // a document type can define entities that expand to elements
        else if (startsWith(p, end, "</"))
        {
            depth = std::max(0, depth - 1);
            p = skipPast(p + 2, end, ">");
        }
        else
        {
            // An element is a level even when it closes itself; one without
            // the end of its start tag counts as opened.
            if (depth + 1 > limit)
                return false;
            const char* close = endOfTag(p + 1, end);
            if (close == nullptr || close[-1] != '/')
                ++depth;
            p = close == nullptr ? nullptr : close + 1;
        }
    }
    return true;
}

namespace
{
void restoreFrom(juce::AudioProcessorValueTreeState& apvts, const juce::XmlElement& xml)
{
    // What the parameter tree would take from the document: per parameter the
    // last entry with its id, a missing "value" meaning the default.
    const auto restored = juce::ValueTree::fromXml(xml);
    std::map<juce::String, float> given;
    for (const auto& entry : restored)
    {
        const auto id = entry.getProperty("id").toString();
        if (auto* param = apvts.getParameter(id))
            given[id] = (float)entry.getProperty("value", (double)defaultOf(*param));
    }

    const auto current = apvts.copyState();
    apvts.replaceState(
        canonicalTree(apvts, current,
                      [&](const juce::RangedAudioParameter& param, const juce::String& id)
                      {
                          const auto it = given.find(id);
                          return it != given.end() ? it->second : defaultOf(param);
                      }));
    settleSwitches(apvts, current);

    // The parameters clamp and snap what they are given; the tree keeps what
    // they took, written as a fresh save writes it.
    apvts.replaceState(canonicalTree(apvts, current,
                                     [&](const juce::RangedAudioParameter&, const juce::String& id)
                                     { return apvts.getRawParameterValue(id)->load(); }));
}
} // namespace

void restore(juce::AudioProcessorValueTreeState& apvts, const char* text, int length)
{
    if (const auto xml = parseSafely(text, length, maxDepth))
        restoreFrom(apvts, *xml);
}

bool writePreset(juce::AudioProcessorValueTreeState& apvts, const juce::File& file)
{
    const auto xml = apvts.copyState().createXml();
    return xml != nullptr && xml->writeTo(file);
}

bool readPreset(juce::AudioProcessorValueTreeState& apvts, const juce::File& file)
{
    // Decoded as the framework's XML reader decodes a file (a byte-order mark
    // may name another encoding), then read as a saved state is.
    const auto text = file.loadFileAsString();
    const auto xml = parseSafely(text.toRawUTF8(), (int)text.getNumBytesAsUTF8(), maxDepth);
    if (xml == nullptr || !xml->hasTagName(apvts.state.getType().toString()))
        return false;
    restoreFrom(apvts, *xml);
    return true;
}
} // namespace saved_state

} // namespace lumiro
