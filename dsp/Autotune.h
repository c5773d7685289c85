#pragma once

#include "dsp/Choices.h"
#include "dsp/PitchShifter.h"
#include "dsp/VectorPath.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace lumiro
{
// Pitch correction to a key and scale. Once per analysis window (46 ms) the
// pitch of channel 0 is found by autocorrelation and snapped to the nearest
// scale note; a per-sample glide moves the applied ratio towards that target
// and one pitch shifter per channel applies it, followed by a dry/wet mix.
class Autotune
{
  public:
    // Raw parameter values of one block, as the host parameters hold them;
    // the defaults are those of a fresh instance (the processor's build holds
    // them to its parameter table). The processor switches the stage: it
    // calls process() only while the effect is on.
    struct Parameters
    {
        float key = 0.0f;   // atKey, choice index
        float scale = 0.0f; // atScale, choice index
        float speed = 0.7f; // atSpeed
        float mix = 1.0f;   // atMix
    };

    // Inclusive range of autocorrelation lags searched, in samples.
    struct LagRange
    {
        int minLag = 0;
        int maxLag = 0;
    };

    // Number of lags correlated together in one pass over the window, and in
    // one wide pass (as many as the widest path keeps in registers).
    static constexpr int lagsPerPass = 32;
    static constexpr int widePassLags = 64;

    // Sample rates are held within these limits so that the analysis window
    // always has a few samples and a bounded size.
    static constexpr double minSampleRate = 100.0;
    static constexpr double maxSampleRate = 10000000.0;

    void prepare(double sampleRate, int numChannels);
    void updateParameters(const Parameters& p);
    void process(juce::AudioBuffer<float>& buffer);

    // Nearest note of the current key and scale to a fractional MIDI pitch;
    // a pitch halfway between two scale notes goes to the lower one.
    int snapToScale(float midiPitch) const;

    // Analysis window length for a sample rate: 46 ms, truncated.
    static int windowLength(double sampleRate);
    // Lags for fundamentals from about 80 Hz to 1000 Hz; empty when minLag > maxLag.
    static LagRange lagRange(double sampleRate, int windowLength);

    // Raw autocorrelation of one lag: the sum of window[i] * window[i + lag]
    // over i = 0 .. length - 1 - lag, accumulated in float in ascending i.
    static float correlateLag(const float* window, int length, int lag);
    // The same sums for lagsPerPass consecutive lags from firstLag, worked out
    // together in one pass; each lag's sum is bit-identical to correlateLag on
    // every path. Needs firstLag >= 0 and firstLag + lagsPerPass <= length.
    static void correlateLags(const float* window, int length, int firstLag, float* sums,
                              VectorPath path = widestVectorPath());
    // The same for widePassLags lags (firstLag + widePassLags <= length).
    static void correlateWidePass(const float* window, int length, int firstLag, float* sums,
                                  VectorPath path = widestVectorPath());
    // Adds the terms i = from .. to - 1 of the widePassLags lags from firstLag
    // to sums (one per lag), each lag's in ascending i as correlateLag adds
    // them; every lag must have them all (to + firstLag + widePassLags - 1 <=
    // length). Added in pieces, from 0 on, and then finished by
    // finishWidePass, the sums are those of correlateWidePass, bit for bit.
    static void accumulateWidePass(const float* window, int firstLag, int from, int to, float* sums,
                                   VectorPath path = widestVectorPath());
    static void finishWidePass(const float* window, int length, int firstLag, int from, float* sums,
                               VectorPath path = widestVectorPath());

    // What the search can be given, worked out beforehand: the sums of the
    // first `lags` lags from the range's first (a whole number of wide passes,
    // which the range must hold), and the window's energies in double, added
    // in ascending i: `head` over i < length - minLag, `tail` over i >= minLag.
    struct EarlyWork
    {
        const float* sums = nullptr;
        int lags = 0;
        double head = 0.0;
        double tail = 0.0;
        int widePasses = 0; // set by the search: the wide passes it did not skip
    };

    // The lag in range with the greatest positive sum, the smaller lag on a
    // tie; 0 when no lag has a positive sum.
    static int findBestLag(const float* window, int length, LagRange range,
                           VectorPath path = widestVectorPath(), EarlyWork* early = nullptr);

    // The first wide passes of the search are worked out while the window
    // fills, a block's new terms at a time, so that the block that completes
    // the window has little left to do. As many as the last searched window's
    // search did not skip (all of them up to 96 kHz), and only once the
    // window's samples so far are already loud enough to pass the level gate:
    // a window that stays too quiet to search costs nothing.
    static constexpr int earlyPasses = 16;

    // The instruction set of the lag search: the widest the processor has
    // unless told otherwise. All paths find the same lag.
    void useVectorPath(VectorPath wanted) { path = supportedVectorPath(wanted); }
    VectorPath getVectorPath() const { return path; }

    float getTargetRatio() const { return targetRatio; }
    float getCurrentRatio() const { return currentRatio; }
    int getAnalysisIndex() const { return analysisIndex; }
    const std::vector<float>& getAnalysisBuffer() const { return analysisBuffer; }
    const std::vector<PitchShifter>& getShifters() const { return shifters; }

    double sampleRate = 44100.0;
    int numChannels = 2;

  private:
    void analyseWindow();
    // Adds the terms whose samples have arrived to the early passes' sums.
    void advanceEarlyPasses();
    // Adds the squares of the samples that have arrived to the window's energies.
    void addEnergies(int filled);
    // True once the squares added so far already pass the level gate; they
    // only grow, so the whole window will pass it too.
    bool loudEnoughSoFar() const;
    void restartEarlyPasses();

    std::vector<float> analysisBuffer;
    int analysisIndex = 0;

    int key = 0;
    int scale = 0;
    float speed = 0.5f;
    float mix = 1.0f;

    float targetRatio = 1.0f;
    float currentRatio = 1.0f;

    std::vector<PitchShifter> shifters;
    VectorPath path = widestVectorPath();

    LagRange searchRange;
    int earlyPassCount = 0; // early passes the range holds
    int activeEarly = 0;    // early passes worked out for this window
    float earlySums[earlyPasses * widePassLags] = {};
    int earlyDone[earlyPasses] = {}; // terms added so far, per pass
    int energyDone = 0;              // samples whose squares are added
    float squares = 0.0f;            // for the level gate, in float
    double headEnergy = 0.0, tailEnergy = 0.0;
};

} // namespace lumiro
