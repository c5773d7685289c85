/*
 * Runs the looper processor as a standalone program: it opens the audio device and MIDI inputs,
 * restores and saves the settings, and passes presets, loops and gig recordings on to their
 * helpers. The constructor builds everything from the settings without touching a device; start()
 * then settles an unfinished recording, arms a new one, opens the device and starts a half-second
 * timer. That timer does the ongoing work: it notices a lost device and reopens it, follows JACK's
 * tempo and MIDI port, and watches for MIDI inputs that come and go. News for the user goes
 * through message(), while most requests return an error text that is empty on success.
 */
#include "app/Station.h"

#include <iostream>

#include "app/LoopFiles.h"
#include "plugin/SavedState.h"
#include "session/RecoverLoop.h"

namespace lumiro
{
namespace
{
constexpr int numChannels = 2;

std::unique_ptr<LumiroLooperProcessor> makeProcessor()
{
    // JUCE reads this type while an AudioProcessor is being constructed, so it is set just before
    // and put back to undefined right after, or later processors would take it too.
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Standalone);
    auto p = std::make_unique<LumiroLooperProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    return p;
}
} // namespace

Station::Station(Options o)
    : options(std::move(o)), settings(options.settingsFile), processor(makeProcessor()),
      audio(*processor, tempo), feetTarget(*processor)
{
    // Problems found while loading are collected here and told by start(), since onMessage cannot
    // be set on the object before the constructor is done.
    settingsProblem = settings.load();

    feet = std::make_unique<FootControl>(feetTarget);
    const auto loaded = feet->loadBindings(settings.getBindings());
    if (loaded.ignoredEntries > 0)
        settingsProblem << (settingsProblem.isEmpty() ? "" : " ") << loaded.ignoredEntries
                        << " MIDI binding(s) in the settings could not be used and were left out.";
    feetHandler = std::make_unique<FeetOnAudioThread>(*feet);
    audio.setMidiHandler(feetHandler.get());

    // Without a saved state the processor keeps the values it was constructed with.
    const auto state = settings.getProcessorState();
    if (state.getSize() > 0)
        processor->setStateInformation(state.getData(), (int)state.getSize());

    setTempo(settings.getTempo(), settings.getNumerator(), settings.getDenominator());
    audio.setClickOn(settings.isClickOn());
    audio.setInputOn(settings.isInputOn() || options.forceInputOn);
    audio.setScript(options.script);
    // The error may be raised off the message thread, and message() calls into the user interface,
    // so the text is copied and posted.
    audio.onDeviceError = [this](const juce::String& text)
    { juce::MessageManager::callAsync([this, text] { message("Audio device: " + text, true); }); };

    gig = std::make_unique<StationGig>(
        *processor, audio, options.settingsFile.getSiblingFile("recording-in-progress"),
        [this](const juce::String& text, bool isError) { message(text, isError); });
}

Station::~Station()
{
    // The timer goes first, as a tick during the shutdown could reopen the device. The callbacks
    // are detached and the device closed before the gig is destroyed and the MIDI handler cleared,
    // so that no audio block runs while they go.
    stopTimer();
    serverProbe.stop();
    devices.removeMidiInputDeviceCallback({}, &audio.getMidiInbox());
    devices.removeAudioCallback(&audio);
    devices.closeAudioDevice();
    gig.reset();
    audio.getJackMidi().close();
    audio.setMidiHandler(nullptr);
}

void Station::message(const juce::String& text, bool isError)
{
    std::cerr << "lumiro-station: " << text << std::endl;
    if (onMessage)
        onMessage(text, isError);
}

