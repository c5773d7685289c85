#include "app/MidiInbox.h"

#include <algorithm>
#include <cmath>

namespace
{
double nowSeconds() noexcept
{
    return juce::Time::getMillisecondCounterHiRes() * 0.001;
}
} // namespace

void MidiInbox::reset(double)
{
    fifo.reset();
    lastBlockSeconds = nowSeconds();
}

void MidiInbox::handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message)
{
    // Only short messages drive the station; system exclusive is let pass by.
    const int size = message.getRawDataSize();
    if (size < 1 || size > 3)
        return;

    const juce::SpinLock::ScopedLockType oneWriter(writers);
    const auto scope = fifo.write(1);
    if (scope.blockSize1 + scope.blockSize2 == 0)
        return;
    Event& event = events[(size_t)(scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)];
    event.seconds = nowSeconds();
    event.size = size;
    std::copy_n(message.getRawData(), size, event.bytes);
}

void MidiInbox::takeBlock(juce::MidiBuffer& out, int numSamples) noexcept
{
    const double now = nowSeconds();
    const double span = std::max(now - lastBlockSeconds, 1e-9);
    const double from = lastBlockSeconds;
    lastBlockSeconds = now;

    const int ready = fifo.getNumReady();
    const auto scope = fifo.read(ready);
    auto place = [&](int start, int count)
    {
        for (int i = start; i < start + count; ++i)
        {
            const Event& event = events[(size_t)i];
            const double share = std::clamp((event.seconds - from) / span, 0.0, 1.0);
            const int at = std::min(numSamples - 1, (int)std::floor(share * numSamples));
            out.addEvent(event.bytes, event.size, std::max(0, at));
        }
    };
    place(scope.startIndex1, scope.blockSize1);
    place(scope.startIndex2, scope.blockSize2);
}
