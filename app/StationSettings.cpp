#include "app/StationSettings.h"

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
    const auto loaded =
        xml != nullptr && document.getLastParseError().isEmpty() && text.trimEnd().endsWithChar('>')
            ? juce::ValueTree::fromXml(*xml)
            : juce::ValueTree();
    if (loaded.hasType(rootType))
    {
        tree = loaded;
        return {};
    }

    // Keep the damaged file for the user; the next save writes a fresh one.
    const auto kept = file.getSiblingFile(file.getFileName() + ".damaged");
    kept.deleteFile();
    file.copyFileTo(kept);
    return "The settings file " + file.getFullPathName() +
           " could not be read, so the station starts with its defaults (the damaged file is kept "
           "as " +
           kept.getFileName() + ").";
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
