#include "PelloricDSP.h"
#include "ProductTraits.h"
#include "QuendleParams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace
{
using pelloric::PelloricDSP;

constexpr double rate48k = 48000.0;
constexpr int blockSize = 512;

// Up to two channels of audio; a mono buffer still owns a right vector so stray writes show.
struct Buffer
{
    std::vector<float> left, right;
    int channels;

    Buffer (int numChannels, int numSamples)
        : left ((size_t) numSamples, 0.0f), right ((size_t) numSamples, 0.0f), channels (numChannels)
    {
    }

    int size() const { return (int) left.size(); }
};

// Runs the whole buffer through in fixed-size blocks, as a host would.
void process (PelloricDSP& dsp, Buffer& buffer, float s, float h, float m)
{
    for (int start = 0; start < buffer.size(); start += blockSize)
    {
        float* views[2] = { buffer.left.data() + start, buffer.right.data() + start };
        const int n = std::min (blockSize, buffer.size() - start);
        dsp.processQuendle ({ views, buffer.channels, n }, s, h, m);
    }
}

void fillNoise (std::vector<float>& v, float rms, unsigned seed)
{
    std::mt19937 rng (seed);
    std::normal_distribution<float> noise (0.0f, rms);
    for (auto& x : v)
        x = noise (rng);
}

void fillUniform (std::vector<float>& v, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (auto& x : v)
        x = noise (rng);
}

double energy (const std::vector<float>& v, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) v[i] * v[i];
    return sum;
}

double rms (const std::vector<float>& v)
{
    return std::sqrt (energy (v, 0, v.size()) / (double) v.size());
}

// ---------------------------------------------------------------------------------------------
// Per-block quantities

struct BlockCase
{
    float knobs; // size, shape and mix all at this value
    float spread, fb, kLow, hpGain, modDepth, apEven, apMix, erSpacing, erOut;
    float span, spanR, dispGain, warpBase, outDrive;
    double lineRate, erRate;
    float w, dryGain, wetGain;
};

// Worked out by hand from the formulas.
const BlockCase blockCases[] = {
    { 0.0f, 0.5f, 0.46f, 0.075f, 0.87f, 0.0f, 0.04f, 0.0f, 0.0055f, 0.8f,
      7.0f, 8.33f, 0.16f, 0.0f, 1.08f, 0.0942477796, 0.1570796327, 0.52f, 0.6256f, 0.6136f },
    { 1.0f, 2.9f, 0.82f, 0.01f, 0.45f, 10.4f, 0.328f, 0.52f, 0.0465f, 0.68f,
      57.0f, 67.83f, 0.74f, 1.0f, 1.6f, 1.0995574288, 0.8482300165, 0.97f, 0.30159998f, 1.1446f },
    { 0.45f, 1.58f, 0.622f, 0.04575f, 0.681f, 0.99225f, 0.1696f, 0.234f, 0.02395f, 0.746f,
      29.5f, 35.105f, 0.421f, 0.2025f, 1.314f, 0.5466371217, 0.4680973054, 0.82186913f, 0.40825421f, 0.96980554f },
};

TEST (QuendleBlockParams, MatchHandComputedValues)
{
    constexpr float tol = 2e-6f;
    for (const auto& c : blockCases)
    {
        SCOPED_TRACE ("knobs at " + std::to_string (c.knobs));
        const auto p = pelloric::computeQuendleBlockParams (c.knobs, c.knobs, c.knobs, rate48k);
        EXPECT_NEAR (p.spread, c.spread, tol);
        EXPECT_NEAR (p.fb, c.fb, tol);
        EXPECT_NEAR (p.kLow, c.kLow, tol);
        EXPECT_NEAR (p.hpGain, c.hpGain, tol);
        EXPECT_NEAR (p.modDepth, c.modDepth, 1e-5f);
        EXPECT_NEAR (p.apEven, c.apEven, tol);
        EXPECT_NEAR (p.apMix, c.apMix, tol);
        EXPECT_NEAR (p.erSpacing, c.erSpacing, 1e-8f);
        EXPECT_NEAR (p.erOut, c.erOut, tol);
        EXPECT_NEAR (p.span, c.span, 1e-5f);
        EXPECT_NEAR (p.spanR, c.spanR, 1e-5f);
        EXPECT_NEAR (p.dispGain, c.dispGain, tol);
        EXPECT_NEAR (p.warpBase, c.warpBase, tol);
        EXPECT_NEAR (p.outDrive, c.outDrive, tol);
        EXPECT_NEAR (p.lineRate, c.lineRate, 1e-7);
        EXPECT_NEAR (p.erRate, c.erRate, 1e-7);
        EXPECT_FLOAT_EQ (p.w, c.w);
        EXPECT_FLOAT_EQ (p.dryGain, c.dryGain);
        EXPECT_FLOAT_EQ (p.wetGain, c.wetGain);
    }
}