void Station::start()
{
    if (settingsProblem.isNotEmpty())
        message(settingsProblem, true);

    // Settled before a device is open, a restored loop only has to be handed over;
    // settleUnfinished() restarts the device when one is already running.
    settleUnfinishedFromOptions();
    // Armed before the device opens, the recording takes the stream from its
    // very first block.
    if (options.recordGigFolder != juce::File())
        if (auto error = startGigRecording(options.recordGigFolder); error.isNotEmpty())
            message(error, true);

    auto saved = settings.getAudioDeviceState();
    // True when at least one device option was given; otherwise the saved or default device is
    // used as initialise() opens it.
    const bool chosen = options.deviceType.isNotEmpty() || options.deviceName.isNotEmpty() ||
                        options.sampleRate > 0.0 || options.bufferSize > 0;
    if (options.deviceType.isNotEmpty())
    {
        devices.setCurrentAudioDeviceType(options.deviceType, false);
        // The saved state names a device type of its own, which initialise() would select in place
        // of the one asked for.
        saved.reset();
    }

    // The last argument lets JUCE fall back to a default device when the saved one cannot be
    // opened.
    auto error = devices.initialise(numChannels, numChannels, saved.get(), true);
    if (error.isEmpty() && chosen)
        error = openChosenDevice();
    // A failure does not end the start: the callback, the MIDI inputs and the timer are still set
    // up, so the station can pick up a device later.
    if (error.isNotEmpty())
        message("The audio device could not be opened: " + error + ". " + waitingHint(), true);
    else if (devices.getCurrentAudioDevice() == nullptr)
        message("No audio device is available. " + waitingHint(), true);

    devices.addAudioCallback(&audio);
    openMidiInputs();
    audioWasRunning = devices.getCurrentAudioDevice() != nullptr;
    if (!audioWasRunning)
    {
        // The type asked for, or saved: the framework falls back to another
        // type when the asked one has no device yet (a JACK server not started).
        auto type = options.deviceType;
        if (type.isEmpty() && saved != nullptr)
            type = saved->getStringAttribute("deviceType");
        waitForDevice(devices.getAudioDeviceSetup(), type);
    }
    followJackMidi(audioWasRunning);
    startTimer(500);

    if (!audio.isInputOn())
        message(juce::String("The input is muted so that a microphone near the speakers cannot "
                             "howl: ") +
                    (options.headless ? "start with --input-on to hear it through the station."
                                      : "press INPUT to hear it through the station."),
                false);
}

juce::String Station::openChosenDevice()
{
    // Starts from the setup initialise() arrived at and changes only what was asked for; a rate or
    // size of 0 means not asked. The returned errors carry no full stop, because start() adds one.
    auto setup = devices.getAudioDeviceSetup();
    if (options.deviceName.isNotEmpty())
    {
        auto* type = devices.getCurrentDeviceTypeObject();
        if (type == nullptr)
            return "no audio system";
        // JUCE requires a scan before the device names of a type may be read.
        type->scanForDevices();
        const auto outputs = type->getDeviceNames(false);
        const auto inputs = type->getDeviceNames(true);
        if (!outputs.contains(options.deviceName))
            return "there is no " + devices.getCurrentAudioDeviceType() + " device \"" +
                   options.deviceName + "\" (there are: " + outputs.joinIntoString(", ") + ")";
        setup.outputDeviceName = options.deviceName;
        // The name must exist among the outputs but may be missing among the inputs; an empty
        // input name then opens the device for output only.
        setup.inputDeviceName = inputs.contains(options.deviceName) ? options.deviceName : "";
        setup.useDefaultInputChannels = setup.useDefaultOutputChannels = true;
    }
    if (options.sampleRate > 0.0)
        setup.sampleRate = options.sampleRate;
    if (options.bufferSize > 0)
        setup.bufferSize = options.bufferSize;
    // The second argument marks the setup as chosen by the user, which makes createStateXml()
    // include it when the settings are saved.
    auto error = devices.setAudioDeviceSetup(setup, true);
    if (error.isNotEmpty())
        return error;

    // A device may run at another rate or size than asked for: say so.
    if (auto* device = devices.getCurrentAudioDevice())
    {
        // Only what was asked for is compared: with 64 samples asked and 128 running the user is
        // told, but a rate left open is not mentioned. It is a notice, not an error, so the result
        // is still empty.
        const double rate = device->getCurrentSampleRate();
        const int size = device->getCurrentBufferSizeSamples();
        if ((options.sampleRate > 0.0 && rate != options.sampleRate) ||
            (options.bufferSize > 0 && size != options.bufferSize))
            message("The device runs at " + juce::String(rate, 0) + " Hz with buffers of " +
                        juce::String(size) + " samples, not as asked.",
                    true);
    }
    return {};
}

