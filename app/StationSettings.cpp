#include "app/StationSettings.h"

#include <cctype>
#include <string>
#include <vector>

#include "plugin/LumiroLooperProcessor.h"

namespace lumiro
{
namespace
{
const juce::Identifier rootType{"LUMIRO_STATION"};
const juce::Identifier processorStateId{"processorState"};
const juce::Identifier audioDeviceType{"AUDIO_DEVICE"};
const juce::Identifier bindingsType{"BINDINGS"};
const juce::Identifier tempoId{"tempo"};
const juce::Identifier numeratorId{"numerator"};
const juce::Identifier denominatorId{"denominator"};
const juce::Identifier clickId{"click"};
const juce::Identifier inputId{"input"};

constexpr double defaultTempo = 120.0;
constexpr double minTempo = 30.0;
constexpr double maxTempo = 300.0;

// Skips past `end` from `pos`; false if it never comes.
bool skipPast(const std::string& text, size_t& pos, const char* end)
{
    pos = text.find(end, pos);
    if (pos == std::string::npos)
        return false;
    pos += std::char_traits<char>::length(end);
    return true;
}

// Whether every element's closing tag names it. The framework's parser takes
// a closing tag for whichever element is open, so a file whose tags were
// mixed up would otherwise load as something else without a word.
bool tagsPairUp(const std::string& text)
{
    std::vector<std::string> open;
    size_t pos = 0;
    auto nameAt = [&text](size_t from)
    {
        size_t end = from;
        while (end < text.size() && !std::isspace((unsigned char)text[end]) && text[end] != '>' &&
               text[end] != '/')
            ++end;
        return text.substr(from, end - from);
    };
    while ((pos = text.find('<', pos)) != std::string::npos)
    {
        const char next = pos + 1 < text.size() ? text[pos + 1] : 0;
        if (next == '?' || next == '!')
        {
            // A declaration, comment, section of character data or doctype.
            const char* end = next == '?'                              ? "?>"
                              : text.compare(pos, 4, "<!--") == 0      ? "-->"
                              : text.compare(pos, 9, "<![CDATA[") == 0 ? "]]>"
                                                                       : ">";
            if (!skipPast(text, pos, end))
                return false;
            continue;
        }
        if (next == '/')
        {
            if (open.empty() || nameAt(pos + 2) != open.back())
                return false;
            open.pop_back();
            if (!skipPast(text, pos, ">"))
                return false;
            continue;
        }
        const auto name = nameAt(pos + 1);
        // To the tag's end, past quoted attribute values.
        char quote = 0;
        size_t end = pos + 1;
        for (; end < text.size(); ++end)
        {
            const char c = text[end];
            if (quote != 0)
                quote = c == quote ? 0 : quote;
            else if (c == '"' || c == '\'')
                quote = c;
            else if (c == '>')
                break;
        }
        if (end >= text.size())
            return false;
        if (text[end - 1] != '/')
            open.push_back(name);
        pos = end + 1;
    }
    return open.empty();
}

// The framework writes a block as "SIZE.CHARS", six bits per character; its
// reader fills a block with fewer characters up with zeros. A count that does
// not match the size means characters were lost or added.
bool encodingIsWhole(const juce::String& encoded)
{
    const auto size = encoded.upToFirstOccurrenceOf(".", false, false);
    if (size.isEmpty() || !size.containsOnly("0123456789") || size.length() > 9)
        return false;
    const auto bits = (juce::int64)size.getLargeIntValue() * 8;
    return encoded.fromFirstOccurrenceOf(".", false, false).length() == (int)((bits + 5) / 6);
}

bool isPowerOfTwoNoteValue(int d)
{
    return d == 1 || d == 2 || d == 4 || d == 8 || d == 16 || d == 32;
}
} // namespace

StationSettings::StationSettings(juce::File settingsFile)
    : file(std::move(settingsFile)), tree(rootType)
{
}

juce::File StationSettings::defaultFile()
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("lumiro-station")
        .getChildFile("settings.xml");
}

