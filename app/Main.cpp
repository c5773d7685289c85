// lumiro-station: the station as a program of its own, in a window or
// headless (see AppOptions for the command line).

#include <atomic>
#include <csignal>
#include <iostream>

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/AppOptions.h"
#include "app/OscRemote.h"
#include "app/Station.h"
#include "app/StationWindow.h"
#include "app/UnfinishedGigDialog.h"

namespace lumiro
{
namespace
{
// SIGTERM (a service manager stopping the station) and SIGHUP (its terminal
// closed) end it as Quit does: the settings are saved on the way out.
std::atomic<int> stopSignal{0};

// Runs inside a signal handler, where little is allowed, so it does no more than an atomic store;
// timerCallback() does the rest on its next tick. A second signal before that tick replaces the
// first.
void noteStopSignal(int signal)
{
    stopSignal.store(signal);
}

void catchStopSignals()
{
    struct sigaction action = {};
    action.sa_handler = noteStopSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}
} // namespace

// initialise() builds the station first, then the window and the OSC remote, which are both given
// a reference to it. From then on a 10 ms timer on the message thread decides when to quit,
// whether by signal, by amount of audio, by deadline or after a screenshot. shutdown() takes
// things down in the opposite order.
class StationApplication : public juce::JUCEApplication, private juce::Timer
{
  public:
    const juce::String getApplicationName() override { return "Lumiro Station"; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise(const juce::String&) override
    {
        const auto error = AppOptions::parse(getCommandLineParameterArray(), options);
        if (error.isNotEmpty() || options.showHelp)
        {
            if (error.isNotEmpty())
                std::cerr << "lumiro-station: " << error << std::endl;
            else
                std::cout << AppOptions::usage();
            // Exit status 2 for a bad command line, 0 for the help. No station exists on this
            // path, which is why shutdown() checks for one.
            setApplicationReturnValue(error.isNotEmpty() ? 2 : 0);
            quit();
            return;
        }
        catchStopSignals();
        quitAfterSeconds = options.quitAfterSeconds;
        // The deadline runs from here, so the time taken to build and start the station counts
        // towards it.
        if (options.timeoutSeconds > 0.0)
            deadlineMs = juce::Time::getMillisecondCounterHiRes() + 1000.0 * options.timeoutSeconds;

        station = std::make_unique<Station>(options.station);
        if (!options.headless)
        {
            window = std::make_unique<StationWindow>(*station);
            window->getContent().getTabs().setCurrentTabIndex(options.firstTab);
            window->setVisible(true);
        }
        station->start();
        if (!options.headless)
            askAboutUnfinishedGig(*station);
        if (options.station.oscPort > 0)
            startOsc();
        startTimer(10);
    }

    void shutdown() override
    {
        // The timer and the OSC remote both use the station, so they end before it is saved and
        // destroyed.
        stopTimer();
        osc.reset();
        if (station != nullptr)
        {
            station->saveSettings();
            // Needs the station alive, hence before the resets below.
            if (options.exportDir != juce::File())
                exportLoop();
        }
        // The window refers to the station and must go first.
        window.reset();
        station.reset();
    }

    void systemRequestedQuit() override { quit(); }
    void anotherInstanceStarted(const juce::String&) override {}

  private:
    // A port that cannot be opened is not fatal: the error is shown as a message and the station
    // runs on without a remote.
    void startOsc()
    {
        osc = std::make_unique<OscRemote>(*station);
        const auto error = osc->listen(options.station.oscAddress, options.station.oscPort);
        if (error.isNotEmpty())
        {
            station->message(error, true);
            osc.reset();
        }
        else
            station->message("OSC remote control on " + options.station.oscAddress + ":" +
                                 juce::String(options.station.oscPort) + ".",
                             false);
    }

    void timerCallback() override
    {
        // exchange() takes the signal and clears it in one step, so it is acted on once and one
        // arriving in between is not lost.
        if (const int signal = stopSignal.exchange(0); signal != 0)
        {
            std::cerr << "lumiro-station: " << (signal == SIGTERM ? "SIGTERM" : "SIGHUP")
                      << ": saving the settings and quitting" << std::endl;
            quit();
            return;
        }
        auto& audio = station->getAudio();
        const auto& looper = station->getProcessor().looperPort();
        if (options.logStates)
        {
            // The sample count starts again when the device does.
            const auto samples = audio.getSamplesProcessed();
            if (samples < lastSamples)
                std::cout << "audio restarted" << std::endl;
            lastSamples = samples;

            const auto state = looper.getLoopState();
            const int layers = looper.getNumLayers();
            // The state shows a command as soon as it is posted; a pedal's
            // command may land a period later. The line waits until the loop's
            // length shows it carried out, so each line is one consistent moment.
            const bool carriedOut = layers == 0 || looper.getLoopLength() > 0;
            // Only a new state or layer count prints a line; a change of the loop's length alone
            // does not.
            if (carriedOut && (state != lastState || layers != lastLayers))
            {
                std::cout << "state " << loopStateName(state) << " layers " << layers << " loop "
                          << looper.getLoopLength() << " at " << audio.getSamplesProcessed()
                          << std::endl;
                lastState = state;
                lastLayers = layers;
            }
        }

        const bool waitsToQuit = quitAfterSeconds > 0.0 || deadlineMs > 0.0;
        // With no other quit condition the picture is taken on the 31st tick, about 0.3 s after
        // the timer started. The count advances only while a screenshot is pending.
        if (options.screenshotFile != juce::File() && !waitsToQuit && ++ticks > 30)
        {
            takeScreenshot();
            quit();
        }

        const double rate = audio.getSampleRate();
        // Measured in audio processed, not in time passed: 2 s at 48 kHz are reached at 96000
        // samples. Without the test for a rate, a stopped device would give a target of 0 and quit
        // at once. A device that never runs never gets here, which leaves the deadline to end the
        // program.
        const bool heardEnough =
            quitAfterSeconds > 0.0 && rate > 0.0 &&
            audio.getSamplesProcessed() >= (juce::int64)(quitAfterSeconds * rate);
        const bool timedOut =
            deadlineMs > 0.0 && juce::Time::getMillisecondCounterHiRes() >= deadlineMs;
        if (heardEnough || timedOut)
        {
            // Cleared so that a tick arriving before shutdown() does not ask to quit again.
            // waitsToQuit is false from then on, but takeScreenshot() has emptied the file name,
            // so no second picture follows.
            quitAfterSeconds = 0.0;
            deadlineMs = 0.0;
            if (options.screenshotFile != juce::File())
                takeScreenshot();
            quit();
        }
    }

    // Needs the window, which initialise() makes only when not headless.
    void takeScreenshot()
    {
        auto& content = window->getContent();
        content.getStrip().refresh();
        const auto image = content.createComponentSnapshot(content.getLocalBounds());
        const auto file = options.screenshotFile;
        // Emptied before the write, so a failed picture is not tried again on the next tick.
        options.screenshotFile = juce::File();
        // The output stream would otherwise append to an existing file.
        file.deleteFile();
        juce::FileOutputStream out(file);
        juce::PNGImageFormat png;
        if (!out.openedOk() || !png.writeImageToStream(image, out))
            std::cerr << "lumiro-station: cannot write " << file.getFullPathName() << std::endl;
    }

    // Called from shutdown(), so a failure is only reported; the exit status stays as it was.
    void exportLoop()
    {
        const auto error = station->exportLoop(options.exportDir, "loop");
        if (error.isNotEmpty())
            station->message(error, true);
    }

    // Members are destroyed from the last to the first, so the remote and the window go before the
    // station even without the resets in shutdown().
    AppOptions options;
    std::unique_ptr<Station> station;
    std::unique_ptr<StationWindow> window;
    std::unique_ptr<OscRemote> osc;
    double quitAfterSeconds = 0.0;
    double deadlineMs = 0.0;
    juce::int64 lastSamples = 0;
    int ticks = 0;
    // These match an empty looper, so the first state line appears at the first real change.
    LoopState lastState = LoopState::idle;
    int lastLayers = 0;
};

} // namespace lumiro

juce::JUCEApplicationBase* juce_CreateApplication()
{
    // JUCE takes ownership of the returned object and deletes it at exit.
    return new lumiro::StationApplication();
}