TEST (QuendleBlockParams, WetWeightStaysInItsRange)
{
    // Below zero the square root is skipped; above one it saturates.
    const struct { float s, h, w; } cases[] = {
        { -1.0f, -1.0f, 0.52f },
        { 2.0f, 2.0f, 0.97f },
        { 1.0f, 0.0f, 0.79f }, // 0.52 + 0.45 * 0.6
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (pelloric::computeQuendleBlockParams (c.s, c.h, 0.0f, rate48k).w, c.w) << c.s << ", " << c.h;
}

TEST (QuendleBlockParams, LineFactorsAndSampleScales)
{
    // 1 + 0.055 sin(1.37 k) at full mix; no spread at all without mix.
    constexpr float fullMix[] = { 1.0f, 1.0538949f, 1.0214987f, 0.9546809f, 0.9604236f, 1.0295321f, 1.0513568f, 0.9909541f };
    const auto atZero = pelloric::computeQuendleBlockParams (0.5f, 0.5f, 0.0f, 44100.0);
    const auto atOne = pelloric::computeQuendleBlockParams (0.5f, 0.5f, 1.0f, 44100.0);
    for (size_t k = 0; k < 8; ++k)
    {
        EXPECT_EQ (atZero.gLine[k], 1.0f) << k;
        EXPECT_NEAR (atOne.gLine[k], fullMix[k], 1e-6f) << k;
    }
    EXPECT_FLOAT_EQ (atOne.spm, 44.1f);
    EXPECT_FLOAT_EQ (atOne.spmHistory, 44.1f);
    EXPECT_EQ (atOne.srf, 44100.0f);
}

// ---------------------------------------------------------------------------------------------
// Impulse response at s = h = m = 0, 48 kHz: D = 0.0055 s * 48000 = 264 samples, the spans are
// 7 and 8.33 ms, and the wobble moves no tap by more than 0.11 samples this early.

struct Arrival
{
    double delay; // samples, wobble included
    int sign;     // sign of the weight
};

constexpr Arrival tap1 { 264.0146, +1 };      // D + X from the left history
constexpr Arrival tap2 { 451.4225, +1 };      // 1.71 D - 0.7 X from the right history
constexpr Arrival tap3 { 747.1696, -1 };      // 2.83 D + 1.2 X from the left history
constexpr Arrival tap4 { 308.8629, +1 };      // 1.17 D - X from the right history
constexpr Arrival tap5 { 551.7844, -1 };      // 2.09 D + 0.8 X from the left history
constexpr Arrival tap6 { 873.7869, +1 };      // 3.31 D - 1.1 X from the right history
// The displaced taps read after the history has advanced, so they land one sample early.
constexpr Arrival displacedA { 335.1026, +1 }; // 48 * 7 ms + dm - 1, right history into the left output
constexpr Arrival displacedB { 398.7390, +1 }; // 48 * 8.33 ms - 0.83 dm - 1, left history into the right output
constexpr Arrival lateOnset { 890.4, +1 };     // line 0: 37.1 ms * 48 * 0.5
// Line 0 is the shortest line and the first early sums return through it at 264 + 890.4.
constexpr int impulseWindow = 891;

struct ImpulseCase
{
    const char* name;
    int preparedChannels;
    int bufferChannels;
    float impulseL, impulseR;
    std::vector<Arrival> expectedL, expectedR;
};

const ImpulseCase impulseCases[] = {
    { "stereo, left impulse", 2, 2, 1.0f, 0.0f, { tap1, tap3, lateOnset }, { displacedB, tap5, lateOnset } },
    { "stereo, right impulse", 2, 2, 0.0f, 1.0f, { displacedA, tap2, lateOnset }, { tap4, tap6, lateOnset } },
    // With one history line the right-side taps read the left input.
    { "one line, left impulse", 1, 2, 1.0f, 0.0f,
      { tap1, displacedA, tap2, tap3, lateOnset }, { tap4, displacedB, tap5, tap6, lateOnset } },
    { "one line, right impulse", 1, 2, 0.0f, 1.0f, { lateOnset }, { lateOnset } },
    { "mono buffer", 2, 1, 1.0f, 1.0f, { tap1, displacedA, tap2, tap3, lateOnset }, {} },
    { "mono buffer, one line", 1, 1, 1.0f, 1.0f, { tap1, displacedA, tap2, tap3, lateOnset }, {} },
};

// Linear interpolation puts a unit impulse at a fractional delay d on samples floor(d) and floor(d) + 1.
void expectArrivals (const std::vector<float>& out, const std::vector<Arrival>& arrivals, float impulse, float dryGain)
{
    std::set<int> expected;
    for (const auto& a : arrivals)
    {
        const int first = (int) std::floor (a.delay);
        for (int n : { first, first + 1 })
        {
            if (n >= impulseWindow)
                continue;
            expected.insert (n);
            EXPECT_EQ (out[(size_t) n] > 0.0f ? 1 : -1, a.sign) << "sample " << n;
        }
    }

    EXPECT_FLOAT_EQ (out[0], impulse * dryGain);
    for (int n = 1; n < impulseWindow; ++n)
        EXPECT_EQ (out[(size_t) n] != 0.0f, expected.count (n) == 1) << "sample " << n << " = " << out[(size_t) n];
}

TEST (QuendleImpulse, ArrivalsLandAtTheTapDelays)
{
    constexpr float dryGainAtZero = 0.6256f;
    for (const auto& c : impulseCases)
    {
        SCOPED_TRACE (c.name);
        PelloricDSP dsp;
        dsp.prepare (rate48k, c.preparedChannels);
        Buffer buffer (c.bufferChannels, impulseWindow);
        buffer.left[0] = c.impulseL;
        buffer.right[0] = c.impulseR;
        const auto rightBefore = buffer.right;
        process (dsp, buffer, 0.0f, 0.0f, 0.0f);

        {
            SCOPED_TRACE ("left");
            expectArrivals (buffer.left, c.expectedL, c.impulseL, dryGainAtZero);
        }
        if (c.bufferChannels == 2)
        {
            SCOPED_TRACE ("right");
            expectArrivals (buffer.right, c.expectedR, c.impulseR, dryGainAtZero);
        }
        else
        {
            EXPECT_EQ (buffer.right, rightBefore) << "a mono buffer's missing channel was written";
        }
    }
}

TEST (QuendleImpulse, FirstTapLevel)
{
    // At sample 264 the tap position is -0.0146, wrapped in single precision to the end of the
    // 312000-sample history where floats step by 1/32: it lands on the line end, so the tap reads
    // the whole impulse: tanh(1.08 * 0.8 * 0.56) * 0.6136. The next sample reads at 0.9854, a
    // weight of 0.0146: tanh(1.08 * 0.8 * 0.56 * 0.0146) * 0.6136.
    PelloricDSP dsp;
    dsp.prepare (rate48k, 2);
    Buffer buffer (2, 300);
    buffer.left[0] = 1.0f;
    process (dsp, buffer, 0.0f, 0.0f, 0.0f);
    EXPECT_NEAR (buffer.left[264], 0.275699f, 2e-5f);
    EXPECT_NEAR (buffer.left[265], 0.0043438f, 2e-5f);
}

TEST (QuendleImpulse, LateOnsetIsPlacedByLineZero)
{
    // At sample 890 only line 0 has anything to read: the impulse written at sample 0,
    // tanh((0.5 * -0.94 * 0.05 + 0.5 * 0.11) * 0.94) = 0.0296013, read at -890.4, which wraps
    // to a fraction of 0.599609 on the 17536-sample line. Filtered at kLow 0.075 and kBand 0.103
    // that gives y0 = 0.0156847; its pan at -0.94 sends sqrt(0.97) of it left and sqrt(0.03) right.
    PelloricDSP dsp;
    dsp.prepare (rate48k, 2);
    Buffer buffer (2, impulseWindow);
    buffer.left[0] = 1.0f;
    process (dsp, buffer, 0.0f, 0.0f, 0.0f);
    EXPECT_NEAR (buffer.left[890], 0.0029687f, 5e-7f);  // tanh(1.08 * 0.29 * 0.984886 * y0) * 0.6136
    EXPECT_NEAR (buffer.right[890], 0.00052209f, 5e-7f); // tanh(1.08 * 0.29 * 0.173205 * y0) * 0.6136
}

TEST (QuendleImpulse, LinesHoldTheInputAndTheMixedReturn)
{
    // A left impulse gives mid = side = 0.5, so line k first holds
    // tanh((0.5 * c_k * 0.05 + 0.5 * 0.11) * 0.94).
    constexpr float atStart[] = { 0.0296013f, 0.0685125f, 0.0408672f, 0.0563403f, 0.0724876f, 0.0359395f, 0.063599f, 0.0483722f };
    // At sample 890 only line 0 returns (y0 = 0.0156847) and the first Hadamard column spreads it
    // evenly: every line takes tanh(0.46 * 0.35355338 * y0 * 0.94).
    constexpr float firstReturn = 0.0023978f;
    constexpr size_t returnIndex = 890;

    PelloricDSP dsp;
    dsp.prepare (rate48k, 2);
    Buffer buffer (2, (int) returnIndex + 1);
    buffer.left[0] = 1.0f;
    process (dsp, buffer, 0.0f, 0.0f, 0.0f);

    for (size_t k = 0; k < 8; ++k)
    {
        EXPECT_NEAR (dsp.quendleLines[k][0], atStart[k], 1e-7f) << "line " << k;
        EXPECT_NEAR (dsp.quendleLines[k][returnIndex], firstReturn, 1e-7f) << "line " << k;
    }
}

// ---------------------------------------------------------------------------------------------
// Modulation phases

TEST (QuendlePhase, AdvancesAtTheCombinedRatesForOneSecond)
{
    // Line 0 turns at lineRate + erRate; line k at lineRate * (1 + 0.052 k), from k * 0.71.
    // Single-precision accumulation may drift by half an ulp per sample: up to 0.0115 rad near 2 pi.
    constexpr float drift = 0.012f;
    const struct { float mix; size_t line; float expected; } cases[] = {
        { 0.0f, 0, 0.2513274f },  // 2 pi * (0.015 + 0.025)
        { 0.0f, 7, 5.0985530f },  // 4.97 + 2 pi * 0.015 * 1.364
        { 1.0f, 0, 1.9477874f },  // 2 pi * (0.175 + 0.135)
        { 1.0f, 3, 3.4010884f },  // 2.13 + 2 pi * 0.175 * 1.156
        { 1.0f, 7, 0.1866107f },  // 4.97 + 2 pi * 0.175 * 1.364, wrapped once
    };
    for (const auto& c : cases)
    {
        PelloricDSP dsp;
        dsp.prepare (rate48k, 2);
        Buffer buffer (2, (int) rate48k);
        process (dsp, buffer, 0.5f, 0.5f, c.mix);
        EXPECT_NEAR (dsp.quendlePhase[c.line], c.expected, drift) << "mix " << c.mix << ", line " << c.line;
    }
}

// ---------------------------------------------------------------------------------------------
// Loop behaviour

TEST (QuendleLoop, LateFieldDecaysAfterInputStops)
{
    // Longest lines and strongest feedback: one second of noise, then six of silence.
    constexpr int seconds = 7;
    constexpr int sr = (int) rate48k;
    PelloricDSP dsp;
    dsp.prepare (rate48k, 2);
    Buffer buffer (2, seconds * sr);
    std::vector<float> burst ((size_t) sr);
    fillNoise (burst, 0.1f, 11);
    std::copy (burst.begin(), burst.end(), buffer.left.begin());
    fillNoise (burst, 0.1f, 12);
    std::copy (burst.begin(), burst.end(), buffer.right.begin());

    process (dsp, buffer, 1.0f, 1.0f, 1.0f);

    for (const auto* channel : { &buffer.left, &buffer.right })
    {
        const double firstTailSecond = energy (*channel, (size_t) sr, (size_t) 2 * sr);
        const double lastTailSecond = energy (*channel, (size_t) (seconds - 1) * sr, (size_t) seconds * sr);
        EXPECT_GT (firstTailSecond, 0.0);
        EXPECT_LT (lastTailSecond, firstTailSecond * 1e-3); // at least 30 dB down
    }
}

TEST (QuendleLoop, FullScaleNoiseStaysBounded)
{
    PelloricDSP dsp;
    dsp.prepare (rate48k, 2);
    Buffer buffer (2, 4800);
    for (unsigned round = 0; round < 30; ++round)
    {
        fillUniform (buffer.left, 2 * round + 1);
        fillUniform (buffer.right, 2 * round + 2);
        process (dsp, buffer, 1.0f, 1.0f, 1.0f);

        for (const auto* channel : { &buffer.left, &buffer.right })
            for (float x : *channel)
                ASSERT_LE (std::abs (x), 1.2f);
        for (const auto& line : dsp.quendleLines)
            for (float x : line)
                ASSERT_LT (std::abs (x), 1.0f) << "round " << round;
    }
}

// ---------------------------------------------------------------------------------------------
// Channel layouts

TEST (QuendleChannels, MonoBufferMatchesStereoWithEqualChannels)
{
    // A mono buffer is R = L: both histories get L and channel 0 comes out as a stereo buffer's left.
    constexpr int length = 24000;
    PelloricDSP mono, stereo;
    mono.prepare (rate48k, 2);
    stereo.prepare (rate48k, 2);

    Buffer monoBuffer (1, length), stereoBuffer (2, length);
    fillNoise (monoBuffer.left, 0.1f, 5);
    stereoBuffer.left = monoBuffer.left;
    stereoBuffer.right = monoBuffer.left;
    constexpr float untouched = 0.25f;
    std::fill (monoBuffer.right.begin(), monoBuffer.right.end(), untouched);

    process (mono, monoBuffer, 0.6f, 0.8f, 0.7f);
    process (stereo, stereoBuffer, 0.6f, 0.8f, 0.7f);

    EXPECT_EQ (monoBuffer.left, stereoBuffer.left);
    EXPECT_TRUE (std::all_of (monoBuffer.right.begin(), monoBuffer.right.end(), [] (float x) { return x == untouched; }));
    EXPECT_EQ (mono.delayLines[0], mono.delayLines[1]);
}

TEST (QuendleChannels, OneLineRecordsOnlyTheLeftInput)
{
    constexpr int length = 4800;
    PelloricDSP dsp;
    dsp.prepare (rate48k, 1);
    Buffer buffer (2, length);
    fillNoise (buffer.left, 0.1f, 7);
    fillNoise (buffer.right, 0.1f, 8);
    const auto inputL = buffer.left;

    process (dsp, buffer, 0.45f, 0.45f, 0.45f);

    ASSERT_EQ (dsp.delayLines.size(), 1u);
    EXPECT_TRUE (std::equal (inputL.begin(), inputL.end(), dsp.delayLines[0].begin()));
    EXPECT_EQ (dsp.writePos, length);
    for (const auto* channel : { &buffer.left, &buffer.right })
        EXPECT_TRUE (std::all_of (channel->begin(), channel->end(), [] (float x) { return std::isfinite (x) && std::abs (x) <= 1.2f; }));
}

// ---------------------------------------------------------------------------------------------
// Determinism and reset

TEST (QuendleState, FreshInstancesAgree)
{
    Buffer a (2, 24000), b (2, 24000);
    fillNoise (a.left, 0.1f, 21);
    fillNoise (a.right, 0.1f, 22);
    b.left = a.left;
    b.right = a.right;

    PelloricDSP first, second;
    first.prepare (rate48k, 2);
    second.prepare (rate48k, 2);
    process (first, a, 0.7f, 0.9f, 0.6f);
    process (second, b, 0.7f, 0.9f, 0.6f);

    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, b.right);
}

