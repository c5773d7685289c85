#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <juce_core/juce_core.h>

namespace lumiro
{
// The files a render writes, checked and opened before the render starts.
// Each is written under a hidden temporary name in its own folder and takes
// its real name only when everything has succeeded; until then, and after any
// failure, no file is left behind and no existing file is touched.
class OutputFiles
{
  public:
    OutputFiles() = default;
    ~OutputFiles() { discard(); }

    // Checks that `target` can be written and opens its temporary file.
    // `what` names the file in messages ("output", "state", "plot"). Returns
    // an empty string on success, else a message for the user.
    juce::String add(const juce::File& target, const juce::String& what);

    // Adds every target of `targets` (file and what it is) that names a file.
    // `refuse` gives the reason a file may not be written (it is being read),
    // or an empty string. Returns the first message, or an empty string.
    struct Target
    {
        juce::File file;
        const char* what;
    };
    juce::String addAll(std::initializer_list<Target> targets,
                        const std::function<juce::String(const juce::File&)>& refuse);

    // The stream on the temporary file of a target given to add(); it can
    // be taken once.
    std::unique_ptr<juce::FileOutputStream> takeStream(const juce::File& target);

    // Gives every temporary file its real name. On failure the files are
    // removed again and the message says which one failed.
    juce::String commit();

    // Removes every temporary file.
    void discard();

    // Writes `data` to a stream from takeStream() and closes it; false when
    // any of it failed.
    static bool writeAll(std::unique_ptr<juce::FileOutputStream> stream, const void* data,
                         size_t size);

  private:
    struct Entry
    {
        juce::File target, temporary;
        std::unique_ptr<juce::FileOutputStream> stream;
    };
    std::vector<Entry> entries;

    JUCE_DECLARE_NON_COPYABLE(OutputFiles)
};

} // namespace lumiro
