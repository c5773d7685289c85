// The stand-alone station's pieces without a device: settings that survive and
// damaged ones that do not take the station down, presets, loop files in and
// out, the MIDI script of the test hook, and the page of every parameter.

#include <gtest/gtest.h>

#include <cmath>

#include "app/LoopFiles.h"
#include "app/ParameterPage.h"
#include "app/Station.h"
#include "app/StationSettings.h"
#include "support/AudioFiles.h"
#include "support/ProcessorRig.h"

namespace lumiro
{
namespace
{
// A folder of its own: ctest runs the tests of this file in parallel processes.
struct TempFolder
{
    juce::File dir = juce::File::getSpecialLocation(juce::File::tempDirectory)
                         .getChildFile("lumiro-station-test-" + juce::Uuid().toDashedString());
    TempFolder() { dir.createDirectory(); }
    // Objects go in reverse order of declaration, so a test declares its TempFolder first: a
    // Station made after it is gone before the folder and its files are deleted.
    ~TempFolder() { dir.deleteRecursively(); }
};

// Only the settings path is set; the other options keep their defaults. Two stations given the
// same path, one after the other, stand for a restart.
Station::Options optionsWith(const juce::File& settings)
{
    Station::Options o;
    o.settingsFile = settings;
    return o;
}

constexpr auto& setParam = processor_rig::setValue;
// Both work in the parameter's own units, not a 0 to 1 range: a delay time reads back as 777, a
// choice as its index.
constexpr auto& raw = processor_rig::rawValue;

// A stereo looper at 1 kHz (a minute is 60000 samples) with one layer of a
// known ramp recorded through the transport.
struct LoopRig
{
    Looper looper;
    // Built from looper, so it has to stay declared after it: members are initialised in the order
    // they are declared.
    LooperPort port{looper}; // as the station hands the loop files its looper
    static constexpr double rate = 1000.0;

    // Run faster than real time: a press waits for its memory, as in a render.
    LoopRig()
    {
        looper.setNonRealtime(true);
        looper.prepare(rate, 2);
    }

    // Feeds one block where sample i of channel c is start + 0.001 i + c. With start 0.5, sample
    // 37 of the right channel is 0.5 + 0.037 + 1 = 1.537, so a shifted sample, a swapped channel
    // or a mixed-up layer shows in the value. A press made just before takes effect at the start
    // of this block.
    void run(int samples, float start)
    {
        juce::AudioBuffer<float> block(2, samples);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < samples; ++i)
                block.setSample(c, i, start + 0.001f * (float)i + (float)c);
        looper.process(block);
    }