TEST (QuendleState, ResetMidSoundEmptiesEveryLineAndRestarts)
{
    Buffer input (2, 9600);
    fillNoise (input.left, 0.1f, 31);
    fillNoise (input.right, 0.1f, 32);

    PelloricDSP dsp;
    dsp.prepare (rate48k, 2);
    Buffer sound = input;
    process (dsp, sound, 0.8f, 0.9f, 0.8f);

    dsp.reset();
    for (const auto& line : dsp.delayLines)
        EXPECT_TRUE (std::all_of (line.begin(), line.end(), [] (float x) { return x == 0.0f; }));
    for (const auto& line : dsp.quendleLines)
        EXPECT_TRUE (std::all_of (line.begin(), line.end(), [] (float x) { return x == 0.0f; }));

    // After the reset the engine behaves exactly like a fresh one.
    PelloricDSP fresh;
    fresh.prepare (rate48k, 2);
    Buffer afterReset = input, fromFresh = input;
    process (dsp, afterReset, 0.8f, 0.9f, 0.8f);
    process (fresh, fromFresh, 0.8f, 0.9f, 0.8f);
    EXPECT_EQ (afterReset.left, fromFresh.left);
    EXPECT_EQ (afterReset.right, fromFresh.right);
}

// ---------------------------------------------------------------------------------------------
// Guards

