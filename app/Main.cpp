// lumiro-station: the station as a program of its own.
//
//   lumiro-station [--help] [--settings FILE] [--device-type JACK|ALSA]
//
// Options for scripted runs (the app's tests use them):
//   --input-on              hear the input from the start
//   --midi-script FILE      MIDI messages at fixed times from the stream's start
//   --quit-after SECONDS    quit once this much audio has been processed
//   --timeout SECONDS       quit after this much time, audio or not
//   --export DIR            on quitting, write the loop as WAV files into DIR
//   --screenshot FILE       write the window as a PNG and quit: once it is shown,
//                           or, with --quit-after or --timeout, just before quitting
//   --log-states            print every change of the loop's state, and every restart of
//                           the audio device, to stdout
//   --tab INDEX             show this tab first (0 the station, 1 every parameter)

#include <iostream>

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/Station.h"
#include "app/StationWindow.h"

class StationApplication : public juce::JUCEApplication, private juce::Timer
{
  public:
    const juce::String getApplicationName() override { return "Lumiro Station"; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise(const juce::String&) override
    {
        const auto args = getCommandLineParameterArray();
        if (args.contains("--help") || args.contains("-h"))
        {
            std::cout << "Usage: lumiro-station [--settings FILE] [--device-type JACK|ALSA]\n"
                         "The Lumiro Looper Station as a program of its own, played with MIDI "
                         "pedals or the keyboard.\nSee man lumiro-station for every option.\n";
            quit();
            return;
        }
        Station::Options options;
        if (!parse(args, options))
        {
            setApplicationReturnValue(2);
            quit();
            return;
        }

        station = std::make_unique<Station>(std::move(options));
        window = std::make_unique<StationWindow>(*station);
        window->getContent().getTabs().setCurrentTabIndex(firstTab);
        window->setVisible(true);
        station->start();
        startTimer(10);
    }

    void shutdown() override
    {
        stopTimer();
        if (station != nullptr)
        {
            station->saveSettings();
            if (exportDir != juce::File())
                exportLoop();
        }
        window.reset();
        station.reset();
    }

    void systemRequestedQuit() override { quit(); }
    void anotherInstanceStarted(const juce::String&) override {}

  private:
    bool parse(const juce::StringArray& args, Station::Options& options)
    {
        auto fileArg = [](const juce::String& arg)
        { return juce::File::getCurrentWorkingDirectory().getChildFile(arg); };

        for (int i = 0; i < args.size(); ++i)
        {
            const auto& a = args[i];
            const bool hasValue = i + 1 < args.size();
            if (a == "--settings" && hasValue)
                options.settingsFile = fileArg(args[++i]);
            else if (a == "--device-type" && hasValue)
                options.deviceType = args[++i];
            else if (a == "--input-on")
                options.forceInputOn = true;
            else if (a == "--midi-script" && hasValue)
            {
                const auto file = fileArg(args[++i]);
                juce::String error;
                options.script = parseMidiScript(file.loadFileAsString(), error);
                if (!file.existsAsFile() || error.isNotEmpty())
                    return fail(file.getFullPathName() + ": " +
                                (error.isNotEmpty() ? error : juce::String("cannot be read")));
            }
            else if (a == "--quit-after" && hasValue)
                quitAfterSeconds = args[++i].getDoubleValue();
            else if (a == "--timeout" && hasValue)
                deadlineMs =
                    juce::Time::getMillisecondCounterHiRes() + 1000.0 * args[++i].getDoubleValue();
            else if (a == "--export" && hasValue)
                exportDir = fileArg(args[++i]);
            else if (a == "--screenshot" && hasValue)
                screenshotFile = fileArg(args[++i]);
            else if (a == "--tab" && hasValue)
                firstTab = args[++i].getIntValue();
            else if (a == "--log-states")
                logStates = true;
            else
                return fail("unknown option " + a);
        }
        return true;
    }

    static bool fail(const juce::String& text)
    {
        std::cerr << "lumiro-station: " << text << std::endl;
        return false;
    }

    void timerCallback() override
    {
        auto& audio = station->getAudio();
        const auto& looper = station->getProcessor().looper;
        if (logStates)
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
        if (screenshotFile != juce::File() && !waitsToQuit && ++ticks > 30)
        {
            takeScreenshot();
            quit();
        }

        const double rate = audio.getSampleRate();
        const bool heardEnough =
            quitAfterSeconds > 0.0 && rate > 0.0 &&
            audio.getSamplesProcessed() >= (juce::int64)(quitAfterSeconds * rate);
        const bool timedOut =
            deadlineMs > 0.0 && juce::Time::getMillisecondCounterHiRes() >= deadlineMs;
        if (heardEnough || timedOut)
        {
            quitAfterSeconds = 0.0;
            deadlineMs = 0.0;
            if (screenshotFile != juce::File())
                takeScreenshot();
            quit();
        }
    }

    void takeScreenshot()
    {
        auto& content = window->getContent();
        content.getStrip().refresh();
        const auto image = content.createComponentSnapshot(content.getLocalBounds());
        screenshotFile.deleteFile();
        juce::FileOutputStream out(screenshotFile);
        juce::PNGImageFormat png;
        if (!out.openedOk() || !png.writeImageToStream(image, out))
            std::cerr << "lumiro-station: cannot write " << screenshotFile.getFullPathName()
                      << std::endl;
        screenshotFile = juce::File();
    }

    void exportLoop()
    {
        const auto error = station->exportLoop(exportDir, "loop");
        if (error.isNotEmpty())
            station->message(error, true);
    }

    std::unique_ptr<Station> station;
    std::unique_ptr<StationWindow> window;
    double quitAfterSeconds = 0.0;
    double deadlineMs = 0.0;
    juce::File exportDir, screenshotFile;
    bool logStates = false;
    juce::int64 lastSamples = 0;
    int ticks = 0;
    int firstTab = 0;
    LoopState lastState = LoopState::Idle;
    int lastLayers = 0;
};

juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new StationApplication();
}
