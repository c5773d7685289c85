/*
 * Turns MIDI events into presses on the audio thread and finishes the slower work on the message
 * thread. handleMidi picks up the newest published table and sends each event through handleEvent,
 * which records it, keeps it as a learn candidate or lets the matcher call press. Switch presses
 * the target declines are counted in pendingToggles, and dispatchPending collects these counts and
 * the candidate on each timer tick. Edits go through change, which alters the table under a lock
 * and publishes a copy, so the audio thread never waits for that lock.
 */
#include "footcontrol/FootControl.h"

#include <algorithm>

namespace lumiro
{
namespace
{
// Bit 24 lies above the three packed bytes, so a stored candidate is never 0, the value for
// "none", and unpack drops the flag.
constexpr std::uint32_t candidateFlag = 0x1000000u;

std::uint32_t pack(const std::uint8_t* b)
{
    return ((std::uint32_t)b[0] << 16) | ((std::uint32_t)b[1] << 8) | (std::uint32_t)b[2];
}

void unpack(std::uint32_t packed, std::uint8_t* b)
{
    b[0] = (std::uint8_t)(packed >> 16);
    b[1] = (std::uint8_t)(packed >> 8);
    b[2] = (std::uint8_t)packed;
}
} // namespace

FootControl::FootControl(FootControlTarget& t) : target(t), bindings(BindingTable::defaults())
{
    for (auto& n : pendingToggles)
        n.store(0);
    // Hands over the defaults at once, so pedals do not have to wait for a first edit.
    tableToAudio.publish(bindings);
    startTimer(10);
}

FootControl::~FootControl()
{
    // No tick may arrive while the members that dispatchPending uses are being destroyed.
    stopTimer();
}

template <typename Change> void FootControl::change(Change&& edit)
{
    {
        const juce::ScopedLock sl(bindingsLock);
        edit(bindings);
        // Published inside the lock so that tables go out in the order of the edits; otherwise two
        // threads could hand over the older one last.
        tableToAudio.publish(bindings);
    }
    // Called after the lock is released, so a slow listener does not hold up other threads that
    // want the table. It runs even when the edit changed nothing.
    notifyListeners();
}

void FootControl::notifyListeners()
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        sendSynchronousChangeMessage();
    else
        sendChangeMessage();
}

BindingTable FootControl::getTable() const
{
    const juce::ScopedLock sl(bindingsLock);
    return bindings;
}

bool FootControl::addBinding(FootFunction f, const MidiBinding& binding)
{
    bool added = false;
    change([&](BindingTable& table) { added = table.add(f, binding); });
    return added;
}

void FootControl::clearBindings(FootFunction f)
{
    change([f](BindingTable& table) { table.clear(f); });
}

void FootControl::setControllerBehaviour(FootFunction f, MidiBinding::CcMode mode, int threshold)
{
    change([=](BindingTable& table) { table.setControllerBehaviour(f, mode, threshold); });
}

void FootControl::resetToDefaults()
{
    change([](BindingTable& table) { table = BindingTable::defaults(); });
}

FootControl::LoadResult FootControl::loadBindings(const juce::ValueTree& tree)
{
    LoadResult result;
    // Parsed before change takes the lock, which then covers only the assignment.
    const auto loaded = BindingTable::fromTree(tree, result);
    change([&](BindingTable& table) { table = loaded; });
    return result;
}

// ---------------------------------------------------------------- learn

void FootControl::startLearning(FootFunction f)
{
    // Cleared before learning is switched on, so a leftover candidate cannot be bound to f.
    learnCandidate.store(0, std::memory_order_relaxed);
    learning.store((int)f, std::memory_order_release);
    notifyListeners();
}

void FootControl::cancelLearning()
{
    // Learning goes off before the candidate is dropped, so an event starting after this line
    // cannot leave a new one.
    learning.store(-1, std::memory_order_release);
    learnCandidate.store(0, std::memory_order_relaxed);
    notifyListeners();
}

std::optional<FootFunction> FootControl::getLearningFunction() const
{
    const int f = learning.load(std::memory_order_acquire);
    if (f < 0)
        return std::nullopt;
    return (FootFunction)f;
}