    // Commands take effect in the next block: one silent sample carries them out.
    void settle()
    {
        juce::AudioBuffer<float> block(2, 1);
        block.clear();
        looper.process(block);
    }
};

// Channel c holds the same sine scaled by c + 1, so it peaks near 0.25 on the left and 0.5 on the
// right. Returns the file so that a test can create and name it in one statement.
juce::File writeWav(const juce::File& file, int channels, int samples, double rate)
{
    juce::AudioBuffer<float> audio(channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            audio.setSample(c, i, 0.25f * std::sin(0.01f * (float)i) * (float)(c + 1));
    audio_files::writeWav(file, audio, rate);
    return file;
}

juce::AudioBuffer<float> readWav(const juce::File& file, double* rate = nullptr)
{
    auto wav = audio_files::read(file);
    // Without a valid rate the caller's value stays as it was, so a caller that starts from 0 can
    // tell that nothing was read.
    if (rate != nullptr && wav.rate > 0.0)
        *rate = wav.rate;
    // The audio is a member of a local, which a plain return would copy; the move hands its memory
    // over.
    return std::move(wav.audio);
}
} // namespace

TEST(StationSettings, ParametersTempoClickAndBindingsSurviveARestart)
{
    TempFolder temp;
    const auto file = temp.dir.getChildFile("settings.xml");
    {
        // The inner scope ends this station before the second one opens the same file.
        Station station(optionsWith(file));
        setParam(station.getProcessor(), "vcOn", 1.0f);
        setParam(station.getProcessor(), "dlTime", 777.0f);
        // 93.5 has an exact binary form, so the value read back can be compared with EXPECT_EQ.
        station.setTempo(93.5, 6, 8);
        station.setClickOn(true);
        // Cleared first, because the check below compares the whole list and any binding already
        // there would make it longer than one.
        station.getFootControl().clearBindings(FootFunction::undo);
        station.getFootControl().addBinding(FootFunction::undo, MidiBinding::note(62, 3));
        station.saveSettings();
    }
    Station again(optionsWith(file));
    EXPECT_EQ(raw(again.getProcessor(), "vcOn"), 1.0f);
    EXPECT_EQ(raw(again.getProcessor(), "dlTime"), 777.0f);
    EXPECT_EQ(again.getTempo().getBpm(), 93.5);
    EXPECT_EQ(again.getTempo().getNumerator(), 6);
    EXPECT_EQ(again.getTempo().getDenominator(), 8);
    EXPECT_TRUE(again.getAudio().isClickOn());
    EXPECT_EQ(again.getFootControl().getBindings(FootFunction::undo),
              std::vector<MidiBinding>{MidiBinding::note(62, 3)});
    // The input stays muted until the user turns it on.
    EXPECT_FALSE(again.getAudio().isInputOn());
}

TEST(StationSettings, ADamagedFileGivesDefaultsAMessageAndIsKept)
{
    // In turn: a tag that never ends, bytes that are not XML, sound XML with the wrong root, an
    // empty file, and two with crossed tags. Where a text carries a tempo it is 90, so a loader
    // that used part of it would show 90 instead of the default 120.
    const char* damaged[] = {
        "<LUMIRO_STATION tempo=\"90\"", "\x01\x02 not xml at all", "<SOMETHING_ELSE tempo=\"90\"/>",
        "",
        // Tags that do not pair up, which the framework's parser would take.
        "<LUMIRO_STATION tempo=\"90\"><AUDIO_DEVICE><DEVICESETUP/></BINDINGS></LUMIRO_STATION>",
        "<LUMIRO_STATION tempo=\"90\"><AUDIO_DEVICE></LUMIRO_STATION></AUDIO_DEVICE>"};
    for (const char* text : damaged)
    {
        // A new folder for each text, so the kept copy checked below can only come from this
        // round.
        TempFolder temp;
        const auto file = temp.dir.getChildFile("settings.xml");
        file.replaceWithText(text);

        StationSettings settings(file);
        const auto problem = settings.load();
        EXPECT_TRUE(problem.contains(file.getFullPathName())) << text;
        EXPECT_EQ(settings.getTempo(), 120.0);
        EXPECT_FALSE(settings.isInputOn());
        // An empty state means there are no saved parameters to restore.
        EXPECT_EQ(settings.getProcessorState().getSize(), 0u);
        EXPECT_EQ(temp.dir.getChildFile("settings.xml.damaged").loadFileAsString(),
                  juce::String(text));

        // The station starts with the processor's defaults.
        Station station(optionsWith(file));
        EXPECT_EQ(raw(station.getProcessor(), "dlOn"), 1.0f);
        EXPECT_EQ(raw(station.getProcessor(), "dlTime"), 350.0f);
    }
}

// Saved parameters with a stretch cut out of them restore as far as they go
// without a word; the station says so instead, keeps the file, and reads the
// rest of the settings.
TEST(StationSettings, DamagedParametersAreReportedAndStartAtTheirDefaults)
{
    TempFolder temp;
    const auto file = temp.dir.getChildFile("settings.xml");
    {
        Station station(optionsWith(file));
        setParam(station.getProcessor(), "dlTime", 500.0f);
        station.setTempo(90.0, 3, 4);
        station.saveSettings();
    }
    const auto whole = file.loadFileAsString();
    const auto state = juce::parseXML(whole)->getStringAttribute("processorState");
    // The longest cut starts at character 600 and takes 700, up to 1300, so the state must be
    // longer than that for every cut to fall inside it.
    ASSERT_GT(state.length(), 1500);
    for (const int cut : {700, 4, 1})
    {
        // Keeps characters 0 to 599 and goes on after the gap: a cut of 4 drops 600 to 603. Only
        // the attribute's value gets shorter, so the XML around it still parses. Each round starts
        // from the whole text, so the cuts do not add up.
        const auto damaged =
            whole.replace(state, state.substring(0, 600) + state.substring(600 + cut));
        file.replaceWithText(damaged);

        StationSettings settings(file);
        const auto problem = settings.load();
        EXPECT_TRUE(problem.contains("damaged parameters")) << cut << ": " << problem;
        // The folder is shared by all rounds, so from the second one on the new copy has to
        // replace the one kept before.
        EXPECT_EQ(temp.dir.getChildFile("settings.xml.damaged").loadFileAsString(), damaged);
        EXPECT_EQ(settings.getTempo(), 90.0);

        Station station(optionsWith(file));
        // 350 is the default; 500 would mean that part of the damaged state had been applied.
        EXPECT_EQ(raw(station.getProcessor(), "dlTime"), 350.0f);
        EXPECT_EQ(station.getTempo().getBpm(), 90.0);
    }
}

TEST(StationSettings, OutOfRangeValuesAreClamped)
{
    TempFolder temp;
    const auto file = temp.dir.getChildFile("settings.xml");
    // NaN compares false with every number, so a limit made of plain comparisons can let it
    // through; it has to end as the default tempo.
    file.replaceWithText("<LUMIRO_STATION tempo=\"nan\" numerator=\"99\" denominator=\"5\"/>");
    StationSettings settings(file);
    // Values out of range are corrected without a message, unlike a damaged file.
    EXPECT_TRUE(settings.load().isEmpty());
    EXPECT_EQ(settings.getTempo(), 120.0);
    EXPECT_EQ(settings.getNumerator(), 16);
    EXPECT_EQ(settings.getDenominator(), 4);
}

TEST(StationPresets, SaveThenLoadRestoresAllParametersAndForeignFilesChangeNothing)
{
    TempFolder temp;
    Station station(optionsWith(temp.dir.getChildFile("s.xml")));
    auto& p = station.getProcessor();
    setParam(p, "fzPreset", 4.0f);
    setParam(p, "scJog", -0.5f);
    const auto preset = temp.dir.getChildFile("mine.lumiro");
    ASSERT_TRUE(station.savePreset(preset).isEmpty());

    // Moved away from the saved values, so that only a working load can bring them back.
    setParam(p, "fzPreset", 0.0f);
    setParam(p, "scJog", 0.25f);
    ASSERT_TRUE(station.loadPreset(preset).isEmpty());
    EXPECT_EQ(raw(p, "fzPreset"), 4.0f);
    EXPECT_EQ(raw(p, "scJog"), -0.5f);

    const auto foreign = temp.dir.getChildFile("other.lumiro");
    // The first text is valid XML with a real parameter id, so only its root tag tells it from a
    // preset. Had it been applied, scJog would be 1 and not -0.5.
    for (const char* text : {"<OTHER><PARAM id=\"scJog\" value=\"1\"/></OTHER>", "garbage"})
    {
        foreign.replaceWithText(text);
        EXPECT_TRUE(station.loadPreset(foreign).contains("not a Lumiro preset"));
        EXPECT_EQ(raw(p, "scJog"), -0.5f);
    }
    EXPECT_TRUE(station.loadPreset(temp.dir.getChildFile("missing.lumiro")).isNotEmpty());
}

TEST(LoopFiles, ExportWritesTheMixAndEachLayer)
{
    TempFolder temp;
    LoopRig rig;
    rig.looper.recordPressed();
    rig.run(300, 0.0f);
    rig.looper.recordPressed(); // a 300-sample loop of the ramp
    // No block runs between this press and the one before, so both are carried out at the start of
    // the next block: the loop closes at 300 samples and the overdub starts at its first sample.
    rig.looper.recordPressed(); // overdub one pass of a second ramp
    rig.run(300, 0.5f);
    rig.looper.recordPressed();
    rig.settle();
    ASSERT_EQ(rig.looper.getNumLayers(), 2);

    juce::Array<juce::File> written;
    ASSERT_TRUE(LoopFiles::exportLoop(rig.port, temp.dir, "take", written).isEmpty());
    ASSERT_EQ(written.size(), 3);

    double rate = 0.0;
    const auto mix = readWav(temp.dir.getChildFile("take-mix.wav"), &rate);
    const auto first = readWav(temp.dir.getChildFile("take-layer-1.wav"));
    const auto second = readWav(temp.dir.getChildFile("take-layer-2.wav"));
    EXPECT_EQ(rate, LoopRig::rate);
    ASSERT_EQ(mix.getNumSamples(), 300);
    ASSERT_EQ(first.getNumChannels(), 2);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 300; i += 37)
        {
            // The same float arithmetic as in LoopRig::run(), so the layers can be compared
            // exactly; the mix is a sum and gets a rounding tolerance. At i = 37 on the right:
            // 1.037 + 1.537 = 2.574. Values above 1 also show that the files do not clip.
            const float a = 0.001f * (float)i + (float)c;
            const float b = 0.5f + 0.001f * (float)i + (float)c;
            EXPECT_EQ(first.getSample(c, i), a);
            EXPECT_EQ(second.getSample(c, i), b);
            EXPECT_FLOAT_EQ(mix.getSample(c, i), a + b);
        }
}