TEST (QuendleGuards, LeaveBlockAndStateUntouched)
{
    const struct { const char* name; double rate; bool prepared; int channels; int samples; } cases[] = {
        { "never prepared", rate48k, false, 2, 64 },
        { "sample rate 0", 0.0, true, 2, 64 },
        { "history too short", 1.0, true, 2, 64 }, // 7 samples of history
        { "no samples", rate48k, true, 2, 0 },
        { "no channels", rate48k, true, 0, 64 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PelloricDSP dsp;
        if (c.prepared)
            dsp.prepare (c.rate, 2);
        const auto phasesBefore = dsp.quendlePhase;

        Buffer buffer (2, 64);
        fillNoise (buffer.left, 0.5f, 41);
        fillNoise (buffer.right, 0.5f, 42);
        const auto left = buffer.left;
        const auto right = buffer.right;

        float* channels[2] = { buffer.left.data(), buffer.right.data() };
        dsp.processQuendle ({ channels, c.channels, c.samples }, 0.5f, 0.5f, 0.5f);

        EXPECT_EQ (buffer.left, left);
        EXPECT_EQ (buffer.right, right);
        EXPECT_EQ (dsp.writePos, 0);
        EXPECT_EQ (dsp.quendlePhase, phasesBefore);
    }
}

TEST (QuendleGuards, TinySampleRateStillRunsBounded)
{
    // 8 Hz: 52 samples of history, lines of 19 to 29 samples, and every line delay below the
    // lower bound of 6 samples.
    PelloricDSP dsp;
    dsp.prepare (8.0, 2);
    Buffer buffer (2, 4096);
    fillUniform (buffer.left, 61);
    fillUniform (buffer.right, 62);
    process (dsp, buffer, 1.0f, 1.0f, 1.0f);
    for (const auto* channel : { &buffer.left, &buffer.right })
        EXPECT_TRUE (std::all_of (channel->begin(), channel->end(), [] (float x) { return std::isfinite (x) && std::abs (x) <= 1.2f; }));
}

// ---------------------------------------------------------------------------------------------
// Factory presets

TEST (QuendlePresets, NoiseComesOutFiniteLevelledAndAudible)
{
    constexpr float inputRms = 0.1f;          // -20 dBFS
    constexpr double maxGain = 1.4125375446;  // +3 dB
    constexpr double silence = 0.001;         // -60 dBFS
    constexpr int length = 4 * (int) rate48k;

    Buffer input (2, length);
    fillNoise (input.left, inputRms, 51);
    fillNoise (input.right, inputRms, 52);
    const double inRms = std::max (rms (input.left), rms (input.right));

    const auto& presets = pelloric::ProductTraits<2>::presetValues;
    for (size_t i = 0; i < presets.size(); ++i)
    {
        SCOPED_TRACE ("preset " + std::to_string (i));
        const auto& preset = presets[i];
        PelloricDSP dsp;
        dsp.prepare (rate48k, 2);
        Buffer buffer = input;
        process (dsp, buffer, preset[0], preset[1], preset[2]);

        for (const auto* channel : { &buffer.left, &buffer.right })
        {
            ASSERT_TRUE (std::all_of (channel->begin(), channel->end(), [] (float x) { return std::isfinite (x); }));
            const double outRms = rms (*channel);
            EXPECT_LE (outRms, inRms * maxGain);
            EXPECT_GT (outRms, silence);
        }
    }
}
} // namespace
