#include "app/MidiInbox.h"

#include <algorithm>
#include <cmath>

namespace lumiro
{
namespace
{
double nowSeconds() noexcept
{
    return juce::Time::getMillisecondCounterHiRes() * 0.001;
}
} // namespace

void MidiInbox::reset(double)
{
    // The inputs may go on sending meanwhile, so what waits is read away
    // rather than the ring being reset under them.
    Event stale;
    for (int i = 0; i < capacity && events.pop(stale); ++i)
    {
    }
    lastBlockSeconds = nowSeconds();
}

void MidiInbox::handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message)
{
    // Only short messages drive the station; system exclusive is let pass by.
    const int size = message.getRawDataSize();
    if (size < 1 || size > 3)
        return;

    Event event;
    event.seconds = nowSeconds();
    event.size = size;
    std::copy_n(message.getRawData(), size, event.bytes);
    events.push(event);
}

void MidiInbox::takeBlock(juce::MidiBuffer& out, int numSamples) noexcept
{
    const double now = nowSeconds();
    const double span = std::max(now - lastBlockSeconds, 1e-9);
    const double from = lastBlockSeconds;
    lastBlockSeconds = now;

    // At most one ring's worth, so inputs that keep sending cannot hold the
    // audio thread here.
    Event event;
    for (int i = 0; i < capacity && events.pop(event); ++i)
    {
        const double share = std::clamp((event.seconds - from) / span, 0.0, 1.0);
        const int at = std::min(numSamples - 1, (int)std::floor(share * numSamples));
        out.addEvent(event.bytes, event.size, std::max(0, at));
    }
}

} // namespace lumiro
