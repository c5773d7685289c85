// Pitch correction side by side with x42-autotune ("fat1", Debian's
// x42-plugins), the free LV2 pitch corrector, on the same mono signal in the
// same thread: the station with only its pitch correction on, against the
// plug-in hosted through lilv with its default settings. Both get 120 s of a
// speech-like voice at 48 kHz in blocks of 256 samples; the runs alternate,
// and each side's median CPU time over the pairs is reported.
//
//   lumiro_peer_bench [--pairs N] [--seconds S] [--write-input FILE.wav]
//
// Without the plug-in (or without lilv at build time) the station's side runs
// alone and the peer is skipped with a message.

#include "plugin/LumiroLooperProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#if LUMIRO_HAVE_LILV
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace lumiro
{
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
constexpr const char* peerUri = "http://gareus.org/oss/lv2/fat1";

double threadSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + 1.0e-9 * (double)ts.tv_nsec;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// A speaking voice, roughly: syllables of 120 to 300 ms with a falling pitch
// between about 95 and 240 Hz, vowel-like harmonics, noisy consonants and
// short pauses between phrases.
std::vector<float> speechLike(double seconds)
{
    const int length = (int)(seconds * sampleRate);
    std::vector<float> out((size_t)length, 0.0f);
    juce::Random random(19);
    const double twoPi = 6.283185307179586;
    double phase = 0.0;
    int i = 0;
    while (i < length)
    {
        const int syllable = (int)(sampleRate * (0.12 + 0.18 * random.nextDouble()));
        const int pause = random.nextInt(5) == 0 ? (int)(sampleRate * 0.25) : 0;
        const double startHz = 120.0 + 120.0 * random.nextDouble();
        const double endHz = startHz * (0.8 + 0.15 * random.nextDouble());
        const double vowel = random.nextDouble();
        const int consonant = syllable / 6;
        for (int k = 0; k < syllable && i < length; ++k, ++i)
        {
            const double t = (double)k / syllable;
            const double f0 = startHz + (endHz - startHz) * t;
            phase += f0 / sampleRate;
            phase -= std::floor(phase);
            double v = 0.0;
            for (int h = 1; h <= 10; ++h)
                v += std::pow(0.45 + 0.35 * vowel, h) * std::sin(twoPi * h * phase);
            const double envelope = std::sin(juce::MathConstants<double>::pi * t);
            double x = 0.35 * envelope * v;
            if (k < consonant)
                x = 0.08 * (random.nextDouble() - 0.5) + x * k / consonant;
            out[(size_t)i] = (float)x;
        }
        for (int k = 0; k < pause && i < length; ++k, ++i)
            out[(size_t)i] = 0.001f * (random.nextFloat() - 0.5f);
    }
    return out;
}

// The station with only its pitch correction switched on, driven as a host
// would drive it with a mono track.
double runStation(const std::vector<float>& input)
{
    auto processor = std::make_unique<LumiroLooperProcessor>();
    for (const auto& [id, value] : {std::pair{"dlOn", 0.0f}, std::pair{"atOn", 1.0f}})
    {
        auto* param = processor->apvts.getParameter(id);
        param->setValueNotifyingHost(param->convertTo0to1(value));
    }
    processor->setRateAndBufferSizeDetails(sampleRate, blockSize);
    processor->prepareToPlay(sampleRate, blockSize);

    std::vector<float> audio = input;
    juce::MidiBuffer midi;
    const double start = threadSeconds();
    for (size_t pos = 0; pos < audio.size(); pos += blockSize)
    {
        float* channel = audio.data() + pos;
        const int n = (int)std::min<size_t>(blockSize, audio.size() - pos);
        juce::AudioBuffer<float> block(&channel, 1, n);
        processor->processBlock(block, midi);
    }
    return threadSeconds() - start;
}

#if LUMIRO_HAVE_LILV
// The few URIDs the plug-in asks for, numbered in order of first request.
struct UridMap
{
    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& uris = static_cast<UridMap*>(handle)->uris;
        const auto found = std::find(uris.begin(), uris.end(), uri);
        if (found != uris.end())
            return (LV2_URID)(found - uris.begin() + 1);
        uris.emplace_back(uri);
        return (LV2_URID)uris.size();
    }

    std::vector<std::string> uris;
};

class Peer
{
  public:
    Peer() : world(lilv_world_new())
    {
        lilv_world_load_all(world);
        LilvNode* uri = lilv_new_uri(world, peerUri);
        plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
        lilv_node_free(uri);
    }

    ~Peer() { lilv_world_free(world); }

    bool available() const { return plugin != nullptr; }

