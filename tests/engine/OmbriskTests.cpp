#include "OmbriskParams.h"
#include "PelloricDSP.h"
#include "ProductTraits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace
{
using pelloric::PelloricDSP;
using Audio = std::vector<std::vector<float>>;

constexpr double pi = 3.14159265358979323846;
constexpr double rate48k = 48000.0;
constexpr int blockSize = 512;
constexpr float outputLimit = 1.15f;
// 1.06 trim times the 1.08 ceiling of the wet gain.
constexpr double fullWet = 1.06 * 1.08;

Audio silence (int channels, int samples)
{
    return Audio ((size_t) channels, std::vector<float> ((size_t) samples, 0.0f));
}

// Uniform white noise, independent per channel.
Audio noise (int channels, int samples, float peak, unsigned seed)
{
    std::mt19937 rng (seed);
    auto audio = silence (channels, samples);
    for (auto& channel : audio)
        for (auto& s : channel)
            s = peak * static_cast<float> (2.0 * (rng() / 4294967296.0) - 1.0);
    return audio;
}

// Runs the whole signal through the engine in host-sized blocks.
void process (PelloricDSP& dsp, Audio& audio, float a, float c, float m, int block = blockSize)
{
    std::vector<float*> pointers (audio.size());
    const auto total = static_cast<int> (audio.front().size());
    for (int start = 0; start < total; start += block)
    {
        for (size_t ch = 0; ch < audio.size(); ++ch)
            pointers[ch] = audio[ch].data() + start;
        dsp.processOmbrisk ({ pointers.data(), static_cast<int> (audio.size()), std::min (block, total - start) }, a, c, m);
    }
}

PelloricDSP preparedEngine (double sampleRate, int lines)
{
    PelloricDSP dsp;
    dsp.prepare (sampleRate, lines);
    return dsp;
}

double rms (const std::vector<float>& x)
{
    double sum = 0.0;
    for (const auto s : x)
        sum += (double) s * s;
    return std::sqrt (sum / (double) x.size());
}

float peak (const std::vector<float>& x, size_t from = 0)
{
    float p = 0.0f;
    for (size_t i = from; i < x.size(); ++i)
        p = std::max (p, std::abs (x[i]));
    return p;
}

template <typename Samples>
bool allZero (const Samples& x)
{
    return std::all_of (x.begin(), x.end(), [] (float s) { return s == 0.0f; });
}

// ---------------------------------------------------------------------------------------------
// Per-block quantities at the ends of each knob.

TEST (OmbriskBlockParams, ContourEndsMatchTheirTable)
{
    struct Row
    {
        float c;
        double fLow, fHigh, gLow, gMid, gHigh, dampHz, rate1, rate2, baseA, baseB, baseE, baseF, feedBase;
    };
    const Row rows[] {
        { 0.0f, 340, 1350, 1.18, 0.62, 0.22, 4300, 0.027, 0.090, 3.2, 4.1, 118, 131, 0.78 },
        { 1.0f, 170, 3800, 0.30, 0.62, 1.42, 1700, 0.122, 0.019, 8.1, 9.8, 244, 243, 1.16 },
    };

    // Absence and mix do not enter these rows.
    for (const float other : { 0.0f, 1.0f })
        for (const auto& r : rows)
        {
            SCOPED_TRACE ("c = " + std::to_string (r.c) + ", a = m = " + std::to_string (other));
            const auto p = pelloric::computeOmbriskBlockParams (other, r.c, other, rate48k);
            EXPECT_NEAR (p.lowFrequency, r.fLow, 1e-3);
            EXPECT_NEAR (p.highFrequency, r.fHigh, 1e-3);
            EXPECT_NEAR (p.gLow, r.gLow, 1e-6);
            EXPECT_NEAR (p.gMid, r.gMid, 1e-6);
            EXPECT_NEAR (p.gHigh, r.gHigh, 1e-6);
            EXPECT_NEAR (p.dampFrequency, r.dampHz, 1e-9);
            EXPECT_NEAR (p.rate1, r.rate1, 1e-12);
            EXPECT_NEAR (p.rate2, r.rate2, 1e-12);
            EXPECT_NEAR (p.baseA, r.baseA, 1e-5);
            EXPECT_NEAR (p.baseB, r.baseB, 1e-5);
            EXPECT_NEAR (p.baseE, r.baseE, 1e-4);
            EXPECT_NEAR (p.baseF, r.baseF, 1e-4);
            EXPECT_NEAR (p.feedBase, r.feedBase, 1e-6);
        }

    EXPECT_NEAR (pelloric::computeOmbriskBlockParams (0.5f, 0.5f, 0.5f, rate48k).gMid, 0.82, 1e-6);
}

TEST (OmbriskBlockParams, AbsenceEndsMatchTheirTable)
{
    struct Row
    {
        float a;
        double sideGain, writeBase, cancel, inverseGain, duckDepth, cross, baseC, baseD, drive;
    };
    const Row rows[] {
        { 0.0f, 1.00, 0.09, 0.12, 0.32, 0.00, 0.00, 44, 51, 1.00 },
        { 1.0f, 3.25, 0.46, 0.60, 1.04, 0.62, 0.16, 120, 120, 1.42 },
    };

    // Contour and mix do not enter these rows.
    for (const float other : { 0.0f, 1.0f })
        for (const auto& r : rows)
        {
            SCOPED_TRACE ("a = " + std::to_string (r.a) + ", c = m = " + std::to_string (other));
            const auto p = pelloric::computeOmbriskBlockParams (r.a, other, other, rate48k);
            EXPECT_NEAR (p.sideGain, r.sideGain, 1e-6);
            EXPECT_NEAR (p.writeBase, r.writeBase, 1e-6);
            EXPECT_NEAR (p.cancel, r.cancel, 1e-6);
            EXPECT_NEAR (p.inverseGain, r.inverseGain, 1e-6);
            EXPECT_NEAR (p.duckDepth, r.duckDepth, 1e-6);
            EXPECT_NEAR (p.cross, r.cross, 1e-6);
            EXPECT_NEAR (p.baseC, r.baseC, 1e-4);
            EXPECT_NEAR (p.baseD, r.baseD, 1e-4);
            EXPECT_NEAR (p.drive, r.drive, 1e-6);
        }
}

TEST (OmbriskBlockParams, CoefficientsFollowFrequencyTimeAndRate)
{
    struct Row
    {
        double sampleRate;
        float c;
        double fLow, fHigh, dampHz, rate1, rate2;
    };
    const Row rows[] {
        { 44100.0, 0.0f, 340, 1350, 4300, 0.027, 0.090 },
        { 48000.0, 1.0f, 170, 3800, 1700, 0.122, 0.019 },
        { 96000.0, 0.0f, 340, 1350, 4300, 0.027, 0.090 },
    };

    const auto fromFrequency = [] (double hz, double sr) { return 1.0 - std::exp (-2.0 * pi * hz / sr); };
    const auto fromTime = [] (double seconds, double sr) { return 1.0 - std::exp (-1.0 / (seconds * sr)); };
    const auto step = [] (double hz, double sr) { return 2.0 * pi * hz / sr; };

    for (const auto& r : rows)
    {
        SCOPED_TRACE ("rate " + std::to_string (r.sampleRate) + ", c = " + std::to_string (r.c));
        const auto p = pelloric::computeOmbriskBlockParams (0.5f, r.c, 0.5f, r.sampleRate);
        // Single-precision 1 - exp(x) near 1 is good to a few 1e-8 absolute.
        EXPECT_NEAR (p.kLow, fromFrequency (r.fLow, r.sampleRate), 2e-7);
        EXPECT_NEAR (p.kHigh, fromFrequency (r.fHigh, r.sampleRate), 2e-7);
        EXPECT_NEAR (p.kDamp, fromFrequency (r.dampHz, r.sampleRate), 2e-7);
        EXPECT_NEAR (p.kFast, fromTime (0.010, r.sampleRate), 2e-7);
        EXPECT_NEAR (p.kSlow, fromTime (0.180, r.sampleRate), 2e-7);
        EXPECT_NEAR (p.phaseStep1, step (r.rate1, r.sampleRate), 1e-6 * step (r.rate1, r.sampleRate));
        EXPECT_NEAR (p.phaseStep2, step (r.rate2, r.sampleRate), 1e-6 * step (r.rate2, r.sampleRate));
        EXPECT_NEAR (p.samplesPerMs, r.sampleRate / 1000.0, 1e-4);
    }
}

TEST (OmbriskBlockParams, MixIsAnEqualPowerCrossfade)
{
    const auto dryOnly = pelloric::computeOmbriskBlockParams (0.5f, 0.5f, 0.0f, rate48k);
    EXPECT_EQ (dryOnly.dryGain, 1.0f);
    EXPECT_EQ (dryOnly.wetGain, 0.0f);

    // cos(pi/2) in single precision leaves a dry leak of about -4.4e-8.
    const auto wetOnly = pelloric::computeOmbriskBlockParams (0.5f, 0.5f, 1.0f, rate48k);
    EXPECT_NEAR (wetOnly.dryGain, -4.4e-8, 0.1e-8);
    EXPECT_NEAR (wetOnly.wetGain, 1.08, 1e-6);

    for (const float m : { 0.1f, 0.25f, 0.5f, 0.9f })
    {
        const auto p = pelloric::computeOmbriskBlockParams (0.5f, 0.5f, m, rate48k);
        const double wetShare = p.wetGain / 1.08;
        EXPECT_NEAR (p.dryGain * p.dryGain + wetShare * wetShare, 1.0, 1e-6) << "m = " << m;
    }
}

// ---------------------------------------------------------------------------------------------
// Hollowing: how much of the mid survives.

TEST (OmbriskHollowing, CentreMeasureFollowsTheMidShare)
{
    struct Case
    {
        float mid, side;
        double centre;
    };
    const Case cases[] {
        { 0.5f, 0.0f, 0.5 / 0.5001 },   // centred: just under 1
        { -0.5f, 0.0f, 0.5 / 0.5001 },  // sign does not matter
        { 0.0f, 0.5f, 0.0 },            // side only
        { 0.3f, -0.3f, 0.3 / 0.6001 },  // hard left
        { 0.0f, 0.0f, 0.0 },            // silence: the guard keeps it finite
        { 1e-5f, 0.0f, 1e-5 / 1.1e-4 }, // near silence pulls the measure toward 0
    };
    for (const auto& k : cases)
        EXPECT_NEAR (pelloric::ombrisk::centreMeasure (k.mid, k.side), k.centre, 1e-6) << "mid " << k.mid << " side " << k.side;
}

TEST (OmbriskHollowing, KeepFollowsAbsenceCentreAndOnset)
{
    struct Case
    {
        const char* name;
        float a, centre, onset;
        double keep;
    };
    const Case cases[] {
        { "fully centred at full absence: carve 1.0004 is capped", 1.0f, 1.0f, 0.0f, 0.02 },
        { "centred onset at full absence", 1.0f, 1.0f, 1.0f, 0.02 },
        { "centre measure of a loud centred signal", 1.0f, 0.9998f, 0.0f, 0.02 },
        { "no absence, nothing removed", 0.0f, 1.0f, 1.0f, 1.0 },
        { "near silence, steady", 1.0f, 0.0f, 0.0f, 1.0 - 0.4 * 0.82 },
        { "near silence, onset", 1.0f, 0.0f, 1.0f, 1.0 - 0.4 * 1.12 },
        { "half absence, half centred, steady", 0.5f, 0.5f, 0.0f, 1.0 - 0.5 * 0.81 * 0.82 },
        { "half absence, half centred, onset", 0.5f, 0.5f, 1.0f, 1.0 - 0.5 * 0.81 * 1.12 },
        { "negative carve keeps everything", -0.5f, 1.0f, 0.0f, 1.0 },
    };
    for (const auto& k : cases)
        EXPECT_NEAR (pelloric::ombrisk::hollowKeep (k.a, k.centre, k.onset), k.keep, 1e-6) << k.name;
}

// ---------------------------------------------------------------------------------------------
// The first frame after a reset: every tap still reads silence and the damping states are 0,
// so the output follows from the filters' first step alone.

TEST (OmbriskFirstFrame, CentredSignalAtFullAbsenceKeepsTwoPercentOfTheMid)
{
    // Centred input: side = 0 and centre = 0.5 / 0.5001. At a = 1 the carve passes 0.98 and
    // keep is 0.02; at a = 0 nothing is carved.
    struct Case
    {
        float a, c;
        double keep;
    };
    const Case cases[] { { 1.0f, 0.0f, 0.02 }, { 1.0f, 1.0f, 0.02 }, { 0.0f, 0.4f, 1.0 } };
    constexpr double x = 0.5;

    for (const auto& k : cases)
    {
        SCOPED_TRACE ("a = " + std::to_string (k.a) + ", c = " + std::to_string (k.c));
        const double a = k.a, c = k.c, sr = rate48k;
        const auto fromFrequency = [sr] (double hz) { return 1.0 - std::exp (-2.0 * pi * hz / sr); };
        const double lowLp = x * fromFrequency (170 + 170 * (1 - c));
        const double highLp = x * fromFrequency (1350 + 2450 * c);
        const double fast = x * (1.0 - std::exp (-1.0 / (0.01 * sr)));
        const double slow = x * (1.0 - std::exp (-1.0 / (0.18 * sr)));
        const double onset = std::min ((fast - slow) / (slow + 0.0001), 1.0);
        const double shaped = (1.18 - 0.88 * c) * lowLp + (0.62 + 0.2 * std::sin (pi * c)) * (highLp - lowLp)
                              + (0.22 + 1.2 * c) * (x - highLp);
        const double inverse = (shaped - 0.62 * x) * (0.32 + 0.72 * a);
        const double pre = (k.keep * x + inverse) * (1.0 - 0.62 * a * onset);
        const double expected = fullWet * std::tanh (pre * (1.0 + 0.42 * a));

        auto dsp = preparedEngine (rate48k, 2);
        Audio audio { { (float) x }, { (float) x } };
        process (dsp, audio, k.a, k.c, 1.0f);
        EXPECT_NEAR (audio[0][0], expected, 2e-6);
        EXPECT_NEAR (audio[1][0], expected, 2e-6);
    }
}

TEST (OmbriskFirstFrame, SideOnlyInputIsWidenedNotHollowed)
{
    // With no mid there is nothing to hollow, shape or duck: the side reaches the wet path
    // whole, scaled by the side gain.
    constexpr float side = 0.4f;
    for (const float a : { 0.0f, 0.5f, 1.0f })
    {
        auto dsp = preparedEngine (rate48k, 2);
        Audio audio { { side }, { -side } };
        process (dsp, audio, a, 0.5f, 1.0f);

        const double wet = fullWet * std::tanh ((1.0 + 2.25 * a) * side * (1.0 + 0.42 * a));
        EXPECT_NEAR (audio[0][0], wet, 1e-6) << "a = " << a;
        EXPECT_NEAR (audio[1][0], -wet, 1e-6) << "a = " << a;
        EXPECT_EQ (dsp.ombriskLowLp, 0.0f);
        EXPECT_EQ (dsp.ombriskFastEnv, 0.0f);
    }
}

// ---------------------------------------------------------------------------------------------
// Delay timing and line roles.

TEST (OmbriskTiming, OneSampleCancellationTapReadsThePreviousWrite)
{
    // At 48 Hz every short tap is held at its one-sample floor and the long taps still read
    // silence on the second frame. With absence 0 there is no cross feed, so the second frame
    // carries only -0.12 x the first frame's line writes (+s on the left line, -s on the right).
    constexpr double tinyRate = 48.0;
    constexpr float s = 0.5f;
    const double cancelled = fullWet * std::tanh (-0.12 * s);

    struct Case
    {
        const char* name;
        int lines;
        double rightSecond;
    };
    const Case cases[] {
        { "two lines: right tap reads the right line", 2, -cancelled },
        { "one line: right role falls back to line 0", 1, cancelled },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        auto dsp = preparedEngine (tinyRate, k.lines);
        Audio audio { { s, 0.0f }, { -s, 0.0f } };
        process (dsp, audio, 0.0f, 0.0f, 1.0f);

        EXPECT_NEAR (audio[0][0], fullWet * std::tanh (s), 1e-6);
        EXPECT_NEAR (audio[1][0], -fullWet * std::tanh (s), 1e-6);
        EXPECT_NEAR (audio[0][1], cancelled, 1e-6);
        EXPECT_NEAR (audio[1][1], k.rightSecond, 1e-6);
        EXPECT_EQ (dsp.delayLines.size(), (size_t) k.lines);
    }
}

TEST (OmbriskTiming, LateTapsArriveAtTheirDelaysAndFeedTheOtherLine)
{
    // A side impulse leaves +X on the left line and -X on the right; nothing else is written
    // until the late taps reach it. At absence 1, contour 0: tE reads the left line about
    // 118 ms back and feeds the left output and, cross-coupled, the right line; tD reads the
    // left line about 120 ms back and feeds the left line.
    constexpr float s = 0.2f;
    constexpr int samples = 7000;
    constexpr int quietFrom = 1000; // past the short taps' echoes of the impulse
    const double step1 = 2.0 * pi * 0.027 / rate48k;
    const auto s1 = [&] (int i) { return std::sin ((i + 1) * step1); }; // phases advance before use
    const auto firstReach = [&] (double baseMs, double swingMs) {
        // First frame whose read window touches index 0: i - d(i) > -1.
        for (int i = 1; i < samples; ++i)
            if (i - (baseMs - swingMs * s1 (i)) * rate48k / 1000.0 > -1.0)
                return i;
        return -1;
    };
    const int arrivalE = firstReach (118.0, 11.0);
    const int arrivalD = firstReach (120.0, 7.0);

    auto dsp = preparedEngine (rate48k, 2);
    auto audio = silence (2, samples);
    audio[0][0] = s;
    audio[1][0] = -s;
    process (dsp, audio, 1.0f, 0.0f, 1.0f);

    const auto firstNonZero = [] (const auto& x, int from) {
        for (int i = from; i < (int) x.size(); ++i)
            if (x[(size_t) i] != 0.0f)
                return i;
        return -1;
    };

    const auto leftOut = firstNonZero (audio[0], quietFrom);
    EXPECT_NEAR (leftOut, arrivalE, 1);
    EXPECT_GT (audio[0][(size_t) leftOut], 0.0f);

    const auto& leftLine = dsp.delayLines[0];
    const auto& rightLine = dsp.delayLines[1];
    EXPECT_NEAR (leftLine[0], 3.25f * s, 1e-6f);
    EXPECT_NEAR (rightLine[0], -3.25f * s, 1e-6f);

    const auto rightWrite = firstNonZero (rightLine, 1);
    EXPECT_NEAR (rightWrite, arrivalE, 1);
    EXPECT_GT (rightLine[(size_t) rightWrite], 0.0f);

    const auto leftWrite = firstNonZero (leftLine, 1);
    EXPECT_NEAR (leftWrite, arrivalD, 1);
    EXPECT_GT (leftLine[(size_t) leftWrite], 0.0f);
}

// ---------------------------------------------------------------------------------------------
// Whole-signal check against a plain double-precision model of the algorithm, written straight
// from its description: catches wiring faults in the paths no closed form reaches.

class ReferenceOmbrisk
{
public:
    ReferenceOmbrisk (double rate, int lineCount)
        : sr (rate), lines ((size_t) lineCount, std::vector<double> ((size_t) std::ceil (6.5 * rate))) {}

    void run (Audio& audio, double a, double c, double m)
    {
        const auto pole = [this] (double hz) { return 1.0 - std::exp (-2.0 * pi * hz / sr); };
        const double kLow = pole (170 + 170 * (1 - c)), kHigh = pole (1350 + 2450 * c), kDamp = pole (1700 + 2600 * (1 - c));
        const double kFast = 1.0 - std::exp (-1.0 / (0.01 * sr)), kSlow = 1.0 - std::exp (-1.0 / (0.18 * sr));
        const double gLow = 1.18 - 0.88 * c, gMid = 0.62 + 0.2 * std::sin (pi * c), gHigh = 0.22 + 1.2 * c;
        const double sideGain = 1 + 2.25 * a, writeBase = 0.09 + 0.37 * a, cancel = 0.12 + 0.48 * a;
        const double inverseGain = 0.32 + 0.72 * a, duckDepth = 0.62 * a, cross = 0.16 * a, drive = 1 + 0.42 * a;
        const double feedBase = 0.78 + 0.38 * c;
        const float step[2] { (float) (2 * pi * (0.027 + 0.095 * c) / sr), (float) (2 * pi * (0.019 + 0.071 * (1 - c)) / sr) };
        const double baseA = 3.2 + 4.9 * c, baseB = 4.1 + 5.7 * c, baseC = 44 + 76 * a, baseD = 51 + 69 * a;
        const double baseE = 118 + 126 * c, baseF = 131 + 112 * c;
        const double dry = std::cos (m * pi / 2), wet = 1.08 * std::sin (m * pi / 2);
        const double spm = sr / 1000;

        const bool stereo = audio.size() >= 2;
        auto& left = lines[0];
        auto& right = lines[std::min<size_t> (stereo ? 2 : 1, lines.size()) - 1];
        const bool writeRight = stereo && lines.size() > 1;

        for (size_t i = 0; i < audio[0].size(); ++i)
        {
            const double L = audio[0][i], R = stereo ? audio[1][i] : L;
            const double mid = 0.5 * (L + R), side = 0.5 * (L - R);
            lowLp += (mid - lowLp) * kLow;
            highLp += (mid - highLp) * kHigh;
            fast += (std::abs (mid) - fast) * kFast;
            slow += (std::abs (mid) - slow) * kSlow;

            const double shaped = gLow * lowLp + gMid * (highLp - lowLp) + gHigh * (mid - highLp);
            const double centre = std::abs (mid) / (std::abs (side) + std::abs (mid) + 0.0001);
            const double onset = std::clamp ((fast - slow) / (slow + 0.0001), 0.0, 1.0);
            const double decay = std::clamp (1.75 * (slow - fast) / (slow + 0.0001), 0.0, 1.0);
            const double keep = 1 - std::clamp (a * (0.4 + 0.82 * centre) * (0.82 + 0.3 * onset), 0.0, 0.98);
            const double inverse = (shaped - 0.62 * mid) * inverseGain;
            const double duck = 1 - duckDepth * onset;
            const double preL = (keep * mid + sideGain * side + inverse) * duck;
            const double preR = (keep * mid - sideGain * side + inverse) * duck;

            for (int k = 0; k < 2; ++k)
                if ((phase[k] += step[k]) > twoPiF)
                    phase[k] -= twoPiF;
            const double s1 = std::sin (phase[0]), s2 = std::sin (phase[1]);

            const double tA = read (left, std::max (1.0, (baseA + 2.2 * s1) * spm));
            const double tB = read (right, std::max (1.0, (baseB - 2.5 * s2) * spm));
            const double tC = read (right, (baseC + 8 * s2) * spm);
            const double tD = read (left, (baseD - 7 * s1) * spm);
            const double tE = read (left, (baseE - 11 * s1) * spm);
            const double tF = read (right, (baseF + 10 * s2) * spm);

            const double earlyL = preL - cancel * tA + cross * tB;
            const double earlyR = preR - cancel * tB + cross * tA;
            damp[0] += (0.62 * tC + 0.38 * tE - damp[0]) * kDamp;
            damp[1] += (0.62 * tD + 0.38 * tF - damp[1]) * kDamp;
            const double feedGain = a * feedBase * (0.18 + 0.78 * decay);
            const double writeGain = writeBase * (0.42 + 0.58 * decay);

            left[(size_t) pos] = std::clamp (preL + std::tanh (damp[1]) * writeGain, -1.6, 1.6);
            if (writeRight)
                right[(size_t) pos] = std::clamp (preR + std::tanh (damp[0]) * writeGain, -1.6, 1.6);

            const auto out = [&] (double in, double early, double dampState) {
                return (float) std::clamp (in * dry + std::tanh ((early + dampState * feedGain) * drive) * 1.06 * wet, -1.15, 1.15);
            };
            audio[0][i] = out (L, earlyL, damp[0]);
            if (stereo)
                audio[1][i] = out (R, earlyR, damp[1]);

            pos = (pos + 1) % (int) left.size();
        }
    }

private:
    // The read position is single precision, as in the product: wrapping near the line's end
    // leaves it on a coarse grid, and the model has to land on the same grid.
    double read (const std::vector<double>& line, double d) const
    {
        const auto n = (float) line.size();
        float p = (float) pos - (float) d;
        while (p < 0.0f)
            p += n;
        while (p >= n)
            p -= n;
        const auto i0 = (size_t) p, i1 = (i0 + 1) % line.size();
        return line[i0] + (line[i1] - line[i0]) * (double) (p - (float) i0);
    }

    double sr;
    std::vector<std::vector<double>> lines;
    double lowLp = 0, highLp = 0, fast = 0, slow = 0;
    double damp[2] {};
    // Single-precision phases, as in the product: tiny steps on a float phase drift measurably
    // from exact arithmetic within a second, and the taps' read positions follow them.
    static constexpr float twoPiF = (float) (2 * pi);
    float phase[2] { 0.0f, 1.7f };
    int pos = 0;
};

// Smooth tone bursts with gaps, so every envelope-driven gain moves. Interpolated reads of a
// smooth signal barely depend on the last bit of a read position, unlike reads of noise.
Audio toneBursts (int channels, int samples, double sampleRate, bool centred, double level)
{
    auto audio = silence (channels, samples);
    const double period = 0.35 * sampleRate, open = 0.2 * sampleRate;
    for (size_t ch = 0; ch < audio.size(); ++ch)
        for (int i = 0; i < samples; ++i)
        {
            const double t = i / sampleRate, inPeriod = std::fmod (i, period);
            const double envelope = inPeriod < open ? std::sin (pi * inPeriod / open) * std::exp (-inPeriod / (0.1 * sampleRate)) : 0.0;
            const double skew = centred ? 0.0 : 0.9 * (double) ch;
            audio[ch][(size_t) i] = (float) (level * envelope * (0.4 * std::sin (2 * pi * 110 * t + skew) + 0.25 * std::sin (2 * pi * 290 * t - 2 * skew)));
        }
    return audio;
}

TEST (OmbriskModel, WholeSignalMatchesTheReference)
{
    struct Case
    {
        const char* name;
        double sampleRate, seconds;
        int lines, channels;
        bool centred;
        double level;
        float a, c, m;
    };
    const Case cases[] {
        { "stereo, mid knobs", 16000.0, 1.5, 2, 2, false, 1.0, 0.5f, 0.5f, 0.7f },
        { "stereo, knobs at their ends", 16000.0, 1.5, 2, 2, false, 1.0, 1.0f, 1.0f, 1.0f },
        { "stereo, no absence, dark", 16000.0, 1.5, 2, 2, false, 1.0, 0.0f, 0.0f, 1.0f },
        { "centred stereo, event horizon", 16000.0, 1.5, 2, 2, true, 1.0, 0.98f, 0.82f, 0.92f },
        { "hot stereo: line writes and output clamp", 16000.0, 1.5, 2, 2, false, 6.0, 0.2f, 0.3f, 0.5f },
        { "mono on a two-line engine", 16000.0, 1.5, 2, 1, false, 1.0, 0.82f, 0.44f, 0.68f },
        { "stereo on a one-line engine", 16000.0, 1.5, 1, 2, false, 1.0, 0.9f, 0.88f, 0.76f },
        { "stereo at 44.1 kHz", 44100.0, 1.5, 2, 2, false, 1.0, 0.72f, 0.72f, 0.64f },
        // 16 Hz: the nearest long taps fall below one sample (only the short ones are floored),
        // and 20 s wraps the 104-sample lines three times.
        { "stereo at 16 Hz", 16.0, 20.0, 2, 2, false, 1.0, 0.1f, 0.4f, 0.9f },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        const auto samples = (int) (k.seconds * k.sampleRate);
        auto expected = toneBursts (k.channels, samples, k.sampleRate, k.centred, k.level);
        auto actual = expected;

        ReferenceOmbrisk model (k.sampleRate, k.lines);
        model.run (expected, k.a, k.c, k.m);
        auto dsp = preparedEngine (k.sampleRate, k.lines);
        process (dsp, actual, k.a, k.c, k.m);

        for (size_t ch = 0; ch < actual.size(); ++ch)
        {
            double worst = 0.0;
            for (size_t i = 0; i < actual[ch].size(); ++i)
                worst = std::max (worst, (double) std::abs (actual[ch][i] - expected[ch][i]));
            EXPECT_LT (worst, 2e-4) << "channel " << ch;
        }
    }
}

TEST (OmbriskChannels, MonoBufferUsesAndWritesOnlyLineZero)
{
    auto dsp = preparedEngine (rate48k, 2);
    auto audio = noise (1, 4 * blockSize, 0.3f, 11);
    process (dsp, audio, 0.7f, 0.5f, 0.8f);

    EXPECT_FALSE (allZero (dsp.delayLines[0]));
    EXPECT_TRUE (allZero (dsp.delayLines[1]));
    EXPECT_EQ (dsp.writePos, 4 * blockSize);
}

TEST (OmbriskChannels, ChannelsAboveTwoPassThrough)
{
    auto dsp = preparedEngine (rate48k, 2);
    auto audio = noise (4, 3 * blockSize, 0.3f, 12);
    const auto input = audio;
    process (dsp, audio, 0.8f, 0.6f, 0.9f);

    EXPECT_NE (audio[0], input[0]);
    EXPECT_NE (audio[1], input[1]);
    EXPECT_EQ (audio[2], input[2]);
    EXPECT_EQ (audio[3], input[3]);
}

TEST (OmbriskChannels, StereoBlockOnOneLineEngineMatchesMonoOnLineZero)
{
    // A centred stereo block on a one-line engine has both roles on line 0 and no second write,
    // so its left channel must come out exactly as a mono block's does.
    constexpr int samples = 8 * blockSize;
    auto mono = noise (1, samples, 0.3f, 13);
    Audio stereo { mono[0], mono[0] };

    auto monoEngine = preparedEngine (rate48k, 1);
    auto stereoEngine = preparedEngine (rate48k, 1);
    process (monoEngine, mono, 0.9f, 0.7f, 0.8f);
    process (stereoEngine, stereo, 0.9f, 0.7f, 0.8f);

    EXPECT_EQ (stereo[0], mono[0]);
    EXPECT_EQ (stereoEngine.delayLines.size(), 1u);
    EXPECT_EQ (stereoEngine.delayLines[0], monoEngine.delayLines[0]);
    EXPECT_TRUE (std::all_of (stereo[1].begin(), stereo[1].end(), [] (float x) { return std::isfinite (x) && std::abs (x) <= outputLimit; }));
    EXPECT_NE (stereo[1], stereo[0]);
}

// ---------------------------------------------------------------------------------------------
// Guards.

TEST (OmbriskGuards, BlockPassesUntouched)
{
    struct Case
    {
        const char* name;
        double sampleRate; // 0: never prepared
        int blockChannels, blockSamples;
    };
    const Case cases[] {
        { "engine has no lines", 0.0, 2, 64 },
        { "block has no channels", rate48k, 0, 64 },
        { "line 0 holds 31 samples", 4.7, 2, 64 },
        { "block has no samples", rate48k, 2, 0 },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        PelloricDSP dsp;
        if (k.sampleRate > 0.0)
            dsp.prepare (k.sampleRate, 2);

        auto audio = noise (2, 64, 0.5f, 14);
        const auto input = audio;
        float* pointers[] = { audio[0].data(), audio[1].data() };
        dsp.processOmbrisk ({ pointers, k.blockChannels, k.blockSamples }, 0.8f, 0.5f, 1.0f);

        EXPECT_EQ (audio, input);
        EXPECT_EQ (dsp.writePos, 0);
        EXPECT_EQ (dsp.ombriskLfoPhase[0], 0.0f);
        EXPECT_EQ (dsp.ombriskLfoPhase[1], PelloricDSP::ombriskSecondPhaseStart);
        EXPECT_EQ (dsp.ombriskSlowEnv, 0.0f);
        for (const auto& line : dsp.delayLines)
            EXPECT_TRUE (allZero (line));
    }
}

TEST (OmbriskGuards, ShortestUsableLineIsProcessed)
{
    // ceil(4.8 * 6.5) = 32 samples: just long enough.
    auto dsp = preparedEngine (4.8, 2);
    ASSERT_EQ (dsp.delayLines[0].size(), 32u);

    auto audio = noise (2, 40, 0.5f, 15);
    const auto input = audio;
    process (dsp, audio, 0.8f, 0.5f, 1.0f);

    EXPECT_NE (audio, input);
    EXPECT_EQ (dsp.writePos, 8);
}

// ---------------------------------------------------------------------------------------------
// Mix, silence and decay.

TEST (OmbriskMix, ZeroMixPassesInputClampedWhileHistoryRuns)
{
    struct Knobs
    {
        float a, c;
    };
    for (const auto k : { Knobs { 0.0f, 0.0f }, Knobs { 1.0f, 1.0f }, Knobs { 0.6f, 0.3f } })
    {
        SCOPED_TRACE ("a = " + std::to_string (k.a) + ", c = " + std::to_string (k.c));
        auto dsp = preparedEngine (rate48k, 2);
        // Peaks up to 2 so the output clamp is exercised.
        auto audio = noise (2, 6 * blockSize, 2.0f, 16);
        const auto input = audio;
        process (dsp, audio, k.a, k.c, 0.0f);

        for (size_t ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < input[ch].size(); ++i)
                ASSERT_EQ (audio[ch][i], std::clamp (input[ch][i], -outputLimit, outputLimit)) << "channel " << ch << " sample " << i;

        // The wet path kept running, so raising the mix later finds a warm history.
        EXPECT_FALSE (allZero (dsp.delayLines[0]));
        EXPECT_FALSE (allZero (dsp.delayLines[1]));
        EXPECT_NE (dsp.ombriskLfoPhase[0], 0.0f);
    }
}

TEST (OmbriskSilence, SilenceInGivesSilenceOut)
{
    for (const auto& p : pelloric::ProductTraits<4>::presetValues)
    {
        auto dsp = preparedEngine (rate48k, 2);
        auto audio = silence (2, 20 * blockSize);
        process (dsp, audio, p[0], p[1], p[2]);
        EXPECT_TRUE (allZero (audio[0]) && allZero (audio[1])) << "preset " << p[0] << ", " << p[1] << ", " << p[2];
    }
}

TEST (OmbriskSilence, DecayingInputDiesAway)
{
    // Each pass round the late loop is scaled by at most 0.46 (the largest write gain) and takes
    // over 36 ms, so 2.5 s after the input stops the output is far below -120 dBFS.
    constexpr int burst = static_cast<int> (rate48k / 2);
    constexpr int tail = static_cast<int> (rate48k * 3);
    constexpr size_t lastHalfSecond = static_cast<size_t> (rate48k / 2);
    constexpr float inaudible = 1e-6f;

    struct Knobs
    {
        float a, c, m;
    };
    for (const auto k : { Knobs { 1.0f, 1.0f, 1.0f }, Knobs { 0.98f, 0.82f, 0.92f }, Knobs { 0.0f, 0.0f, 1.0f } })
    {
        SCOPED_TRACE ("a = " + std::to_string (k.a) + ", c = " + std::to_string (k.c));
        auto dsp = preparedEngine (rate48k, 2);
        auto audio = noise (2, burst + tail, 0.5f, 17);
        for (auto& channel : audio)
        {
            for (int i = 0; i < burst; ++i)
                channel[(size_t) i] *= std::exp (-static_cast<float> (i) / (0.05f * (float) rate48k));
            std::fill (channel.begin() + burst, channel.end(), 0.0f);
        }
        process (dsp, audio, k.a, k.c, k.m);

        const auto from = audio[0].size() - lastHalfSecond;
        EXPECT_LT (peak (audio[0], from), inaudible);
        EXPECT_LT (peak (audio[1], from), inaudible);
    }
}

// ---------------------------------------------------------------------------------------------
// Modulation and state.

TEST (OmbriskLfo, PhasesStepByTheirRatesAndWrapBelowTwoPi)
{
    {
        auto dsp = preparedEngine (rate48k, 2);
        Audio audio { { 0.0f }, { 0.0f } };
        process (dsp, audio, 0.5f, 0.0f, 1.0f);
        // Contour 0: 0.027 Hz and 0.090 Hz; the first frame already uses advanced phases.
        EXPECT_NEAR (dsp.ombriskLfoPhase[0], 2.0 * pi * 0.027 / rate48k, 1e-11);
        EXPECT_NEAR (dsp.ombriskLfoPhase[1], 1.7 + 2.0 * pi * 0.090 / rate48k, 2e-7);
    }
    {
        // At 48 Hz both phases pass 2 pi within 2200 samples (0.122 Hz and 0.019 Hz); the
        // first ends between pi and 2 pi, so a wrap at the wrong point shows.
        constexpr double tinyRate = 48.0;
        constexpr int samples = 2200;
        auto dsp = preparedEngine (tinyRate, 2);
        auto audio = silence (2, samples);
        process (dsp, audio, 0.5f, 1.0f, 1.0f);

        const auto expected = [] (double start, double hz) { return std::fmod (start + samples * 2.0 * pi * hz / tinyRate, 2.0 * pi); };
        EXPECT_NEAR (dsp.ombriskLfoPhase[0], expected (0.0, 0.122), 2e-3);
        EXPECT_NEAR (dsp.ombriskLfoPhase[1], expected (1.7, 0.019), 2e-3);
    }
}

TEST (OmbriskState, TwoFreshEnginesAgreeAndResetStartsOver)
{
    auto input = noise (2, 12 * blockSize, 0.2f, 18);
    auto first = input, second = input, afterReset = input;

    auto one = preparedEngine (rate48k, 2);
    auto two = preparedEngine (rate48k, 2);
    process (one, first, 0.82f, 0.96f, 0.82f);
    process (two, second, 0.82f, 0.96f, 0.82f);
    EXPECT_EQ (first, second);

    // A reset after use must behave like a fresh engine.
    one.reset();
    process (one, afterReset, 0.82f, 0.96f, 0.82f);
    EXPECT_EQ (afterReset, first);
}

// ---------------------------------------------------------------------------------------------
// Factory presets on program material.

TEST (OmbriskPresets, NoiseStaysFiniteBoundedAndAudible)
{
    constexpr int seconds = 4;
    constexpr int samples = seconds * static_cast<int> (rate48k);
    // Uniform noise of peak sqrt(3) x 0.1 has an RMS of 0.1, i.e. -20 dBFS.
    const auto noisePeak = 0.1f * std::sqrt (3.0f);
    const auto ceilingGain = std::pow (10.0, 3.0 / 20.0);
    const auto floorLevel = std::pow (10.0, -60.0 / 20.0);

    // Decorrelated channels carry as much side as mid; the side gain (up to 3.25) and the
    // cancellation taps lift them well above the input, and only the frame's level-following
    // gain brings them back. The algorithm alone is held to +3 dB on centred noise only.
    struct Source
    {
        const char* name;
        Audio audio;
        bool heldToCeiling;
    };
    const auto decorrelated = noise (2, samples, noisePeak, 19);
    const auto centredChannel = noise (1, samples, noisePeak, 20);
    const Source sources[] {
        { "centred noise", { centredChannel[0], centredChannel[0] }, true },
        { "decorrelated noise", decorrelated, false },
    };

    const auto& presets = pelloric::ProductTraits<4>::presetValues;
    for (const auto& source : sources)
        for (size_t n = 0; n < presets.size(); ++n)
        {
            SCOPED_TRACE (std::string (source.name) + ", preset " + std::to_string (n));
            const auto& p = presets[n];
            auto dsp = preparedEngine (rate48k, 2);
            auto audio = source.audio;
            process (dsp, audio, p[0], p[1], p[2]);

            for (size_t ch = 0; ch < 2; ++ch)
            {
                ASSERT_TRUE (std::all_of (audio[ch].begin(), audio[ch].end(),
                                          [] (float x) { return std::isfinite (x) && std::abs (x) <= outputLimit; }));
                const auto outRms = rms (audio[ch]);
                if (source.heldToCeiling)
                {
                    EXPECT_LE (outRms, rms (source.audio[ch]) * ceilingGain) << "channel " << ch;
                }
                EXPECT_GT (outRms, floorLevel) << "channel " << ch;
            }
        }
}
} // namespace