TEST(LoopFiles, ExportWithoutALoopSaysSo)
{
    TempFolder temp;
    LoopRig rig;
    juce::Array<juce::File> written;
    EXPECT_TRUE(LoopFiles::exportLoop(rig.port, temp.dir, "x", written).contains("no loop"));
    EXPECT_TRUE(written.isEmpty());
}

TEST(LoopFiles, ImportMakesTheFileTheOnlyLayerStopped)
{
    TempFolder temp;
    LoopRig rig;
    // Already at the looper's rate, so no conversion touches the samples and they can be compared
    // exactly below.
    const auto file = writeWav(temp.dir.getChildFile("in.wav"), 1, 2500, LoopRig::rate);
    ASSERT_TRUE(LoopFiles::importLoop(rig.port, file).isEmpty());
    rig.settle();
    EXPECT_EQ(rig.looper.getLoopState(), LoopState::stopped);
    EXPECT_EQ(rig.looper.getNumLayers(), 1);
    EXPECT_EQ(rig.looper.getLoopLength(), 2500);

    // REC plays it; a mono file is heard on both channels, sample for sample.
    rig.looper.recordPressed();
    juce::AudioBuffer<float> block(2, 100);
    // Silent input, so what comes out of the block is the loop alone.
    block.clear();
    rig.looper.process(block);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(block.getSample(c, i), 0.25f * std::sin(0.01f * (float)i));
}