juce::String StationSettings::load()
{
    tree = juce::ValueTree(rootType);
    if (!file.existsAsFile())
        return {};

    // The parser reads a file cut short as far as it goes: a document that
    // does not end where an element ends counts as damaged too.
    const auto text = file.loadFileAsString();
    juce::XmlDocument document(text);
    const auto xml = document.getDocumentElement();
    const bool whole = xml != nullptr && document.getLastParseError().isEmpty() &&
                       text.trimEnd().endsWithChar('>') && tagsPairUp(text.toStdString());
    const auto loaded = whole ? juce::ValueTree::fromXml(*xml) : juce::ValueTree();
    if (!loaded.hasType(rootType))
        return keepDamaged(" could not be read, so the station starts with its defaults");

    tree = loaded;
    const auto encoded = tree[processorStateId].toString();
    juce::MemoryBlock state;
    if (encoded.isNotEmpty() &&
        (!encodingIsWhole(encoded) || !state.fromBase64Encoding(encoded) ||
         !LumiroLooperProcessor::isWholeState(state.getData(), (int)state.getSize())))
    {
        tree.removeProperty(processorStateId, nullptr);
        return keepDamaged(" holds damaged parameters, so they start at their defaults (the "
                           "device, tempo and bindings were read)");
    }
    return {};
}

juce::String StationSettings::keepDamaged(const juce::String& what)
{
    // Kept for the user; the next save writes a fresh file.
    const auto kept = file.getSiblingFile(file.getFileName() + ".damaged");
    kept.deleteFile();
    file.copyFileTo(kept);
    return "The settings file " + file.getFullPathName() + what + ". The damaged file is kept as " +
           kept.getFileName() + ".";
}

bool StationSettings::save() const
{
    const auto xml = tree.createXml();
    if (xml == nullptr || !file.getParentDirectory().createDirectory())
        return false;
    // Written beside the old file and then moved over it, so a crash mid-write
    // cannot leave half a file.
    juce::TemporaryFile temp(file);
    return xml->writeTo(temp.getFile()) && temp.overwriteTargetFileWithTemporary();
}

juce::MemoryBlock StationSettings::getProcessorState() const
{
    juce::MemoryBlock blob;
    if (!blob.fromBase64Encoding(tree[processorStateId].toString()))
        return {};
    return blob;
}

void StationSettings::setProcessorState(const juce::MemoryBlock& blob)
{
    tree.setProperty(processorStateId, blob.toBase64Encoding(), nullptr);
}

std::unique_ptr<juce::XmlElement> StationSettings::getAudioDeviceState() const
{
    const auto child = tree.getChildWithName(audioDeviceType);
    if (!child.isValid() || child.getNumChildren() == 0)
        return nullptr;
    return child.getChild(0).createXml();
}

void StationSettings::setAudioDeviceState(const juce::XmlElement* xml)
{
    tree.removeChild(tree.getChildWithName(audioDeviceType), nullptr);
    if (xml == nullptr)
        return;
    juce::ValueTree child(audioDeviceType);
    child.appendChild(juce::ValueTree::fromXml(*xml), nullptr);
    tree.appendChild(child, nullptr);
}

juce::ValueTree StationSettings::getBindings() const
{
    const auto child = tree.getChildWithName(bindingsType);
    return child.getNumChildren() > 0 ? child.getChild(0) : juce::ValueTree();
}

void StationSettings::setBindings(const juce::ValueTree& bindings)
{
    tree.removeChild(tree.getChildWithName(bindingsType), nullptr);
    if (!bindings.isValid())
        return;
    juce::ValueTree child(bindingsType);
    child.appendChild(bindings.createCopy(), nullptr);
    tree.appendChild(child, nullptr);
}

double StationSettings::getTempo() const
{
    const double bpm = tree.getProperty(tempoId, defaultTempo);
    return std::isfinite(bpm) ? juce::jlimit(minTempo, maxTempo, bpm) : defaultTempo;
}

void StationSettings::setTempo(double bpm)
{
    tree.setProperty(tempoId, bpm, nullptr);
}

int StationSettings::getNumerator() const
{
    return juce::jlimit(1, 16, (int)tree.getProperty(numeratorId, 4));
}

int StationSettings::getDenominator() const
{
    const int d = tree.getProperty(denominatorId, 4);
    return isPowerOfTwoNoteValue(d) ? d : 4;
}

void StationSettings::setTimeSignature(int numerator, int denominator)
{
    tree.setProperty(numeratorId, numerator, nullptr);
    tree.setProperty(denominatorId, denominator, nullptr);
}

bool StationSettings::isClickOn() const
{
    return tree.getProperty(clickId, false);
}

void StationSettings::setClickOn(bool on)
{
    tree.setProperty(clickId, on, nullptr);
}

bool StationSettings::isInputOn() const
{
    return tree.getProperty(inputId, false);
}

void StationSettings::setInputOn(bool on)
{
    tree.setProperty(inputId, on, nullptr);
}

} // namespace lumiro
