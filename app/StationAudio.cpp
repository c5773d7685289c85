/*
 * Each device block goes through a fixed chain: input into a work buffer, MIDI from the inbox,
 * JACK and the test script, then the MIDI handler, the processor, the recorder, the click and the
 * copy to the outputs. audioDeviceAboutToStart sets up the buffers and counters that this chain
 * relies on, so the script and the recorder, which are plain members, must be in place before it
 * runs. Tempo, switches, peaks and the last MIDI message cross between threads as atomics. The
 * running sample count is the clock that places script events in a block.
 */
#include "app/StationAudio.h"

#include <algorithm>
#include <cmath>

namespace lumiro
{
namespace
{
constexpr int processChannels = 2;
constexpr int midiCapacityBytes = 16384; // a full inbox of three-byte messages
constexpr double clickSeconds = 0.03;
constexpr float clickGain = 0.3f;

// Packs a message into one word so that a single atomic can carry it whole: the first byte lowest,
// the size in the top byte. 90 3C 64 becomes 0x03643C90. Longer messages are cut to three bytes.
juce::uint32 packMidi(const juce::uint8* data, int size)
{
    juce::uint32 packed = 0;
    for (int i = 0; i < std::min(size, 3); ++i)
        packed |= (juce::uint32)data[i] << (8 * i);
    return packed | ((juce::uint32)std::min(size, 3) << 24);
}
} // namespace

void StationTempo::set(double newBpm, int newNumerator, int newDenominator)
{
    bpm.store(newBpm);
    numerator.store(newNumerator);
    denominator.store(newDenominator);
}

// The transport always counts as playing, and only tempo and time signature are filled in; no song
// position is given.
juce::Optional<juce::AudioPlayHead::PositionInfo> StationTempo::getPosition() const
{
    PositionInfo info;
    info.setBpm(bpm.load());
    info.setTimeSignature(TimeSignature{numerator.load(), denominator.load()});
    info.setIsPlaying(true);
    return info;
}

std::vector<ScriptedMidi> parseMidiScript(const juce::String& text, juce::String& error)
{
    std::vector<ScriptedMidi> events;
    int lineNumber = 0;
    for (auto line : juce::StringArray::fromLines(text))
    {
        ++lineNumber;
        line = line.upToFirstOccurrenceOf("#", false, false).trim();
        if (line.isEmpty())
            continue;

        auto tokens = juce::StringArray::fromTokens(line, " \t", {});
        tokens.removeEmptyStrings();
        ScriptedMidi event;
        event.seconds = tokens[0].getDoubleValue();
        event.size = tokens.size() - 1;
        // The size is checked before the loop below writes into the three-byte array. A minus sign
        // fails the character test, so times cannot be negative. "0.5 90 3C 64" gives 0.5 s and
        // size 3.
        bool ok = tokens[0].containsOnly("0123456789.") && event.size >= 2 && event.size <= 3;
        for (int i = 0; ok && i < event.size; ++i)
        {
            const auto& hex = tokens[i + 1];
            ok = hex.length() <= 2 && hex.containsOnly("0123456789abcdefABCDEF");
            event.bytes[i] = (juce::uint8)hex.getHexValue32();
        }
        if (!ok || (event.bytes[0] & 0x80) == 0)
        {
            error = "line " + juce::String(lineNumber) + ": expected SECONDS and 2 or 3 hex bytes";
            return {};
        }
        events.push_back(event);
    }
    // collectMidi walks the events with one index and stops at the first that is not due, so they
    // must be in time order. The stable sort keeps events of equal time in the order of the text.
    std::stable_sort(events.begin(), events.end(),
                     [](const auto& a, const auto& b) { return a.seconds < b.seconds; });
    return events;
}

StationAudio::StationAudio(LumiroLooperProcessor& p, StationTempo& t) : processor(p), tempo(t)
{
    processor.setPlayHead(&tempo);
}

void StationAudio::restoreAtStart(KeptLoop loop)
{
    std::lock_guard<std::mutex> lock(restoreLock);
    loopToRestore = std::move(loop);
}

// Sample positions are worked out from these events only when the device starts, and both lists
// share one index, so set the script while the audio is stopped.
void StationAudio::setScript(std::vector<ScriptedMidi> events)
{
    script = std::move(events);
}

StationAudio::LastMidi StationAudio::getLastMidi() const
{
    LastMidi last;
    // The count is read before the bytes: collectMidi stores them the other way round, so the
    // bytes seen here are at least as new as the count.
    last.count = midiCount.load();
    const auto packed = lastMidiBytes.load();
    const int size = (int)(packed >> 24);
    if (last.count > 0 && size >= 1)
    {
        const juce::uint8 bytes[3] = {(juce::uint8)packed, (juce::uint8)(packed >> 8),
                                      (juce::uint8)(packed >> 16)};
        last.message = juce::MidiMessage(bytes, size);
    }
    return last;
}

void StationAudio::audioDeviceAboutToStart(juce::AudioIODevice* device)
{
    const double rate = device->getCurrentSampleRate();
    // The callback steps through a block by this size, so it must be at least 1 or that loop would
    // not advance.
    const int blockSize = std::max(1, device->getCurrentBufferSizeSamples());

    processor.setPlayConfigDetails(processChannels, processChannels, rate, blockSize);
    processor.prepareToPlay(rate, blockSize);
    {
        std::lock_guard<std::mutex> lock(restoreLock);
        if (loopToRestore)
            processor.looperPort().restoreLoop(loopToRestore->layers, loopToRestore->length,
                                               loopToRestore->sampleRate, 0, LoopState::stopped);
        // The loop is handed over once; a later restart of the device does not put it back over
        // what was played since.
        loopToRestore.reset();
    }
    buffer.setSize(processChannels, blockSize);
    midi.ensureSize(midiCapacityBytes);
    inbox.reset(rate);
    jackMidi.clearPending();
    // JACK MIDI frames count in the JACK server's clock: only a JACK device's
    // blocks run inside its cycles.
    deviceIsJack = device->getTypeName() == "JACK";
    if (deviceIsJack)
        jackMidi.attach(device);

    // The script counts from the start of the stream.
    scriptSamples.clear();
    // At 48000 Hz an event at 0.5 s falls on sample 24000. This is redone at each start because
    // the rate may have changed.
    for (const auto& event : script)
        scriptSamples.push_back((juce::int64)std::llround(event.seconds * rate));
    scriptNext = 0;

    // The first sample is the first beat of a bar.
    beatPhase = 1.0;
    // With the phase at 1.0, the first step in addClick passes a beat and takes the index from -1
    // to 0, which is an accented beat.
    beatIndex = -1;
    clickSample = -1;
    samplesProcessed.store(0);
    sampleRate.store(rate);
    if (recorder != nullptr)
        recorder->deviceStarted(rate, blockSize);
}

void StationAudio::audioDeviceStopped()
{
    jackMidi.detach();
    if (recorder != nullptr)
        recorder->deviceStopped();
    processor.releaseResources();
    // A rate of 0 tells readers on other threads that no stream is running.
    sampleRate.store(0.0);
}

void StationAudio::audioDeviceError(const juce::String& message)
{
    if (onDeviceError)
        onDeviceError(message);
}

void StationAudio::audioDeviceIOCallbackWithContext(const float* const* inputs, int numInputs,
                                                    float* const* outputs, int numOutputs,
                                                    int numSamples,
                                                    const juce::AudioIODeviceCallbackContext&)
{
    // A device that hands over more than it announced is processed in pieces
    // of the announced size, so nothing is resized here.
    if (deviceIsJack)
        jackMidi.readCycle(numSamples);
    const int capacity = buffer.getNumSamples();
    // If 256 samples were announced and 1024 arrive, this makes four chunks at offsets 0, 256, 512
    // and 768. The JACK cycle is read once for the whole block, and each chunk takes its share by
    // offset.
    for (int offset = 0; offset < numSamples; offset += capacity)
        processChunk(inputs, numInputs, outputs, numOutputs, offset,
                     std::min(capacity, numSamples - offset));
}

void StationAudio::processChunk(const float* const* inputs, int numInputs, float* const* outputs,
                                int numOutputs, int offset, int numSamples)
{
    // This is a view of the work buffer, not a copy, so the click that addClick puts into the
    // buffer also appears in the block measured and sent out below.
    juce::AudioBuffer<float> block(buffer.getArrayOfWritePointers(), processChannels, numSamples);

    const bool hear = inputOn.load(std::memory_order_relaxed) && numInputs > 0;
    for (int ch = 0; ch < processChannels; ++ch)
    {
        // A single input feeds both channels. With INPUT off, or no channel behind the pointer,
        // the processor gets silence.
        const float* in = hear ? inputs[std::min(ch, numInputs - 1)] : nullptr;
        if (in != nullptr)
            block.copyFrom(ch, 0, in + offset, numSamples);
        else
            block.clear(ch, 0, numSamples);
    }
    // Measured now because processBlock overwrites the block in place.
    if (hear)
        notePeak(inputPeak, block.getMagnitude(0, numSamples));

    collectMidi(offset, numSamples);
    if (auto* handler = midiHandler.load(std::memory_order_acquire))
        handler->handleBlockMidi(midi, numSamples);

    // A recording that joins the running audio starts the effects afresh, as
    // its replay will.
    if (recorder != nullptr && recorder->beginsHere(processor.looperPort()) &&
        recorder->isJoining())
        processor.startStagesAfresh();
    processor.processBlock(block, midi);
    // Comes after processBlock, so the block holds its output and the reading belongs to this
    // block, and before the click, which therefore stays out of the recording.
    record(inputs, numInputs, offset, hear, block);

    if (clickOn.load(std::memory_order_relaxed))
        addClick(numSamples);
    else
        clickSample = -1;

    notePeak(outputPeak, block.getMagnitude(0, numSamples));
    // Outputs beyond the second repeat the second channel; a device with one output gets just the
    // first.
    for (int ch = 0; ch < numOutputs; ++ch)
        if (outputs[ch] != nullptr)
            juce::FloatVectorOperations::copy(
                outputs[ch] + offset, block.getReadPointer(std::min(ch, processChannels - 1)),
                numSamples);

    samplesProcessed.fetch_add(numSamples, std::memory_order_relaxed);
}

void StationAudio::record(const float* const* inputs, int numInputs, int offset, bool hear,
                          const juce::AudioBuffer<float>& block) noexcept
{
    if (recorder == nullptr)
        return;
    // The input as the processor takes it when INPUT is on, whether or not it
    // is: a performance is kept whole even where it was not heard.
    const float* in[processChannels] = {};
    // Channels without a device input stay null in the array given to the recorder.
    for (int ch = 0; ch < processChannels && numInputs > 0; ++ch)
        if (const float* channel = inputs[std::min(ch, numInputs - 1)])
            in[ch] = channel + offset;
    recorder->recordBlock(in, hear, block.getArrayOfReadPointers(), block.getNumSamples(),
                          processor.getLastBlockReading(), processor.looperPort());
}

void StationAudio::collectMidi(int offset, int numSamples)
{
    midi.clear();
    inbox.takeBlock(midi, numSamples);
    if (deviceIsJack)
        jackMidi.takeBlock(midi, offset, numSamples);

    const auto blockStart = samplesProcessed.load(std::memory_order_relaxed);
    // In a block of 256 that starts at sample 23808, an event at 24000 lands at offset 192.
    while (scriptNext < script.size() && scriptSamples[scriptNext] < blockStart + numSamples)
    {
        const auto& event = script[scriptNext];
        const auto at = std::max<juce::int64>(0, scriptSamples[scriptNext] - blockStart);
        midi.addEvent(event.bytes, event.size, (int)at);
        ++scriptNext;
    }

    for (const auto metadata : midi)
    {
        // Bytes first, then the count with release order, so a reader that sees the new count also
        // sees its bytes.
        lastMidiBytes.store(packMidi(metadata.data, metadata.numBytes), std::memory_order_relaxed);
        midiCount.fetch_add(1, std::memory_order_release);
    }
}

void StationAudio::addClick(int numSamples)
{
    const double rate = sampleRate.load(std::memory_order_relaxed);
    const int denominator = std::max(1, tempo.getDenominator());
    const int numerator = std::max(1, tempo.getNumerator());
    // The tempo counts quarter notes, and the click follows the signature's lower number. At 120
    // and 48000 Hz, 4/4 clicks every 24000 samples and 6/8 every 12000.
    const double beatsPerSample = tempo.getBpm() / 60.0 * (denominator / 4.0) / rate;
    const int clickLength = (int)(clickSeconds * rate);

    for (int i = 0; i < numSamples; ++i)
    {
        beatPhase += beatsPerSample;
        if (beatPhase >= 1.0)
        {
            // Keeping the fraction instead of setting zero stops rounding to whole samples from
            // adding up over many beats.
            beatPhase -= std::floor(beatPhase);
            ++beatIndex;
            clickAccent = beatIndex % numerator == 0;
            clickSample = 0;
        }
        if (clickSample < 0 || clickSample >= clickLength)
            continue;

        const double t = clickSample / rate;
        const double frequency = clickAccent ? 1500.0 : 1000.0;
        // Falls in a straight line from 1 towards 0 over the sound's length, so the click ends
        // without a jump.
        const float envelope = 1.0f - (float)clickSample / (float)clickLength;
        const float s = clickGain * envelope *
                        (float)std::sin(juce::MathConstants<double>::twoPi * frequency * t);
        for (int ch = 0; ch < processChannels; ++ch)
            buffer.addSample(ch, i, s);
        ++clickSample;
    }
}

void StationAudio::notePeak(std::atomic<float>& peak, float value)
{
    if (value > peak.load(std::memory_order_relaxed))
        peak.store(value, std::memory_order_relaxed);
}

} // namespace lumiro