void Station::openMidiInputs()
{
    // Every MIDI input drives the station; the bindings decide what counts.
    midiInputs = juce::MidiInput::getAvailableDevices();
    for (const auto& input : midiInputs)
        devices.setMidiInputDeviceEnabled(input.identifier, true);
    // An empty identifier stands for every enabled input, so one callback serves them all, and the
    // destructor removes it with the same empty identifier.
    devices.addMidiInputDeviceCallback({}, &audio.getMidiInbox());
}

void Station::timerCallback()
{
    auto* device = devices.getCurrentAudioDevice();
    bool running = device != nullptr && device->isPlaying();
    // Reacts to the change from running to stopped, not to the stopped state, so the message comes
    // once per loss. audioWasRunning is updated further down, after a possible reopening.
    if (audioWasRunning && !running)
    {
        message("The audio device stopped (unplugged, or its server went away). The loop and the "
                "settings are kept; the station starts again by itself when the device returns, "
                "or choose another under Station > Audio settings.",
                true);
        waitForDevice(devices.getAudioDeviceSetup(), devices.getCurrentAudioDeviceType());
    }
    if (running)
    {
        // A lostDeviceType that is not empty is the sign that the station is waiting. A running
        // device ends the wait, also when the user opened it by hand.
        lostDeviceType.clear();
        serverProbe.stop();
    }
    else if (lostDeviceType.isNotEmpty())
        running = reopenLostDevice();
    audioWasRunning = running;
    noticeFullTake();
    gig->tick(running ? device : nullptr);
    followJackTransport(running);
    followJackMidi(running);

    // Both lists are compared in full on each tick: what is only in the old one has gone, what is
    // only in the new one has arrived.
    const auto now = juce::MidiInput::getAvailableDevices();
    for (const auto& old : midiInputs)
        if (!now.contains(old))
            message("The MIDI input " + old.name +
                        " went away; its bindings stay and work again when it returns.",
                    true);
    for (const auto& input : now)
        if (!midiInputs.contains(input))
        {
            devices.setMidiInputDeviceEnabled(input.identifier, true);
            message("MIDI input " + input.name + " connected.", false);
        }
    midiInputs = now;
}

void Station::saveSettings()
{
    juce::MemoryBlock state;
    processor->getStateInformation(state);
    settings.setProcessorState(state);
    // JUCE gives a null pointer here when no setup was ever explicitly chosen.
    const auto deviceXml = devices.createStateXml();
    settings.setAudioDeviceState(deviceXml.get());
    // The app's own tempo is saved, not the shared one, which may be JACK's at this moment.
    settings.setTempo(ownTempo.getBpm());
    settings.setTimeSignature(ownTempo.getNumerator(), ownTempo.getDenominator());
    settings.setClickOn(audio.isClickOn());
    settings.setInputOn(audio.isInputOn());
    settings.setBindings(feet->saveBindings());
    if (!settings.save())
        message("The settings could not be written to " + settings.getFile().getFullPathName(),
                true);
}

juce::String Station::waitingHint() const
{
    return juce::String("The station opens it by itself once it is there") +
           (options.headless ? "." : ", or choose another under Station > Audio settings.");
}

