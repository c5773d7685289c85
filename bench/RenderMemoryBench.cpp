// lumiro-render as a whole process on a 10 s and a 10 min stereo file: the
// peak resident memory must not grow with the file's length, because the
// tool reads, processes and writes one block at a time.
//
// Each benchmark writes its input once (24-bit stereo WAV at 48 kHz, a sung
// line of harmonics), runs the tool on it as a child process and reads the
// child's own peak from wait4(). Counters:
//   peak_MB     peak resident memory of the lumiro-render process
//   input_MB    size of the input file, for scale
//   rtf         seconds of audio per second of wall time, file I/O included
//
//   lumiro_bench --benchmark_filter=Render --benchmark_counters_tabular=true
//
// Built only together with the tools (LUMIRO_BUILD_TOOLS=ON).

#ifdef LUMIRO_RENDER

#include <benchmark/benchmark.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

extern char** environ;

namespace lumiro
{
namespace
{
constexpr double sampleRate = 48000.0;

juce::File workFolder()
{
    static const juce::File folder = []
    {
        auto f = juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getChildFile("lumiro-render-bench");
        f.createDirectory();
        return f;
    }();
    return folder;
}

// A stereo line of harmonics, written in chunks so the benchmark itself
// stays small too.
juce::File inputOf(int seconds)
{
    const auto file = workFolder().getChildFile("in-" + juce::String(seconds) + "s.wav");
    if (file.existsAsFile())
        return file;
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), sampleRate, 2, 24, {}, 0));
    stream.release();
    juce::AudioBuffer<float> chunk(2, 48000);
    const juce::int64 total = (juce::int64)seconds * (juce::int64)sampleRate;
    for (juce::int64 start = 0; start < total; start += chunk.getNumSamples())
    {
        for (int s = 0; s < chunk.getNumSamples(); ++s)
        {
            const double t = (double)(start + s) / sampleRate;
            const double f0 = 220.0 * std::pow(2.0, std::floor(std::fmod(t, 4.0)) / 12.0);
            double v = 0.0;
            for (int k = 1; k <= 8; ++k)
                v += std::sin(2.0 * juce::MathConstants<double>::pi * k * f0 * t) / k;
            chunk.setSample(0, s, (float)(0.2 * v));
            chunk.setSample(1, s, (float)(0.18 * v));
        }
        writer->writeFromAudioSampleBuffer(chunk, 0, chunk.getNumSamples());
    }
    return file;
}

struct ChildRun
{
    int status = -1;
    double peakMB = 0.0;
};

ChildRun runQuietly(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    ChildRun run;
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ) == 0)
    {
        rusage usage{};
        if (wait4(pid, &run.status, 0, &usage) == pid)
            run.peakMB = (double)usage.ru_maxrss / 1024.0; // kilobytes on Linux
    }
    posix_spawn_file_actions_destroy(&files);
    return run;
}

void renderFile(benchmark::State& state, bool everyStage)
{
    const int seconds = (int)state.range(0);
    const auto input = inputOf(seconds);
    std::vector<std::string> args{
        LUMIRO_RENDER, input.getFullPathName().toStdString(),
        "-o",          workFolder().getChildFile("out.wav").getFullPathName().toStdString(),
        "--at",        "1",
        "rec",         "--at",
        "5",           "rec"};
    if (everyStage)
        for (const char* id : {"atOn", "vcOn", "octOn", "fzOn", "scOn"})
            args.insert(args.end(), {"--set", std::string(id) + "=on"});

    ChildRun run;
    double wall = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        run = runQuietly(args);
        wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0)
        state.SkipWithError("lumiro-render failed");
    state.counters["peak_MB"] = run.peakMB;
    state.counters["input_MB"] = (double)input.getSize() / (1024.0 * 1024.0);
    state.counters["rtf"] = wall > 0.0 ? seconds / wall : 0.0;
}

void RenderFileDelayAlone(benchmark::State& state)
{
    renderFile(state, false);
}
void RenderFileEveryStage(benchmark::State& state)
{
    renderFile(state, true);
}
} // namespace

BENCHMARK(RenderFileDelayAlone)->Arg(10)->Arg(600)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(RenderFileEveryStage)->Arg(10)->Arg(600)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace lumiro

#endif
