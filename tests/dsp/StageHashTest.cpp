// Every mode of every effect stage, alone, held to the output it gave before
// its inner loops were restructured for speed: a hash of the bit patterns of
// three seconds rendered in blocks of changing sizes, with settings that
// change from block to block. The whole-chain golden render covers one
// setting per stage; these cover the delay modes, scratch patterns, filter
// presets, detector ranges, scales and carriers it leaves out, on one, two
// and three channels, so that a speed-up can never change a sample unseen.

#include <gtest/gtest.h>

#include "dsp/Autotune.h"
#include "dsp/DelayUnit.h"
#include "dsp/Filterz.h"
#include "dsp/Octaver.h"
#include "dsp/Scratcher.h"
#include "dsp/Vocoder.h"
#include "tests/golden/GoldenRender.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

namespace lumiro
{
namespace
{
// Renders each effect stage on its own for about three seconds and compares a 64-bit hash of the
// output with a recorded value. cases() joins a name, a stage factory and a channel layout with
// the hash stored under that name, and StageHash runs each case through render(). The input, block
// sizes and settings depend on nothing but fixed constants and the block number, which is what
// makes the hashes repeatable. Changing any of them, even the order of blockSizes, calls for new
// recorded values.
constexpr double rate = 48000.0;
// One pass through the seven sizes is 1311 samples. Settings are picked by block number, so other
// sizes would also move every parameter change to another point in the sound.
constexpr int blockSizes[] = {64, 1, 512, 17, 256, 333, 128};

// A stage kind, type-erased: prepare, set block b's parameters, process.
struct Runner
{
    // Takes the channel count the stage is prepared for, which may be lower than the count in the
    // buffers that process() later receives.
    std::function<void(int prepared)> prepare;
    std::function<void(int block)> update;
    std::function<void(juce::AudioBuffer<float>&)> process;
};

// The three functions hold the same stage through a shared_ptr, since std::function needs copyable
// callables. Copying a Runner therefore doesn't copy the stage: both copies would go on changing
// the same state.
template <typename Stage, typename Settings> Runner runnerFor(Settings settings)
{
    auto stage = std::make_shared<Stage>();
    // The stage is told the rate and the channels but no block size, so it has to take whatever
    // length comes next, from 1 to 512 samples.
    return {[stage](int prepared) { stage->prepare(rate, prepared); },
            [stage, settings](int block) { stage->updateParameters(settings(block)); },
            [stage](juce::AudioBuffer<float>& b) { stage->process(b); }};
}

// Prepares once, then fills, updates and processes block by block, hashing what process() leaves
// in the buffer. The runner must hold a fresh stage, as state left from an earlier render could
// change the result.
std::uint64_t render(Runner runner, int prepared, int bufferChannels)
{
    runner.prepare(prepared);
    golden::Hash hash;
    std::int64_t t = 0;
    std::uint32_t noise = 99u;
    int done = 0;
    // The length is counted in samples and tested before each block, so the last block is rendered
    // whole. 109 passes give 142899 samples and six more blocks reach 144082, past the 144000
    // asked for: b runs from 0 to 768.
    for (int b = 0; done < (int)(3.0 * rate); ++b)
    {
        juce::AudioBuffer<float> block(bufferChannels, blockSizes[b % (int)std::size(blockSizes)]);
        golden::fillInput(block, t, noise);
        // A stretch of digital silence, then a loud burst.
        if (b >= 300 && b < 340)
            block.clear();
        if (b >= 340 && b < 350)
            block.applyGain(6.0f);
        // Settings go in before the block they belong to; swapping this with process() would delay
        // every change by one block and alter the hash.
        runner.update(b);
        runner.process(block);
        hash.add(block);
        done += block.getNumSamples();
    }
    return hash.get();
}

// Settings that move: f(b) swings between two values every `every` blocks.
float swing(int b, int every, float a, float c)
{
    // Integer division numbers the stretches and their parity picks the value. With every = 150,
    // blocks 0 to 149 give a, 150 to 299 give c, and 300 starts again with a.
    return (b / every) % 2 == 0 ? a : c;
}

// The mode stays fixed for a whole render while time, mix, division and tempo move at different
// periods. A timeMs of 350 alternates with 105, and division steps through 0 to 6 in 420 blocks.
// Division and bpm are set even when sync is off.
DelayUnit::Parameters delaySettings(int b, float mode, float timeMs, bool sync)
{
    DelayUnit::Parameters p;
    p.mode = mode;
    p.time = swing(b, 150, timeMs, 0.3f * timeMs);
    p.feedback = 0.7f;
    p.mix = swing(b, 90, 0.5f, 0.8f);
    p.sync = sync ? 1.0f : 0.0f;
    p.division = (float)((b / 60) % 7);
    p.bpm = swing(b, 200, 97.0f, 140.0f);
    return p;
}

Scratcher::Parameters scratchSettings(int b, int mode, int pattern)
{
    Scratcher::Parameters p;
    p.mode = (float)mode;
    p.pattern = (float)pattern;
    p.jog = std::sin(0.05f * (float)b);
    p.fader = swing(b, 70, 0.7f, 1.0f);
    p.depth = swing(b, 110, 0.8f, 0.3f);
    p.dry = 0.3f;
    // Reaches 3 only at block 750, so a render much shorter than the present 769 blocks would no
    // longer cover that value.
    p.bars = (float)((b / 250) % 4);
    p.bpm = swing(b, 300, 120.0, 133.0);
    return p;
}

// Unequal periods make the settings meet in different pairs. Gate and sens go through -40 with
// 0.2, -40 with 0.9 from block 80, -60 with 0.9 from 120 and -60 with 0.2 from 160.
Octaver::Parameters octaverSettings(int b, int range)
{
    Octaver::Parameters p;
    p.range = (float)range;
    p.gate = swing(b, 120, -40.0f, -60.0f);
    p.sens = swing(b, 80, 0.2f, 0.9f);
    p.tone = swing(b, 100, 0.1f, 0.8f);
    p.dry = 0.7f;
    p.level = 0.9f;
    return p;
}

Filterz::Parameters filterzSettings(int b, int preset)
{
    Filterz::Parameters p;
    p.preset = (float)preset;
    p.motion = 0.9f;
    // Colour and drive change at 130 and 170 blocks, so all four pairs of their values have
    // occurred by block 260.
    p.colour = swing(b, 130, 0.2f, 0.7f);
    p.drive = swing(b, 170, 0.1f, 0.8f);
    p.mix = 0.75f;
    return p;
}

Autotune::Parameters autotuneSettings(int b, int scale)
{
    Autotune::Parameters p;
    p.scale = (float)scale;
    // Moves up one key every 90 blocks, which takes it from 0 to 8 within the 769 blocks of a
    // render.
    p.key = (float)((b / 90) % 12);
    p.speed = swing(b, 140, 0.9f, 0.2f);
    p.mix = 0.6f;
    return p;
}

Vocoder::Parameters vocoderSettings(int b, int carrier)
{
    Vocoder::Parameters p;
    p.carrier = (float)carrier;
    p.glide = swing(b, 110, 0.3f, 0.8f);
    p.breath = 0.5f;
    p.bright = swing(b, 150, 0.2f, 0.9f);
    p.dry = 0.2f;
    p.mix = 0.9f;
    return p;
}

struct Case
{
    std::string name;
    // A factory rather than a Runner, so that listing the cases builds no stage and each call
    // starts from a new one.
    std::function<Runner()> make;
    int prepared;
    int bufferChannels;
    std::uint64_t expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it, a failure would show the parameter as raw bytes.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name << " (" << c.prepared << " prepared, " << c.bufferChannels << " in the buffer)";
}

// Stage is named by the caller and Settings is deduced from the lambda, which is kept by value
// because it runs long after cases() has returned.
template <typename Stage, typename Settings> std::function<Runner()> make(Settings settings)
{
    return [settings] { return runnerFor<Stage>(settings); };
}

// Recorded from the stages before their loops were restructured.
const std::map<std::string, std::uint64_t>& recorded()
{
    // A function-local static is built on the first call, so the lookups in cases() don't depend
    // on the order in which file-level objects are initialised.
    static const std::map<std::string, std::uint64_t> hashes = {
        {"DelayDigital_2of2", 0x08e1e80b75131d18ull},
        {"DelayDigital_1of1", 0xba9fa2b7fb85e99dull},
        {"DelayDigital_2of3", 0xf7a0a720af4bdf88ull},
        {"DelayAnalog_2of2", 0x7bfca526f29c81a3ull},
        {"DelayAnalog_1of1", 0x6268a836be94c22bull},
        {"DelayAnalog_2of3", 0xe4768bdcf375b1d4ull},
        {"DelayTape_2of2", 0xd18841bc68dcf4bfull},
        {"DelayTape_1of1", 0x8cd47aa6326dfb45ull},
        {"DelayTape_2of3", 0xf773cfd328b757b3ull},
        {"DelayReverse_2of2", 0x760fb84914badd6cull},
        {"DelayReverse_1of1", 0xd3d5d185c68f0cd7ull},
        {"DelayReverse_2of3", 0x293dedd902a5819bull},
        {"DelayTapeShort_2of2", 0xefa100310bf7eca5ull},
        {"DelayTapeShort_1of1", 0x02637488336d9abcull},
        {"DelayTapeShort_2of3", 0xd27d2b761073fc1dull},
        {"DelaySynced_2of2", 0xd37d951f3245dbd8ull},
        {"DelaySynced_1of1", 0xe5e958261ee5d43bull},
        {"DelaySynced_2of3", 0xbf93cb1110d9fb0cull},
        {"ScratchPatternManual_2of2", 0x35d7769f9e1f8cf6ull},
        {"ScratchPatternManual_1of1", 0x72a7f8404d6b3460ull},
        {"ScratchPatternManual_2of3", 0xb6abb26039217e85ull},
        {"ScratchPatternBaby_2of2", 0xf5c622dd4cea01adull},
        {"ScratchPatternBaby_1of1", 0xe5db4026667c1eeeull},
        {"ScratchPatternBaby_2of3", 0x12da63f69717f430ull},
        {"ScratchPatternChirp_2of2", 0xd69dbbff6362dfb8ull},
        {"ScratchPatternChirp_1of1", 0xbeaa4d7a6d2cd50cull},
        {"ScratchPatternChirp_2of3", 0x903f06aeab1d9de5ull},
        {"ScratchPatternTransformer_2of2", 0x105552880e28231cull},
        {"ScratchPatternTransformer_1of1", 0x77d1fb2d8a855af3ull},
        {"ScratchPatternTransformer_2of3", 0x8067e3ccfb313702ull},
        {"ScratchPatternFlare_2of2", 0xf871422b61838209ull},
        {"ScratchPatternFlare_1of1", 0x2b2ced424805dcc0ull},
        {"ScratchPatternFlare_2of3", 0x0da0f9af975d7563ull},
        {"ScratchPatternScribble_2of2", 0x13461872ad7f4dc7ull},
        {"ScratchPatternScribble_1of1", 0x080154e9be5d0d97ull},
        {"ScratchPatternScribble_2of3", 0x9aea8400370cd8acull},
        {"ScratchPlayThrough_2of2", 0x57bdce9ba766bd88ull},
        {"ScratchPlayThrough_1of1", 0xfaa254c2b423332dull},
        {"ScratchPlayThrough_2of3", 0x470f9e1cb1895e9bull},
        {"ScratchLive_2of2", 0x105552880e28231cull},
        {"ScratchLive_1of1", 0x77d1fb2d8a855af3ull},
        {"ScratchLive_2of3", 0x8067e3ccfb313702ull},
        {"OctaverRange0_2of2", 0x0c4ddf5f1eb6992bull},
        {"OctaverRange0_1of1", 0xfe6ce924473676cfull},
        {"OctaverRange0_2of3", 0xe1b18086fb7fb006ull},
        {"OctaverRange1_2of2", 0xf7570c285aae1c93ull},
        {"OctaverRange1_1of1", 0x9d91ddc41b3daad8ull},
        {"OctaverRange1_2of3", 0x24d74ae79bf6695aull},
        {"OctaverRange2_2of2", 0x9f4aa28d1a977851ull},
        {"OctaverRange2_1of1", 0x73f27e360561f878ull},
        {"OctaverRange2_2of3", 0x53fd8ddb3b6ed76cull},
        {"FilterzPreset0_2of2", 0x822f1c1dad88c025ull},
        {"FilterzPreset0_1of1", 0xf43e1d9e053ae7b7ull},
        {"FilterzPreset0_2of3", 0x830243ac9081a96aull},
        {"FilterzPreset1_2of2", 0x71353b1aeaf770a3ull},
        {"FilterzPreset1_1of1", 0xaaa65f3dc8acd38bull},
        {"FilterzPreset1_2of3", 0xda962ab08d9c6939ull},
        {"FilterzPreset2_2of2", 0xa7622e7776d02a5eull},
        {"FilterzPreset2_1of1", 0xcfd8748513684ae3ull},
        {"FilterzPreset2_2of3", 0xc1e269e8cbc489a8ull},
        {"FilterzPreset3_2of2", 0xea8407c3977b3e1aull},
        {"FilterzPreset3_1of1", 0xa5ac045cdadd2ec2ull},
        {"FilterzPreset3_2of3", 0xd22dd210b6a873d5ull},
        {"FilterzPreset4_2of2", 0x2e626bf7baa12702ull},
        {"FilterzPreset4_1of1", 0x646761ef27b5ec75ull},
        {"FilterzPreset4_2of3", 0x381a0e23d5306744ull},
        {"FilterzPreset5_2of2", 0xc03473cfc0925bdfull},
        {"FilterzPreset5_1of1", 0x2caf9ca5876de9a6ull},
        {"FilterzPreset5_2of3", 0x60f389787e11f143ull},
        {"FilterzPreset6_2of2", 0xa045d80c702e6f77ull},
        {"FilterzPreset6_1of1", 0xf5aa6695b488a620ull},
        {"FilterzPreset6_2of3", 0xeeb883b2d66d8d3full},
        {"AutotuneScale0_2of2", 0x14d9415c7dcf988aull},
        {"AutotuneScale0_1of1", 0x40b182feee404696ull},
        {"AutotuneScale0_2of3", 0x0307d14af453bbeeull},
        {"AutotuneScale1_2of2", 0xb3f79bca4057c363ull},
        {"AutotuneScale1_1of1", 0x9f9b984c42393c09ull},
        {"AutotuneScale1_2of3", 0x89ca2c32f500f0a4ull},
        {"AutotuneScale2_2of2", 0x71f8cf1411251e00ull},
        {"AutotuneScale2_1of1", 0xa10fea090874647cull},
        {"AutotuneScale2_2of3", 0x922b1ea21e4f46faull},
        {"VocoderCarrier0_2of2", 0x5e25d8708f40ae06ull},
        {"VocoderCarrier0_1of1", 0x46396041992818aeull},
        {"VocoderCarrier0_2of3", 0x2eddf26a1da7e03eull},
        {"VocoderCarrier1_2of2", 0x307b6abb0a7737f3ull},
        {"VocoderCarrier1_1of1", 0x8bdac8475ca0c1b7ull},
        {"VocoderCarrier1_2of3", 0x6cbda3f09c9b496eull},
        {"VocoderCarrier2_2of2", 0x360f2368656691f5ull},
        {"VocoderCarrier2_1of1", 0x03513905f82bac6dull},
        {"VocoderCarrier2_2of3", 0x37005c90ea368ad5ull},
    };
    return hashes;
}

std::vector<Case> cases()
{
    std::vector<Case> list;
    const auto add = [&](std::string name, std::function<Runner()> runner)
    {
        // Stereo as a host plays it, mono, and a third channel left to pass through.
        for (const auto& [prepared, buffered] : {std::pair{2, 2}, {1, 1}, {2, 3}})
        {
            // This is both the key into recorded() and the test's name, for example DelayTape_2of3
            // for two prepared channels in a buffer of three. Renaming a case means renaming its
            // three entries too.
            const std::string full =
                name + "_" + std::to_string(prepared) + "of" + std::to_string(buffered);
            // A name with no entry gets 0 as its expected hash, so a newly added case fails and
            // prints its value instead of passing unnoticed.
            const auto found = recorded().find(full);
            list.push_back(
                {full, runner, prepared, buffered, found != recorded().end() ? found->second : 0});
        }
    };
    const char* delayModes[] = {"Digital", "Analog", "Tape", "Reverse"};
    // The index is the mode number handed to the stage, so the order of the names matters. It is
    // captured by value because the lambda runs after the loop has ended.
    for (int mode = 0; mode < 4; ++mode)
        add(std::string("Delay") + delayModes[mode],
            make<DelayUnit>([mode](int b)
                            { return delaySettings(b, (float)mode, 350.0f, false); }));
    // A wow swing deeper than the delay reads ahead of the write position.
    add("DelayTapeShort",
        make<DelayUnit>([](int b) { return delaySettings(b, 2.0f, 20.0f, false); }));
    // Differs from DelayAnalog only in having sync on, with the same mode 1 and 350 ms.
    add("DelaySynced", make<DelayUnit>([](int b) { return delaySettings(b, 1.0f, 350.0f, true); }));

    const char* patterns[] = {"Manual", "Baby", "Chirp", "Transformer", "Flare", "Scribble"};
    for (int pattern = 0; pattern < 6; ++pattern)
        add(std::string("ScratchPattern") + patterns[pattern],
            make<Scratcher>([pattern](int b) { return scratchSettings(b, 2, pattern); }));
    add("ScratchPlayThrough", make<Scratcher>([](int b) { return scratchSettings(b, 0, 1); }));
    // Mode 1 with pattern 3 has the same three recorded hashes as ScratchPatternTransformer, which
    // is mode 2 with that pattern. A change that separates the two modes under these settings
    // shows up in one set or the other.
    add("ScratchLive", make<Scratcher>([](int b) { return scratchSettings(b, 1, 3); }));

    for (int range = 0; range < 3; ++range)
        add("OctaverRange" + std::to_string(range),
            make<Octaver>([range](int b) { return octaverSettings(b, range); }));
    for (int preset = 0; preset < 7; ++preset)
        add("FilterzPreset" + std::to_string(preset),
            make<Filterz>([preset](int b) { return filterzSettings(b, preset); }));
    for (int scale = 0; scale < 3; ++scale)
        add("AutotuneScale" + std::to_string(scale),
            make<Autotune>([scale](int b) { return autotuneSettings(b, scale); }));
    for (int carrier = 0; carrier < 3; ++carrier)
        add("VocoderCarrier" + std::to_string(carrier),
            make<Vocoder>([carrier](int b) { return vocoderSettings(b, carrier); }));
    return list;
}

class StageHash : public ::testing::TestWithParam<Case>
{
};

TEST_P(StageHash, OutputIsTheRecordedOne)
{
    const Case& c = GetParam();
    const std::uint64_t got = render(c.make(), c.prepared, c.bufferChannels);
    char text[32];
    // Written as a C++ literal with all 16 digits, in the form the table in recorded() uses. It
    // takes 21 characters and the terminator, which fits the 32 bytes.
    std::snprintf(text, sizeof text, "0x%016llxull", (unsigned long long)got);
    EXPECT_EQ(got, c.expected) << c.name << ": " << text;
}

// GoogleTest accepts only unique names made of letters, digits and underscores here, which limits
// what cases() may put into a name.
INSTANTIATE_TEST_SUITE_P(EveryMode, StageHash, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });
} // namespace

} // namespace lumiro