void Station::waitForDevice(const juce::AudioDeviceManager::AudioDeviceSetup& setup,
                            const juce::String& type)
{
    // Two types are kept: the one to wait for and the one selected now. They differ when JUCE fell
    // back, for example waiting for JACK while ALSA is selected. The second lets
    // reopenLostDevice() notice a choice the user makes meanwhile. An empty type is replaced by
    // the current one, since an empty lostDeviceType would mean no wait.
    lostDevice = setup;
    lostDeviceType = type.isNotEmpty() ? type : devices.getCurrentAudioDeviceType();
    typeWhenLost = devices.getCurrentAudioDeviceType();
    ticksWithoutDevice = 0;
    if (lostDeviceType == "JACK")
        serverProbe.start();
}

bool Station::reopenLostDevice()
{
    // Every two seconds: opening a device that is not there can take a while.
    if (++ticksWithoutDevice % 4 != 0)
        return false;
    if (devices.getCurrentAudioDeviceType() != typeWhenLost)
    {
        lostDeviceType.clear(); // the user chose another kind of device meanwhile
        serverProbe.stop();
        return false;
    }
    // For JACK the probe is asked first, so no opening is attempted while it sees no server.
    if (lostDeviceType == "JACK" && !serverProbe.serverRuns())
        return false;
    if (typeWhenLost != lostDeviceType)
    {
        // The setup kept so far belongs to the type that was selected, so it is read anew after
        // the switch. typeWhenLost follows along, or the next attempt would take this switch for
        // the user's and stop waiting.
        devices.setCurrentAudioDeviceType(lostDeviceType, false);
        typeWhenLost = lostDeviceType;
        lostDevice = devices.getAudioDeviceSetup();
    }
    devices.closeAudioDevice();
    if (auto* type = devices.getCurrentDeviceTypeObject())
        type->scanForDevices();
    auto setup = lostDevice;
    // A device that never opened has no name yet: the type's default then.
    auto* type = devices.getCurrentDeviceTypeObject();
    if (setup.outputDeviceName.isEmpty() && type != nullptr)
    {
        const auto names = type->getDeviceNames(false);
        // The default index can be negative, hence the lower limit of 0. With no devices at all
        // the lookup gives an empty name, and the check below leaves the attempt for a later tick.
        setup.outputDeviceName = names[juce::jmax(0, type->getDefaultDeviceIndex(false))];
        const auto inputs = type->getDeviceNames(true);
        setup.inputDeviceName = inputs[juce::jmax(0, type->getDefaultDeviceIndex(true))];
        setup.useDefaultInputChannels = setup.useDefaultOutputChannels = true;
    }
    if (setup.outputDeviceName.isEmpty())
        return false;
    const auto error = devices.setAudioDeviceSetup(setup, true);
    auto* device = devices.getCurrentAudioDevice();
    // An empty error is not enough: the wait ends only when a device exists and is playing.
    // Otherwise lostDeviceType stays set and the next attempt follows four ticks later.
    if (error.isNotEmpty() || device == nullptr || !device->isPlaying())
        return false;
    lostDeviceType.clear();
    serverProbe.stop();
    message("The audio device is back (" + device->getName() +
                "): the station plays again, "
                "with the loop.",
            false);
    return true;
}

void Station::followJackTransport(bool audioRunning)
{
    auto* device = devices.getCurrentAudioDevice();
    const bool onJack = audioRunning && device != nullptr && device->getTypeName() == "JACK";
    // The transport is queried only while the audio runs on JACK; on other devices the result is
    // empty, the same as a transport without a tempo.
    const auto jack = onJack ? jackTransport.query() : std::nullopt;
    if (jack.has_value())
    {
        // Told when JACK takes over and when its bpm changes, since this runs on every tick.
        if (!tempoFromJack || jack->bpm != tempo.getBpm())
            message("Following JACK's transport: " + juce::String(jack->bpm, 1) + " bpm " +
                        juce::String(jack->numerator) + "/" + juce::String(jack->denominator),
                    false);
        tempo.set(jack->bpm, jack->numerator, jack->denominator);
    }
    else if (tempoFromJack)
    {
        // Back to the app's own tempo.
        tempo.set(ownTempo.getBpm(), ownTempo.getNumerator(), ownTempo.getDenominator());
        message("JACK's transport gives no tempo any more: back to the app's own.", false);
    }
    tempoFromJack = jack.has_value();
}