TEST(LoopFiles, AnotherSampleRateIsConvertedToTheSameDuration)
{
    TempFolder temp;
    LoopRig rig;
    // 4000 samples at 2000 Hz last 2 s, which is 2000 samples at the looper's 1000 Hz.
    const auto file = writeWav(temp.dir.getChildFile("in.wav"), 2, 4000, 2000.0);
    ASSERT_TRUE(LoopFiles::importLoop(rig.port, file).isEmpty());
    rig.settle();
    EXPECT_EQ(rig.looper.getLoopLength(), 2000);
}

TEST(LoopFiles, BadImportsGiveAMessageAndChangeNothing)
{
    TempFolder temp;
    LoopRig rig;
    rig.looper.recordPressed();
    rig.run(400, 0.0f);
    rig.looper.recordPressed();
    rig.looper.stopPressed();
    rig.settle();
    ASSERT_EQ(rig.looper.getLoopLength(), 400);

    // One sample more than 60 s at 1 kHz, the smallest excess there is.
    const auto tooLong = writeWav(temp.dir.getChildFile("long.wav"), 2, 60001, LoopRig::rate);
    const auto notSound = temp.dir.getChildFile("text.wav");
    notSound.replaceWithText("RIFF but not really a wave file");
    const auto missing = temp.dir.getChildFile("missing.wav");
    // Nothing is wrong with this file, so its refusal further down can only come from the loop
    // playing.
    const auto justRight = writeWav(temp.dir.getChildFile("ok.wav"), 2, 100, LoopRig::rate);
    // Its header says 3 s; its data stops after 1 s.
    const auto cutShort = writeWav(temp.dir.getChildFile("cut.wav"), 2, 3000, LoopRig::rate);
    {
        juce::FileOutputStream out(cutShort);
        // Takes 2000 frames of 2 channels at 4 bytes, 16000 bytes, off the end and leaves 1000
        // frames, or 1 s. The position comes first because truncate() cuts at it; the scope closes
        // the file before it is imported.
        out.setPosition(cutShort.getSize() - 2000 * 2 * 4);
        out.truncate();
    }

    struct Case
    {
        juce::File file;
        const char* says;
    } cases[] = {{tooLong, "at most 60.0 s"},
                 {cutShort, "cut short: its header says 3.0 s, but it holds at most 1.0 s"},
                 {notSound, "could not be read"},
                 {missing, "could not be read"}};
    for (const auto& c : cases)
    {
        const auto error = LoopFiles::importLoop(rig.port, c.file);
        // Runs a block before the checks, so that an import queued in spite of its error would
        // show.
        rig.settle();
        EXPECT_TRUE(error.contains(c.says)) << error;
        EXPECT_EQ(rig.looper.getLoopLength(), 400);
        EXPECT_EQ(rig.looper.getLoopState(), LoopState::stopped);
    }

    // While the loop plays, an import is refused too.
    rig.looper.recordPressed();
    ASSERT_EQ(rig.looper.getLoopState(), LoopState::playing);
    EXPECT_TRUE(LoopFiles::importLoop(rig.port, justRight).contains("STOP"));
    rig.settle();
    EXPECT_EQ(rig.looper.getLoopLength(), 400);
}