    // Runs the plug-in over the input with every control at its default.
    // Returns the CPU seconds of the run() calls, or a negative number when the
    // plug-in cannot be set up.
    double run(const std::vector<float>& input)
    {
        UridMap urids;
        LV2_URID_Map map{&urids, &UridMap::map};
        LV2_Feature mapFeature{LV2_URID__map, &map};
        const LV2_Feature* features[] = {&mapFeature, nullptr};
        LilvInstance* instance = lilv_plugin_instantiate(plugin, sampleRate, features);
        if (instance == nullptr)
            return -1.0;

        const uint32_t ports = lilv_plugin_get_num_ports(plugin);
        std::vector<float> controls(ports, 0.0f), minimum(ports), maximum(ports);
        lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), controls.data());
        for (auto& c : controls)
            c = std::isnan(c) ? 0.0f : c;

        // An empty event sequence for the MIDI input.
        LV2_Atom_Sequence events{};
        events.atom.type = UridMap::map(&urids, LV2_ATOM__Sequence);
        std::vector<float> in(blockSize), out(blockSize);

        LilvNode* audioClass = lilv_new_uri(world, LV2_CORE__AudioPort);
        LilvNode* inputClass = lilv_new_uri(world, LV2_CORE__InputPort);
        LilvNode* atomClass = lilv_new_uri(world, LV2_ATOM__AtomPort);
        for (uint32_t p = 0; p < ports; ++p)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin, p);
            if (lilv_port_is_a(plugin, port, audioClass))
                lilv_instance_connect_port(
                    instance, p, lilv_port_is_a(plugin, port, inputClass) ? in.data() : out.data());
            else if (lilv_port_is_a(plugin, port, atomClass))
                lilv_instance_connect_port(instance, p, &events);
            else
                lilv_instance_connect_port(instance, p, &controls[p]);
        }
        lilv_node_free(audioClass);
        lilv_node_free(inputClass);
        lilv_node_free(atomClass);

        lilv_instance_activate(instance);
        double seconds = 0.0;
        for (size_t pos = 0; pos < input.size(); pos += blockSize)
        {
            const auto n = (uint32_t)std::min<size_t>(blockSize, input.size() - pos);
            std::copy_n(input.data() + pos, n, in.data());
            events.atom.size = sizeof(LV2_Atom_Sequence_Body);
            const double start = threadSeconds();
            lilv_instance_run(instance, n);
            seconds += threadSeconds() - start;
        }
        lilv_instance_deactivate(instance);
        lilv_instance_free(instance);
        return seconds;
    }

  private:
    LilvWorld* world;
    const LilvPlugin* plugin = nullptr;
};
#endif

bool writeWav(const std::vector<float>& audio, const juce::File& file)
{
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), sampleRate, 1, 24, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    const float* channel = audio.data();
    return writer->writeFromFloatArrays(&channel, 1, (int)audio.size());
}
} // namespace

} // namespace lumiro

int main(int argc, char** argv)
{
    using namespace lumiro;
    juce::ScopedJuceInitialiser_GUI juce;
    int pairs = 5;
    double seconds = 120.0;
    juce::String inputFile;
    for (int a = 1; a + 1 < argc; a += 2)
    {
        const juce::String option(argv[a]), value(argv[a + 1]);
        if (option == "--pairs")
            pairs = std::max(1, value.getIntValue());
        else if (option == "--seconds")
            seconds = std::max(1.0, value.getDoubleValue());
        else if (option == "--write-input")
            inputFile = value;
    }

    const auto input = speechLike(seconds);
    if (inputFile.isNotEmpty() && !writeWav(input, juce::File::getCurrentWorkingDirectory().getChildFile(inputFile)))
    {
        std::fprintf(stderr, "cannot write %s\n", inputFile.toRawUTF8());
        return 1;
    }

#if LUMIRO_HAVE_LILV
    Peer peer;
    const bool withPeer = peer.available();
    if (!withPeer)
        std::printf("x42-autotune (%s) is not installed (Debian: x42-plugins); "
                    "the peer is skipped.\n",
                    peerUri);
#else
    const bool withPeer = false;
    std::printf("Built without lilv (Debian: liblilv-dev); the peer is skipped.\n");
#endif

    std::vector<double> ours, theirs;
    for (int p = 0; p < pairs; ++p)
    {
        ours.push_back(runStation(input));
#if LUMIRO_HAVE_LILV
        if (withPeer)
        {
            const double t = peer.run(input);
            if (t < 0.0)
            {
                std::printf("x42-autotune could not be instantiated; the peer is skipped.\n");
                return 0;
            }
            theirs.push_back(t);
        }
#endif
    }

    std::printf("%.0f s of mono speech at 48 kHz, blocks of %d, median of %d runs (thread CPU):\n",
                seconds, blockSize, pairs);
    const double oursMedian = median(ours);
    std::printf("  Lumiro pitch correction  %7.3f s  %6.0fx real time\n", oursMedian,
                seconds / oursMedian);
    if (withPeer)
    {
        const double theirsMedian = median(theirs);
        std::printf("  x42-autotune (fat1)      %7.3f s  %6.0fx real time\n", theirsMedian,
                    seconds / theirsMedian);
        std::printf("  ratio (Lumiro / x42)     %7.3f\n", oursMedian / theirsMedian);
    }
    return 0;
}