void Station::followJackMidi(bool audioRunning)
{
    auto& jackMidi = audio.getJackMidi();
    // Checked before anything else, so that a port of a vanished server is not taken for an open
    // one below.
    if (jackMidi.serverWentAway())
        jackMidi.close();

    auto* device = devices.getCurrentAudioDevice();
    const bool onJack = audioRunning && device != nullptr && device->getTypeName() == "JACK";
    if (!onJack)
    {
        // A port on the device's own client is left alone here; only one with a separate client is
        // closed.
        if (jackMidi.isOpen() && !jackMidi.isOnDeviceClient())
        {
            message("The JACK MIDI input is closed while the audio does not run on JACK.", false);
            jackMidi.close();
        }
        // Leaving JACK clears the flag, so the next stretch on it gets a fresh attempt.
        jackMidiTried = false;
        return;
    }
    // The port is on the device's client once the device runs; a client of
    // its own only where that cannot be, tried once per stretch on JACK.
    if (!jackMidi.isOpen() && !jackMidiTried)
    {
        jackMidiTried = true;
        // open() returns the port's name, so an empty result is the failure.
        if (jackMidi.open().isEmpty())
            message("The JACK MIDI input could not be opened; ALSA MIDI inputs still work.", true);
    }
    const auto port = jackMidi.getPortName();
    // The name is compared with the last one announced, so a port is told once and not on every
    // tick.
    if (port.isNotEmpty() && port != announcedJackPort)
        message("JACK MIDI input: connect a controller to " + port + ".", false);
    announcedJackPort = port;
}

void Station::setInputOn(bool on)
{
    // Setting the state it already has does nothing and gives no message.
    if (on == audio.isInputOn())
        return;
    audio.setInputOn(on);
    message(on ? "The input is on: it is heard, and looped, through the station."
               : "The input is muted.",
            false);
}

void Station::noticeFullTake()
{
    const auto& looper = processor->looperPort();
    const bool full = looper.isTakeFull();
    // The flag makes the message come once per full take; it clears as soon as the looper no
    // longer reports one. The length is samples divided by rate: 5760000 at 48000 Hz would read
    // 120 s.
    if (full && !takeFullSaid)
        message("The take reached the longest loop, " +
                    juce::String(looper.getMaxLoopLength() / looper.getSampleRate(), 0) +
                    " s: it records no further, and the next press plays it as a loop of that "
                    "length.",
                true);
    takeFullSaid = full;
}

void Station::setClickOn(bool on)
{
    audio.setClickOn(on);
}

void Station::setTempo(double bpm, int numerator, int denominator)
{
    // The app's tempo is kept within 30 to 300 bpm and stored even while JACK leads. The shared
    // tempo takes it only when JACK does not, and reads the bpm back from ownTempo so that it gets
    // the limited value: 400 becomes 300.
    ownTempo.set(juce::jlimit(30.0, 300.0, bpm), numerator, denominator);
    if (!tempoFromJack)
        tempo.set(ownTempo.getBpm(), numerator, denominator);
}

void Station::tap(double nowMs)
{
    // The gap is in milliseconds per beat: 500 gives 120 bpm. A gap of 100 would give 600, which
    // setTempo() limits to 300. A press that yields no gap leaves the tempo as it is.
    if (const auto gap = tapTempo.press(nowMs))
        setTempo(60000.0 / *gap, ownTempo.getNumerator(), ownTempo.getDenominator());
}

juce::String Station::savePreset(const juce::File& file)
{
    if (!saved_state::writePreset(processor->apvts, file))
        return "The preset could not be written to " + file.getFullPathName() + ".";
    return {};
}