TEST(MidiScript, ReadsTimesAndBytesAndRefusesBadLines)
{
    juce::String error;
    // The lines are out of order in time, and the events must come back sorted. The comment and
    // the empty line give no event, hex digits may be in either case, and C0 takes one data byte
    // where b0 takes two.
    const auto events = parseMidiScript("# pedal\n2.5 b0 50 7f\n1 C0 03\n\n", error);
    ASSERT_TRUE(error.isEmpty());
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].seconds, 1.0);
    EXPECT_EQ(events[0].size, 2);
    EXPECT_EQ(events[0].bytes[0], 0xC0);
    EXPECT_EQ(events[1].bytes[1], 0x50);

    // In turn: data bytes missing, a time that is no number, a first byte below 80 that is no
    // status, one byte too many, and a byte that is not hex.
    for (const char* bad : {"1.0 b0", "x 90 3c 7f", "1 3c 7f", "1 90 3c 7f 00", "1 90 zz 7f"})
    {
        error = {};
        EXPECT_TRUE(parseMidiScript(bad, error).empty()) << bad;
        EXPECT_TRUE(error.startsWith("line 1")) << bad;
    }
}

TEST(ParameterPage, ShowsEveryParameterByNameWithItsValueText)
{
    LumiroLooperProcessor processor;
    ParameterPage page(processor);
    const auto& rows = page.getRows();
    ASSERT_EQ(rows.size(), processor.getParameters().size());
    // A new parameter changes this count, and may move the fixed row numbers used below.
    ASSERT_EQ(rows.size(), 42u);

    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& row = *rows[i];
        auto* param = processor.getParameters()[(int)i];
        EXPECT_EQ(row.parameter, param);
        EXPECT_EQ(row.name->getText(), param->getName(64));
        EXPECT_TRUE(page.getLocalBounds().contains(row.control->getBounds()))
            << row.name->getText();
        EXPECT_TRUE(page.getLocalBounds().contains(row.name->getBounds()));
    }

    // A number shows the parameter's text and moves the parameter.
    auto& time = *rows[6];
    // Guards the row number: if the parameters are reordered, the test stops here and does not go
    // on to check another control.
    ASSERT_EQ(time.parameter->getParameterID(), "dlTime");
    auto* slider = dynamic_cast<juce::Slider*>(time.control.get());
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->getTextFromValue(slider->getValue()),
              time.parameter->getCurrentValueAsText());
    // Sent synchronously, so the parameter has moved by the time this returns; the test runs no
    // message loop that could deliver it later.
    slider->setValue(1200.0, juce::sendNotificationSync);
    EXPECT_EQ(raw(processor, "dlTime"), 1200.0f);

    // A choice lists the parameter's choices; a switch shows on/off.
    auto* preset = dynamic_cast<juce::ComboBox*>(rows[22]->control.get());
    ASSERT_NE(preset, nullptr);
    EXPECT_EQ(preset->getText(), "Telephone");
    auto* delay = dynamic_cast<juce::ToggleButton*>(rows[5]->control.get());
    ASSERT_NE(delay, nullptr);
    delay->setToggleState(false, juce::sendNotificationSync);
    EXPECT_EQ(raw(processor, "dlOn"), 0.0f);
    EXPECT_EQ(delay->getButtonText(), rows[5]->parameter->getCurrentValueAsText());
}

TEST(StationTap, TwoTapsSetTheTempoFromTheirGap)
{
    TempFolder temp;
    Station station(optionsWith(temp.dir.getChildFile("s.xml")));
    // The tempo is 60000 / gap: 500 ms gives 120 and 1600 ms gives 37.5. Gaps of 40 ms and less,
    // or 2000 ms and more, leave the tempo alone, while 100 ms counts but is held at 300.
    const struct
    {
        double gapMs;
        double expectedBpm; // 100 is the tempo before the taps
    } cases[] = {
        {500.0, 120.0}, {1600.0, 37.5},  {40.0, 100.0},  {2000.0, 100.0},
        {10.0, 100.0},  {5000.0, 100.0}, {100.0, 300.0}, // 600 bpm, held at the fastest
    };

    // The test passes the time to tap() itself, so long pauses cost no waiting. It runs on through
    // all cases because they share one station, which remembers the last tap.
    double nowMs = 0.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.gapMs);
        station.setTempo(100.0, 4, 4);
        nowMs += 100000.0; // a long pause: this tap starts a new count
        station.tap(nowMs);
        // A first tap has no gap to measure, so it leaves the tempo as it is.
        EXPECT_EQ(station.getTempo().getBpm(), 100.0);
        nowMs += c.gapMs;
        station.tap(nowMs);
        EXPECT_DOUBLE_EQ(station.getTempo().getBpm(), c.expectedBpm);
        EXPECT_EQ(station.getTempo().getNumerator(), 4);
    }
}

} // namespace lumiro
