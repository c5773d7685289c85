/*
 * Writes each output under a temporary name and renames it once the run has succeeded. add()
 * checks a target and opens its stream, takeStream() hands the stream to the code that fills it,
 * and commit() or discard() ends the run and empties the list. Streams that were taken should be
 * closed before commit(), which closes just those still in the list.
 */
#include "OutputFiles.h"

#include <cstdio>

namespace lumiro
{
juce::String OutputFiles::add(const juce::File& target, const juce::String& what)
{
    const auto name = target.getFullPathName();
    if (target.isDirectory())
        return "cannot write " + what + " " + name + ": it is a folder";
    if (!target.getParentDirectory().isDirectory())
        return "cannot write " + what + " " + name + ": no such folder";
    // takeStream() looks entries up by target and commit() renames onto it, so a target may appear
    // just once.
    for (const auto& e : entries)
        if (e.target == target)
            return "cannot write " + what + " " + name + ": it is named for two outputs";

    Entry entry;
    entry.target = target;
    // The same folder keeps the rename within one file system, and the random suffix keeps runs
    // with the same target apart.
    entry.temporary = target.getSiblingFile(
        "." + target.getFileName() + ".partial-" +
        juce::String::toHexString(juce::Random::getSystemRandom().nextInt64()));
    entry.stream = std::make_unique<juce::FileOutputStream>(entry.temporary);
    if (!entry.stream->openedOk())
    {
        // The message has to be fetched before the stream is deleted, and the stream closed before
        // its file is removed.
        const auto reason = entry.stream->getStatus().getErrorMessage();
        entry.stream.reset();
        entry.temporary.deleteFile();
        return "cannot write " + what + " " + name + ": " + reason;
    }
    entries.push_back(std::move(entry));
    return {};
}

juce::String OutputFiles::addAll(std::initializer_list<Target> targets,
                                 const std::function<juce::String(const juce::File&)>& refuse)
{
    for (const auto& [file, what] : targets)
    {
        // An empty File stands for an output that was not asked for.
        if (file == juce::File())
            continue;
        if (const auto reason = refuse(file); reason.isNotEmpty())
            return "cannot write " + juce::String(what) + " " + file.getFullPathName() + ": " +
                   reason;
        if (const auto error = add(file, what); error.isNotEmpty())
            return error;
    }
    return {};
}

std::unique_ptr<juce::FileOutputStream> OutputFiles::takeStream(const juce::File& target)
{
    for (auto& e : entries)
        if (e.target == target)
            return std::move(e.stream);
    // A target that was not added gives null, as does a second call for the same one; writeAll()
    // reports null as a failure.
    return {};
}

juce::String OutputFiles::commit()
{
    for (auto& e : entries)
        e.stream.reset();
    for (size_t i = 0; i < entries.size(); ++i)
    {
        // rename() replaces an existing file in one step and refuses a folder.
        if (std::rename(entries[i].temporary.getFullPathName().toRawUTF8(),
                        entries[i].target.getFullPathName().toRawUTF8()) == 0)
            continue;
        // What was already renamed goes as well: a run gives all or nothing.
        for (size_t k = 0; k < i; ++k)
            entries[k].target.deleteFile();
        // Copied out before discard() empties the list it comes from.
        const auto name = entries[i].target.getFullPathName();
        discard();
        return "cannot write " + name;
    }
    entries.clear();
    return {};
}

void OutputFiles::discard()
{
    for (auto& e : entries)
    {
        e.stream.reset();
        e.temporary.deleteFile();
    }
    entries.clear();
}

bool OutputFiles::writeAll(std::unique_ptr<juce::FileOutputStream> stream, const void* data,
                           size_t size)
{
    if (stream == nullptr)
        return false;
    const bool ok = stream->write(data, size);
    // Buffered data may reach the disk only here, so the status is read after the flush.
    stream->flush();
    return ok && stream->getStatus().wasOk();
}

} // namespace lumiro