juce::String Station::loadPreset(const juce::File& file)
{
    // Read as the processor reads a saved state, which is hardened against
    // damaged documents; parameters the preset lacks return to their defaults.
    if (!saved_state::readPreset(processor->apvts, file))
        return file.getFileName() + " is not a Lumiro preset; nothing was changed.";
    return {};
}

juce::String Station::exportLoop(const juce::File& folder, const juce::String& base)
{
    juce::Array<juce::File> written;
    // Success is announced here, while a failure is only returned for the caller to show.
    const auto error = LoopFiles::exportLoop(processor->looperPort(), folder, base, written);
    if (error.isEmpty())
        message("Loop exported: " + juce::String(written.size()) + " files in " +
                    folder.getFullPathName(),
                false);
    return error;
}

juce::String Station::importLoop(const juce::File& file)
{
    // Only one loaded loop is ever on its way: this one lands as the next.
    const auto number = processor->looperPort().getLoadsLanded() + 1;
    juce::AudioBuffer<float> loaded;
    const auto error = LoopFiles::importLoop(processor->looperPort(), file, &loaded);
    if (error.isEmpty())
    {
        message("Loop imported from " + file.getFileName() + ": press REC to play it.", false);
        gig->keepLoad(number, loaded);
    }
    return error;
}

juce::String Station::startGigRecording(const juce::File& folder)
{
    // The folder given wins, then the last one used, then the default. The choice is remembered
    // before the recording starts, so it holds for the next call even if this start fails.
    auto parent = folder != juce::File() ? folder : lastGigFolder;
    if (parent == juce::File())
        parent = StationGig::defaultFolder();
    lastGigFolder = parent;
    return gig->start(parent);
}

void Station::settleUnfinishedFromOptions()
{
    const auto folder = unfinishedSession();
    if (folder == juce::File())
        return;
    // The two options can be combined: the loop is restored first and the recording deleted
    // afterwards. With neither, nothing is settled here and the folder stays as it is.
    if (options.restoreLoop || options.discardUnfinished)
    {
        if (auto error = settleUnfinished(options.restoreLoop, !options.discardUnfinished);
            error.isNotEmpty())
            message(error, true);
        return;
    }
    if (options.headless)
        message("The station stopped without closing its gig recording in " +
                    folder.getFullPathName() +
                    ". Start with --restore-loop to play its loop again, or with "
                    "--discard-unfinished to delete that recording.",
                true);
}

juce::String Station::settleUnfinished(bool restoreLoop, bool keepRecording)
{
    const auto folder = unfinishedSession();
    if (folder == juce::File())
        return {};
    juce::String result;
    if (restoreLoop)
    {
        KeptLoop loop;
        juce::MemoryBlock parameters;
        juce::String problem;
        if (recoverLoop(folder, loop, parameters, problem))
        {
            // A recording without stored parameters leaves the current ones in place.
            if (parameters.getSize() > 0)
                processor->setStateInformation(parameters.getData(), (int)parameters.getSize());
            // Both values are taken for the message before the loop is moved away. A length of
            // 96000 at 48000 Hz reads 2.00 s.
            const int layers = (int)loop.layers.size();
            const double seconds = loop.length / loop.sampleRate;
            audio.restoreAtStart(std::move(loop));
            // The loop is taken up when a stream starts, so a device that is already open is
            // closed and started again. Without one, the next opening does it.
            if (devices.getCurrentAudioDevice() != nullptr)
            {
                devices.closeAudioDevice();
                devices.restartLastAudioDevice();
            }
            message("The loop is back: " + juce::String(layers) + " layer(s), " +
                        juce::String(seconds, 2) + " s, Stopped (REC plays it).",
                    false);
        }
        else
            result = "The loop could not be restored: " + problem + ".";
    }
    // Deleting comes after the restore, which reads the loop from this folder.
    if (!keepRecording)
        folder.deleteRecursively();
    else
        message("The unfinished recording stays in " + folder.getFullPathName() + ".", false);
    gig->forgetUnfinished();
    return result;
}

} // namespace lumiro
