/*
 * Finds where a WAV file's samples begin by walking its chunks, then counts the whole frames
 * between there and the end of the file.
 */
#include "session/WavExtent.h"

#include <algorithm>
#include <cstring>

namespace lumiro
{
namespace
{
bool readTag(juce::InputStream& in, const char* tag)
{
    char got[4] = {};
    return in.read(got, 4) == 4 && std::memcmp(got, tag, 4) == 0;
}

// Where the data chunk's samples begin, or -1.
juce::int64 dataStart(juce::InputStream& in)
{
    // The failed comparison has consumed four bytes, hence the return to 0 before trying RIFF.
    const bool rf64 = readTag(in, "RF64");
    if (!rf64 && !(in.setPosition(0) && readTag(in, "RIFF")))
        return -1;
    in.skipNextBytes(4);
    if (!readTag(in, "WAVE"))
        return -1;
    while (!in.isExhausted())
    {
        char tag[4] = {};
        if (in.read(tag, 4) != 4)
            return -1;
        // Going through unsigned keeps sizes of 2 GB and more from turning negative.
        const auto size = (juce::int64)(juce::uint32)in.readInt();
        if (std::memcmp(tag, "data", 4) == 0)
            return in.getPosition();
        // Chunks are padded to an even length.
        in.setPosition(in.getPosition() + size + (size & 1));
    }
    return -1;
}
} // namespace

juce::int64 wavFramesOnDisk(const juce::File& file, int bytesPerFrame)
{
    juce::FileInputStream in(file);
    if (!in.openedOk() || bytesPerFrame <= 0)
        return -1;
    const auto start = dataStart(in);
    if (start < 0)
        return -1;
    // Integer division drops a frame that was cut in the middle.
    return std::max<juce::int64>(0, in.getTotalLength() - start) / bytesPerFrame;
}

} // namespace lumiro