void FootControl::dispatchPending()
{
    const int f = learning.load(std::memory_order_acquire);
    // The exchange takes and clears the candidate in one step, so it is bound once.
    if (f >= 0)
        if (const auto packed = learnCandidate.exchange(0, std::memory_order_acq_rel); packed != 0)
        {
            // Ends learning before change notifies, so a listener that asks getLearningFunction
            // already gets nullopt.
            learning.store(-1, std::memory_order_release);
            std::uint8_t b[3];
            unpack(packed, b);
            // Three bytes are always available, because handleEvent pads a two-byte program change
            // with zero.
            const auto binding = bindingLearntFrom(b, 3);
            change(
                [&](BindingTable& table)
                {
                    if (binding)
                        table.assignOnly((FootFunction)f, *binding);
                });
        }

    // Two presses between ticks cancel out: the switch ends where two clicks
    // would leave it, without flicking it on and off.
    for (const auto& info : footFunctions())
        if (!isTransport(info.function))
            if (pendingToggles[(size_t)info.function].exchange(0, std::memory_order_acq_rel) % 2 !=
                0)
                target.toggleSwitch(info.function);
}

void FootControl::timerCallback()
{
    dispatchPending();
}

// Skips the matcher and the counters: the target is called directly, with no sample position.
void FootControl::trigger(FootFunction f)
{
    if (isTransport(f))
        target.clickTransport(f);
    else
        target.toggleSwitch(f);
}

// ---------------------------------------------------------------- audio thread

void FootControl::handleMidi(const juce::MidiBuffer& midi, int numSamples) noexcept
{
    // Fetched once per block, so all events of a block meet the same table.
    if (tableToAudio.fetch())
        matcher.setTable(tableToAudio.current());
    // Keeps offsets inside the block: with 512 samples, position 600 becomes 511. An empty block
    // gives 0.
    const int lastSample = std::max(0, numSamples - 1);
    for (const auto event : midi)
        handleEvent(event.data, event.numBytes, juce::jlimit(0, lastSample, event.samplePosition));
}

void FootControl::handleEvent(const std::uint8_t* data, int size, int sampleOffset) noexcept
{
    // System messages (clock, active sensing, SysEx) press nothing and would
    // only flood the status display.
    if (size < 1 || data[0] < 0x80 || data[0] >= 0xf0)
        return;

    const std::uint8_t b[3] = {data[0], size > 1 ? data[1] : (std::uint8_t)0,
                               size > 2 ? data[2] : (std::uint8_t)0};
    const auto packed = pack(b);
    const auto count =
        (std::uint64_t)(std::uint32_t)(lastEvent.load(std::memory_order_relaxed) >> 32) + 1;
    // Count and bytes share one atomic word, so a reader never pairs one event's count with
    // another's bytes. The relaxed load above is enough because only this thread writes it.
    lastEvent.store((count << 32) | packed, std::memory_order_release);

    // Events that are not learnable, such as a note-off, still go on to the matcher while
    // learning.
    if (learning.load(std::memory_order_acquire) >= 0 && isLearnable(b, size))
    {
        learnCandidate.store(candidateFlag | packed, std::memory_order_release);
        return;
    }

    matcher.match(b, size, [this, sampleOffset](FootFunction f) { press(f, sampleOffset); });
}

void FootControl::press(FootFunction f, int sampleOffset) noexcept
{
    // Only switches reach the counter; a transport press goes out at once because its sample
    // offset is valid for this block alone.
    if (isTransport(f))
        target.pressTransport(f, sampleOffset);
    else if (!target.pressSwitch(f))
        pendingToggles[(size_t)f].fetch_add(1, std::memory_order_acq_rel);
}

// ---------------------------------------------------------------- last event

FootControl::LastEvent FootControl::getLastEvent() const noexcept
{
    const auto v = lastEvent.load(std::memory_order_acquire);
    LastEvent e;
    e.count = (std::uint32_t)(v >> 32);
    unpack((std::uint32_t)v, e.bytes);
    return e;
}

juce::String FootControl::describeLastEvent() const
{
    const auto e = getLastEvent();
    if (e.count == 0)
        return {};
    return describeMidiMessage(e.bytes, 3);
}

} // namespace lumiro
