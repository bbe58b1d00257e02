// The engine against plain per-sample models of the three algorithms, written straight from
// their descriptions with the library sin, tanh, sqrt and exp and nothing hoisted or
// vectorised. Ten seconds of noise and of a plucked phrase at several settings must agree
// sample for sample, so any speed-up that changes the sound fails here.
#include "OutputStage.h"
#include "PelloricDSP.h"
#include "Pluck.h"
#include "ProductTraits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
using pelloric::PelloricDSP;

// Every render is ten seconds at 48 kHz, 480000 samples per channel.
constexpr double rate = 48000.0;
// 480000 / 512 = 937.5, so the engine also sees one final block of 256 samples.
constexpr int blockSize = 512;
constexpr double renderSeconds = 10.0;
// Largest allowed per-sample difference, both between model and engine and between the output
// stage and its plain chain.
constexpr float tolerance = 1e-5f;
// Float phases wrap by this single-precision two pi; the double twoPi sets rates before they are
// cast to float.
constexpr float twoPiF = 6.2831855f;
constexpr float piF = 3.14159265f;
constexpr double twoPi = 6.283185307179586;

struct Stereo
{
    std::vector<float> left, right;
};

// A float's bits: equal bits are the same value, sign of zero and NaN payload included.
std::uint32_t bits (float x)
{
    // memcpy is the defined way to read a float's bytes as an integer, unlike a pointer cast.
    std::uint32_t b;
    std::memcpy (&b, &x, sizeof b);
    return b;
}

// Uniform noise in -0.5..0.5, drawn left then right from one generator, so a given seed always
// gives the same pair of channels.
Stereo noise (unsigned seed)
{
    constexpr float level = 0.5f;
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-level, level);
    const auto n = (size_t) (renderSeconds * rate);
    Stereo out { std::vector<float> (n), std::vector<float> (n) };
    for (size_t i = 0; i < n; ++i)
    {
        out.left[i] = dist (rng);
        out.right[i] = dist (rng);
    }
    return out;
}

// Plucked strings, panned across, with snaps between them and two seconds of silence at the end.
Stereo phrase()
{
    constexpr double pluckEvery = 0.45, soundSeconds = 8.0, ringSeconds = 1.8;
    constexpr float damping = 0.995f, level = 0.4f;
    constexpr double frequencies[] = { 98.0, 146.8, 196.0, 246.9, 329.6, 392.0 };
    const auto n = (size_t) (renderSeconds * rate);
    Stereo out { std::vector<float> (n), std::vector<float> (n) };
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);

    int note = 0;
    // A pluck every 0.45 s while t is below 8 s gives notes 0 to 17, the last at 7.65 s. Every
    // note with note % 5 == 4 (notes 4, 9 and 14) becomes a snap instead.
    for (double t = 0.0; t < soundSeconds; t += pluckEvery, ++note)
    {
        const auto first = (size_t) (t * rate);
        if (note % 5 == 4)
        {
            // A snap is 2400 samples of noise decaying by a factor e every 384 samples (8 ms),
            // added equally to both channels.
            const auto length = (size_t) (0.05 * rate);
            for (size_t i = 0; i < length && first + i < n; ++i)
            {
                const float s = level * dist (rng) * std::exp (-(float) i / (float) (0.008 * rate));
                out.left[first + i] += s;
                out.right[first + i] += s;
            }
            continue;
        }
        // The string period is the rate over the pitch, e.g. 48000 / 98 truncates to 489 samples,
        // and each pluck rings for 86400 samples. The sixth argument steps 0, 0.2 … 1 across the
        // six pitches.
        material::addPluck (out.left.data(), out.right.data(), (int) n, (int) first, (int) (ringSeconds * rate),
                            (int) (rate / frequencies[note % 6]), (float) (note % 6) / 5.0f, level, damping,
                            [&] { return dist (rng); });
    }
    return out;
}

// Linear interpolation at a position wrapped into the line.
float readAt (const std::vector<float>& line, float p)
{
    // Wraps p into [0, length) by whole lengths, then blends neighbours, with the index past the
    // end wrapping to 0. On a 100-sample line, p = -0.25 becomes 99.75 and returns 0.25 of
    // line[99] plus 0.75 of line[0]. The line must not be empty.
    const auto length = (float) line.size();
    while (p < 0.0f)
        p += length;
    while (p >= length)
        p -= length;
    const auto i0 = (size_t) p;
    const auto i1 = i0 + 1 == line.size() ? 0 : i0 + 1;
    return line[i0] + (line[i1] - line[i0]) * (p - (float) i0);
}

// The float nearest sin x, for the sines that set read positions. A read position lies on the
// float grid (steps of up to 1/32 sample on the 6.5 s history), so a sine one unit off moves a
// read by a whole step and a noise sample by up to 1e-3. The single-precision library sine is
// one unit off for about one argument in a thousand, and differs between libraries; the
// double-precision one, rounded, is the nearest float everywhere.
float sinNearest (float x) { return (float) std::sin ((double) x); }

// Wraps at most once by subtracting two pi, so a step must stay below two pi. A phase exactly at
// twoPiF is kept, not wrapped.
float advance (float phase, float step)
{
    phase += step;
    return phase > twoPiF ? phase - twoPiF : phase;
}

// ---------------------------------------------------------------------------------------------

std::vector<std::vector<float>> copyOf (const std::vector<pelloric::Line>& lines)
{
    // The model starts from the same sizes and contents as a freshly prepared engine, in storage
    // of its own.
    std::vector<std::vector<float>> copy;
    for (const auto& line : lines)
        copy.emplace_back (line.begin(), line.end());
    return copy;
}

// Per-sample model of processQuendle. The input goes into a copied history that feeds early
// reflections and a dispersion pair. Eight modulated lines are split into low, high and band
// parts, mixed by a sign matrix with one allpass per row, and fed back through tanh. It must be
// built from an engine prepared at the same rate, since its line sizes come from it.
class QuendleModel
{
public:
    explicit QuendleModel (const PelloricDSP& prepared) : history (copyOf (prepared.delayLines))
    {
        for (size_t k = 0; k < 8; ++k)
        {
            lines[k].assign (prepared.quendleLines[k].size(), 0.0f);
            // Line k's phase starts at k × 0.71, the same start values reset restores in the
            // engine.
            phase[k] = (float) k * 0.71f;
        }
    }

    void run (Stereo& audio, int channels, float s, float h, float m)
    {
        const double sr = rate;
        const auto srf = (float) sr;
        const float spread = 2.4f * s + 0.5f, fb = 0.36f * h + 0.46f;
        const float kLow = 0.065f * (1.0f - h) + 0.01f, kBand = 0.085f * (1.0f - h) + 0.018f;
        const float lowGain = 0.08f * h + 0.9f, hpGain = 0.42f * (1.0f - m) + 0.45f, tapMix = 0.42f * m;
        // Modulation depth in samples grows with m squared: s = 1 and m = 1 give 10.4, while m = 0
        // gives none.
        const float modDepth = ((10.0f * s + 0.4f) * m) * m;
        const double lineRate = (double) (0.16f * m + 0.015f) * twoPi;
        const double erRate = ((double) m * 0.11 + 0.025) * twoPi;
        const float erSpacing = 0.041f * s + 0.0055f, erWobble = 0.0015f * m + 0.00022f;
        const float midGain = 0.07f * s + 0.11f, sideGain = 0.07f * m + 0.05f, erGain = 0.05f * s + 0.08f;
        const float apEven = (0.4f * m) * 0.72f + 0.04f, apOdd = 0.4f * m + 0.04f, apMix = 0.52f * m;
        const float drive = 0.16f * h + 0.94f, panDepth = 0.13f * m, erOut = 0.8f - 0.12f * s;
        const float span = 31.0f * s + 7.0f + 19.0f * m, spanR = 1.19f * span;
        const float dispWobble = 4.8f * m + 0.7f, dispGain = 0.58f * m + 0.16f, warpBase = m * m;
        const float outDrive = 0.52f * h + 1.08f;
        const float wetArg = 0.36f * s + 0.64f * h;
        // The knobs are s, h and m. At s = h = m = 0, wetArg is 0, so w is 0.52, dryGain 1 -
        // 0.3744 = 0.6256 and wetGain 1.18 × 0.52 = 0.6136.
        const float w = wetArg < 0.0f ? 0.52f : 0.52f + 0.45f * std::sqrt (std::min (wetArg, 1.0f));
        const float dryGain = 1.0f - 0.72f * w, wetGain = 1.18f * w;
        // Samples per millisecond, once from double and once from float. The line delays use the
        // first and the dispersion taps the second; at 48 kHz both are 48.
        const auto spm = (float) (sr * 0.001);
        const float spm2 = srf * 0.001f;

        constexpr float baseMs[8] { 37.1f, 49.7f, 63.9f, 81.7f, 104.3f, 133.1f, 169.9f, 217.3f };
        // Stereo places from -1 (left) to +1 (right), used both to weight the side input into each
        // line and to pan each line's output.
        constexpr float place[8] { -0.94f, 0.72f, -0.46f, 0.2f, 0.89f, -0.67f, 0.51f, -0.14f };

        auto& histL = history[0];
        // With one history line both references name the same vector, so mono reads and writes
        // left and right in one line.
        auto& histR = history[std::min (history.size(), (size_t) 2) - 1];
        const int l0 = (int) histL.size();

        for (size_t i = 0; i < audio.left.size(); ++i)
        {
            const float L = audio.left[i], R = channels >= 2 ? audio.right[i] : L;
            const float mid = 0.5f * (L + R), side = 0.5f * (L - R);

            // The input is written at head before the reflections are read, and head moves only
            // after all those taps, so every reflection delay is measured from this sample.
            histL[(size_t) head] = L;
            if (history.size() >= 2)
                history[1][(size_t) head] = R;

            phase[0] = advance (phase[0], (float) (erRate / sr));
            // D is the reflection spacing in samples: s = 0 gives 0.0055 × 48000 = 264. X swings
            // it by up to erWobble × 48000, e.g. 10.56 samples at m = 0.
            const float D = erSpacing * srf, X = (erWobble * srf) * sinNearest (phase[0]);
            const auto tap = [&] (const std::vector<float>& line, float delay) { return readAt (line, (float) head - delay); };
            const float erL = 0.56f * tap (histL, D + X) + 0.33f * tap (histR, 1.71f * D - 0.7f * X) - 0.18f * tap (histL, 2.83f * D + 1.2f * X);
            const float erR = 0.54f * tap (histR, 1.17f * D - X) - 0.27f * tap (histL, 2.09f * D + 0.8f * X) + 0.24f * tap (histR, 3.31f * D - 1.1f * X);

            head = (head + 1) % l0;

            float y[8];
            for (int k = 0; k < 8; ++k)
            {
                const auto kk = (size_t) k;
                phase[kk] = advance (phase[kk], (float) (lineRate * (k * 0.052 + 1.0) / sr));
                const float mod = (sinNearest (phase[kk]) + 0.23f * sinNearest (0.43f * phase[kk] + (float) k)) * modDepth;
                const float gLine = 1.0f + 0.055f * m * std::sin (1.37f * (float) k);
                const float d = baseMs[k] * spm * spread * gLine + mod;
                // Both taps are held between 6 samples and 6 short of the line length, so
                // interpolation never straddles the write head.
                const float maxD = (float) lines[kk].size() - 6.0f;
                const auto bound = [maxD] (float x) { return x < 6.0f ? 6.0f : std::min (x, maxD); };
                const float d1 = bound (d), d2 = bound (d * (1.16f + 0.025f * (float) (k % 3)));
                const float a = readAt (lines[kk], (float) lineHead[kk] - d1), b = readAt (lines[kk], (float) lineHead[kk] - d2);
                const float x = a + (b - a) * tapMix;
                // A one-pole lowpass gives the low part; a second one-pole on the remainder gives
                // the band. All three parts are weighted back together.
                low[kk] = low[kk] + (x - low[kk]) * kLow;
                const float hp = x - low[kk];
                band[kk] = band[kk] + (hp - band[kk]) * kBand;
                y[k] = low[kk] * lowGain + hp * hpGain + band[kk] * 0.12f;
            }

            // Mixes the eight line outputs with a Hadamard sign matrix: the entry is +1 when j & k
            // has an even number of set bits. Row 3 reads + - - + + - - +. Scaling by 1/√8 =
            // 0.35355338 keeps the mix energy-preserving.
            for (int j = 0; j < 8; ++j)
            {
                float sum = 0.0f;
                for (int k = 0; k < 8; ++k)
                    sum += (__builtin_popcount ((unsigned) (j & k)) % 2 == 0 ? 1.0f : -1.0f) * y[k];
                const float H = 0.35355338f * sum;
                const float g = j % 2 == 0 ? apEven : apOdd;
                // First-order allpass per row, gain apEven on even rows and apOdd on odd; its
                // stored input and output are its only state.
                const float ap = -g * H + apIn[(size_t) j] + g * apOut[(size_t) j];
                apIn[(size_t) j] = H;
                apOut[(size_t) j] = ap;
                const float er = j < 4 ? erL : erR;
                const float v = side * place[j] * sideGain + mid * midGain + er * erGain + (H + (ap - H) * apMix) * fb;
                auto& line = lines[(size_t) j];
                // The tanh bounds every value written back into a line to ±1, whatever fb and
                // drive are.
                line[(size_t) lineHead[(size_t) j]] = std::tanh (v * drive);
                lineHead[(size_t) j] = lineHead[(size_t) j] + 1 == (int) line.size() ? 0 : lineHead[(size_t) j] + 1;
            }

            float sumL = 0.0f, sumR = 0.0f;
            for (size_t k = 0; k < 8; ++k)
            {
                // Each pan wobbles by up to panDepth around its place and is clamped to ±1. The
                // square-root split keeps power constant: pk = 0 gives 0.7071 to each side.
                const float pk = std::clamp (std::sin (0.37f * phase[k]) * panDepth + place[k], -1.0f, 1.0f);
                sumL += y[k] * std::sqrt ((1.0f - pk) * 0.5f);
                sumR += y[k] * std::sqrt ((1.0f + pk) * 0.5f);
            }
            const float lateL = 0.29f * sumL, lateR = 0.29f * sumR;

            // u stays in 0..1 and scales how much the warp is blended in.
            const float u = 0.5f * std::sin (0.29f * phase[0] + 0.7f) + 0.5f;
            const float dm = sinNearest (1.73f * phase[0]) * (dispWobble * spm2);
            const float dA = readAt (histR, (float) head - (spm2 * span + dm));
            const float dB = readAt (histL, (float) head - (spm2 * spanR - 0.83f * dm));

            const float wetL = dA * dispGain + (erL * erOut + lateL), wetR = dB * dispGain + (erR * erOut + lateR);
            const float warpL = std::tanh (-0.31f * erR + 1.28f * lateR + 0.42f * lateL);
            const float warpR = std::tanh (0.31f * erL + 1.28f * lateL - 0.42f * lateR);
            // The warp amount scales with m squared, so at m = 0 each output is a plain tanh of
            // the wet signal.
            const float amount = (0.52f * u + 0.18f) * warpBase;
            const float outL = std::tanh ((wetL + (warpL - wetL) * amount) * outDrive);
            const float outR = std::tanh ((wetR + (warpR - wetR) * amount) * outDrive);

            audio.left[i] = std::clamp (L * dryGain + outL * wetGain, -1.2f, 1.2f);
            // With one channel the right buffer is never written, and worstDifference skips it.
            if (channels >= 2)
                audio.right[i] = std::clamp (R * dryGain + outR * wetGain, -1.2f, 1.2f);
        }
    }

private:
    // history is the copied delay lines; lines are the eight feedback lines, sized like the
    // engine's quendle lines. head indexes history and lineHead indexes each line.
    std::vector<std::vector<float>> history;
    std::array<std::vector<float>, 8> lines;
    std::array<float, 8> phase {}, low {}, band {}, apIn {}, apOut {};
    std::array<int, 8> lineHead {};
    int head = 0;
};

// ---------------------------------------------------------------------------------------------

class OmbriskModel
{
public:
    // Per-sample model of processOmbrisk. It splits mid and side, shapes mid in three bands,
    // carves and ducks it by envelope, and runs six LFO-moved taps from its copied history. Damped
    // taps are written back crosswise. After the copy it shares nothing with the engine it was
    // built from.
    explicit OmbriskModel (const PelloricDSP& prepared) : history (copyOf (prepared.delayLines)) {}

    void run (Stereo& audio, int channels, float a, float c, float m)
    {
        const double sr = rate;
        // One-pole coefficient 1 - exp(-2π f / sr): 170 Hz at 48 kHz gives about 0.0220.
        const auto pole = [sr] (double hz) { return 1.0f - std::exp ((float) (hz * -twoPi / sr)); };
        const float fLow = 170.0f + 170.0f * (1.0f - c), fHigh = 1350.0f + 2450.0f * c;
        const float kLow = pole (fLow), kHigh = pole (fHigh), kDamp = pole (1700.0 + 2600.0 * (1.0 - (double) c));
        // Envelope followers with 10 ms and 180 ms time constants; at 48 kHz the fast one moves
        // about 0.00208 of the way per sample.
        const float kFast = 1.0f - std::exp (-1.0f / (float) (0.01 * sr)), kSlow = 1.0f - std::exp (-1.0f / (float) (0.18 * sr));
        const float gLow = 1.18f - 0.88f * c, gMid = 0.62f + 0.2f * std::sin (piF * c), gHigh = 0.22f + 1.2f * c;
        const float sideGain = 1.0f + 2.25f * a, writeBase = 0.09f + 0.37f * a, cancel = 0.12f + 0.48f * a;
        const float inverseGain = 0.32f + 0.72f * a, duckDepth = 0.62f * a;
        const auto step1 = (float) (twoPi * (0.027 + 0.095 * (double) c) / sr);
        const auto step2 = (float) (twoPi * (0.019 + 0.071 * (1.0 - (double) c)) / sr);
        const float baseA = 3.2f + 4.9f * c, baseB = 4.1f + 5.7f * c, baseC = 44.0f + 76.0f * a, baseD = 51.0f + 69.0f * a;
        const float baseE = 118.0f + 126.0f * c, baseF = 131.0f + 112.0f * c;
        const float feedBase = 0.78f + 0.38f * c, cross = 0.16f * a, drive = 1.0f + 0.42f * a;
        // Equal-power crossfade: m = 0 gives dry 1 and wet 0, and m = 1 gives dry near 0 and wet
        // 1.08.
        const float dryGain = std::cos (m * piF * 0.5f), wetGain = 1.08f * std::sin (m * piF * 0.5f);
        const float spm = (float) sr * 0.001f;

        auto& left = history[0];
        // One channel makes both references the same line, so mono reads and writes one history.
        auto& right = history[(size_t) std::min (channels, 2) - 1];
        const int length = (int) left.size();

        for (size_t i = 0; i < audio.left.size(); ++i)
        {
            const float L = audio.left[i], R = channels >= 2 ? audio.right[i] : L;
            const float mid = 0.5f * (L + R), side = 0.5f * (L - R);
            lowLp = lowLp + (mid - lowLp) * kLow;
            highLp = highLp + (mid - highLp) * kHigh;
            fast = fast + (std::abs (mid) - fast) * kFast;
            slow = slow + (std::abs (mid) - slow) * kSlow;

            const float shaped = gLow * lowLp + gMid * (highLp - lowLp) + gHigh * (mid - highLp);
            // Share of mid in mid plus side: near 1 for mono input, 0 for pure side. The 0.0001
            // keeps silence from dividing by zero.
            const float centre = std::abs (mid) / (std::abs (side) + std::abs (mid) + 0.0001f);
            // onset is how far the fast envelope exceeds the slow one, relative to the slow one.
            // decay is the reverse gap scaled by 1.75. Both are clamped to 0..1.
            const float onset = std::clamp ((fast - slow) / (slow + 0.0001f), 0.0f, 1.0f);
            const float decay = std::clamp (1.75f * (slow - fast) / (slow + 0.0001f), 0.0f, 1.0f);
            const float carve = a * (0.4f + 0.82f * centre) * (0.82f + 0.3f * onset);
            // keep never drops below 0.02, so at most 98% of the mid is carved away.
            const float keep = carve < 0.0f ? 1.0f : 1.0f - std::min (carve, 0.98f);
            const float inverse = (shaped - 0.62f * mid) * inverseGain;
            const float duck = 1.0f - duckDepth * onset;
            const float preL = (keep * mid + sideGain * side + inverse) * duck;
            const float preR = (keep * mid - sideGain * side + inverse) * duck;

            phase1 = advance (phase1, step1);
            phase2 = advance (phase2, step2);
            const float s1 = sinNearest (phase1), s2 = sinNearest (phase2);

            const auto tap = [&] (const std::vector<float>& line, float d) { return readAt (line, (float) pos - d); };
            const float tA = tap (left, std::max (1.0f, (baseA + 2.2f * s1) * spm));
            const float tB = tap (right, std::max (1.0f, (baseB - 2.5f * s2) * spm));
            const float tC = tap (right, (baseC + 8.0f * s2) * spm);
            const float tD = tap (left, (baseD - 7.0f * s1) * spm);
            const float tE = tap (left, (baseE - 11.0f * s1) * spm);
            const float tF = tap (right, (baseF + 10.0f * s2) * spm);

            const float earlyL = preL - cancel * tA + cross * tB, earlyR = preR - cancel * tB + cross * tA;
            dampL = dampL + (0.62f * tC + 0.38f * tE - dampL) * kDamp;
            dampR = dampR + (0.62f * tD + 0.38f * tF - dampR) * kDamp;
            const float feedGain = a * feedBase * (0.18f + 0.78f * decay);
            const float writeGain = writeBase * (0.42f + 0.58f * decay);

            // Each side's history takes the other side's damped taps, so echoes alternate between
            // channels. The ±1.6 clamp bounds what can recirculate.
            left[(size_t) pos] = std::clamp (preL + std::tanh (dampR) * writeGain, -1.6f, 1.6f);
            if (channels >= 2)
                history[1][(size_t) pos] = std::clamp (preR + std::tanh (dampL) * writeGain, -1.6f, 1.6f);

            const float wetL = std::tanh ((earlyL + dampL * feedGain) * drive);
            const float wetR = std::tanh ((earlyR + dampR * feedGain) * drive);
            audio.left[i] = std::clamp (L * dryGain + wetL * 1.06f * wetGain, -1.15f, 1.15f);
            if (channels >= 2)
                audio.right[i] = std::clamp (R * dryGain + wetR * 1.06f * wetGain, -1.15f, 1.15f);

            // pos moves only after all six taps and the writes, so every tap this sample is
            // measured from the same position.
            pos = (pos + 1) % length;
        }
    }

private:
    std::vector<std::vector<float>> history;
    float lowLp = 0.0f, highLp = 0.0f, fast = 0.0f, slow = 0.0f, dampL = 0.0f, dampR = 0.0f;
    // phase2 starts at 1.7, the engine's start value for its second LFO.
    float phase1 = 0.0f, phase2 = 1.7f;
    int pos = 0;
};

// ---------------------------------------------------------------------------------------------

class VellowayModel
{
public:
    explicit VellowayModel (const PelloricDSP& prepared) : history (copyOf (prepared.delayLines)) {}

    // Per-sample model of processVelloway. A countdown and a random draw start fragments of older
    // history, each played once under a half-sine window, forwards or reversed. Each is partly
    // bit-crushed, sometimes dropped to 0.28, and added to the input.
    void run (Stereo& audio, int channels, float a, float f, float m)
    {
        const double sr = rate;
        // Higher m lowers the start threshold against draws in -1..1: m = 0 needs above 0.74, m =
        // 1 above 0.08.
        const float startThreshold = 0.74f - 0.66f * m;
        const double lengthSec = 0.055 + 0.4 * (double) a, gapSec = 0.045 + 0.34 * (double) (1.0f - m);
        const double reachSec = 0.18 + 2.65 * (double) a;
        const float speedDepth = 0.62f * f, fragmentGain = 0.1f + 0.72f * m;
        // Quantisation steps per unit: f = 0 gives 2^14 = 16384, and f = 1 gives 2^5.5 ≈ 45.25.
        const float levels = std::exp2 (14.0f - 8.5f * f), crushDepth = 0.58f * f;
        const float dropThreshold = 1.34f - 0.58f * f, ageGain = 0.56f + 0.3f * a;
        const int length = (int) history[0].size();
        const auto lengthF = (float) length;
        // A fragment may start no further back than 16 samples short of the whole line.
        const int maxBack = length - 16;
        const int n = std::min (channels, (int) history.size());
        const auto wrap = [lengthF] (float p) {
            while (p < 0.0f)
                p += lengthF;
            while (p >= lengthF)
                p -= lengthF;
            return p;
        };

        for (size_t i = 0; i < audio.left.size(); ++i)
        {
            // Post-decrement: a start is tried only when the countdown had reached zero or below.
            // While draws fail, it keeps falling below zero.
            const int t = countdown--;
            if (t <= 0 && draw() > startThreshold)
            {
                int len = (int) (lengthSec * sr);
                const int shortest = (int) (sr * 0.045), longest = (int) (sr * 0.52);
                // Length is held to 45..520 ms, 2160..24960 samples at 48 kHz; a = 0 asks for
                // 0.055 × 48000 = 2640.
                len = len < shortest ? shortest : std::min (len, longest);
                int back = (int) ((0.11 + std::fabs ((double) draw()) * reachSec) * sr);
                // The start lies at least len + 8 and at most maxBack samples behind the write
                // position.
                back = back < len + 8 ? len + 8 : std::min (back, maxBack);
                const float speed = std::clamp (std::fabs (1.0f + speedDepth * draw()), 0.48f, 1.58f);
                countdown = (int) (sr * gapSec);
                fragmentLength = len;
                fragmentPos = 0;
                // Reversal is drawn only when f exceeds 0.62. A reversed fragment starts len ×
                // speed samples later and runs back toward the start point.
                const bool backwards = f > 0.62f && draw() > 0.18f;
                velocity = backwards ? -speed : speed;
                // Every draw advances the shared state, so the number and order of draws must
                // match the engine's exactly. That includes the short-circuit that skips the
                // reversal draw when f is 0.62 or less.
                readPos = wrap ((backwards ? (float) len * speed : 0.0f) + (float) (writePos - back));
            }

            const bool active = fragmentPos < fragmentLength;
            float window = 0.0f;
            if (active)
            {
                // Half-sine window: the first and last fragment samples get 0 and the middle 1.
                // Fragments shorter than 3 divide by 1 instead.
                const float D = fragmentLength < 3 ? 1.0f : (float) (fragmentLength - 1);
                window = std::sin (piF * std::min (1.0f, (float) fragmentPos / D));
            }

            for (int c = 0; c < n; ++c)
            {
                auto& x = c == 0 ? audio.left[i] : audio.right[i];
                // The dry input is stored before the fragment is added, so history holds
                // unprocessed input and fragments never echo earlier fragments.
                history[(size_t) c][(size_t) writePos] = x;
                float y = 0.0f;
                if (active)
                {
                    float s = readAt (history[(size_t) c], readPos);
                    const float q = std::round (s * levels) / levels;
                    s = s + (q - s) * crushDepth;
                    // The dropout draw is taken per channel, and only while a fragment plays with
                    // f above 0.52. Stereo then uses two draws per sample and mono one.
                    if (f > 0.52f && draw() > dropThreshold)
                        s *= 0.28f;
                    y = s * window * fragmentGain * ageGain;
                }
                x = std::clamp (x + y, -1.25f, 1.25f);
            }

            if (active)
            {
                readPos = wrap (readPos + velocity);
                ++fragmentPos;
            }
            writePos = (writePos + 1) % length;
        }
    }

private:
    // Xorshift32 with shifts 13, 17 and 5. The low 24 bits are divided by 8388607.5 and shifted
    // down by 1, so 0 maps to -1 and 16777215 maps to 1.
    float draw()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (float) ((double) (state & 0xFFFFFFu) / 8388607.5 - 1.0);
    }

    std::vector<std::vector<float>> history;
    // The same start state a fresh engine reports.
    std::uint32_t state = 0x7A41B9D3u;
    int countdown = 0, fragmentLength = 0, fragmentPos = 0, writePos = 0;
    float readPos = 0.0f, velocity = 1.0f;
};

// ---------------------------------------------------------------------------------------------

enum class Signal
{
    noise,
    phrase
};

struct Case
{
    const char* name;
    Signal signal;
    int channels;
    std::array<float, 3> knobs;
};

using Algorithm = void (PelloricDSP::*) (pelloric::AudioBlock, float, float, float) noexcept;

// The engine is always prepared for two channels; channels only sets how many the block shows it,
// matching the models, whose copied history is likewise stereo. Audio is processed in place.
void renderEngine (Algorithm algorithm, Stereo& audio, int channels, const std::array<float, 3>& knobs)
{
    PelloricDSP dsp;
    dsp.prepare (rate, 2);
    for (size_t start = 0; start < audio.left.size(); start += blockSize)
    {
        float* views[2] = { audio.left.data() + start, audio.right.data() + start };
        const int n = (int) std::min ((size_t) blockSize, audio.left.size() - start);
        (dsp.*algorithm) ({ views, channels, n }, knobs[0], knobs[1], knobs[2]);
    }
}

// Worst sample difference over the channels the algorithm writes.
float worstDifference (const Stereo& x, const Stereo& y, int channels)
{
    float worst = 0.0f;
    for (size_t i = 0; i < x.left.size(); ++i)
    {
        worst = std::max (worst, std::abs (x.left[i] - y.left[i]));
        if (channels >= 2)
            worst = std::max (worst, std::abs (x.right[i] - y.right[i]));
    }
    return worst;
}

template <typename Model>
void expectEquivalent (Algorithm algorithm, const Case& k)
{
    SCOPED_TRACE (k.name);
    // Each case regenerates its input, and both copies start from it, so model and engine see
    // identical samples.
    const auto input = k.signal == Signal::noise ? noise (11) : phrase();
    auto expected = input, actual = input;

    // This engine only supplies line sizes and starting contents, prepared exactly as renderEngine
    // prepares its own.
    PelloricDSP sizes;
    sizes.prepare (rate, 2);
    Model model (sizes);
    model.run (expected, k.channels, k.knobs[0], k.knobs[1], k.knobs[2]);
    renderEngine (algorithm, actual, k.channels, k.knobs);

    EXPECT_LE (worstDifference (expected, actual, k.channels), tolerance);
    // The comparison means something only if the algorithm changed the sound.
    EXPECT_GT (worstDifference (expected, input, k.channels), 0.01f);
}

template <int index>
std::array<float, 3> preset (int p)
{
    // The index picks the product's traits (2, 4 and 1 are used below), and p picks one preset's
    // three knob values.
    return pelloric::ProductTraits<index>::presetValues[(size_t) p];
}

constexpr std::array<float, 3> allZero { 0.0f, 0.0f, 0.0f }, allOne { 1.0f, 1.0f, 1.0f };

TEST (Equivalence, QuendleMatchesThePlainModel)
{
    const Case cases[] {
        { "preset 0, noise", Signal::noise, 2, preset<2> (0) },
        { "preset 0, phrase", Signal::phrase, 2, preset<2> (0) },
        { "all knobs at 0, noise", Signal::noise, 2, allZero },
        { "all knobs at 1, phrase", Signal::phrase, 2, allOne },
        { "preset 7, noise", Signal::noise, 2, preset<2> (7) },
        { "mono, preset 5, phrase", Signal::phrase, 1, preset<2> (5) },
    };
    for (const auto& k : cases)
        expectEquivalent<QuendleModel> (&PelloricDSP::processQuendle, k);
}

TEST (Equivalence, OmbriskMatchesThePlainModel)
{
    const Case cases[] {
        { "preset 0, noise", Signal::noise, 2, preset<4> (0) },
        { "preset 0, phrase", Signal::phrase, 2, preset<4> (0) },
        { "all knobs at 0 but mix, noise", Signal::noise, 2, { 0.0f, 0.0f, 1.0f } },
        { "all knobs at 1, phrase", Signal::phrase, 2, allOne },
        { "preset 3, noise", Signal::noise, 2, preset<4> (3) },
        { "mono, preset 6, phrase", Signal::phrase, 1, preset<4> (6) },
    };
    for (const auto& k : cases)
        expectEquivalent<OmbriskModel> (&PelloricDSP::processOmbrisk, k);
}

TEST (Equivalence, VellowayMatchesThePlainModel)
{
    const Case cases[] {
        { "preset 0, noise", Signal::noise, 2, preset<1> (0) },
        { "preset 0, phrase", Signal::phrase, 2, preset<1> (0) },
        { "all knobs at 1 (reversals, dropouts), noise", Signal::noise, 2, allOne },
        { "no age, full mix, phrase", Signal::phrase, 2, { 0.0f, 0.3f, 1.0f } },
        { "mono, preset 3, noise", Signal::noise, 1, preset<1> (3) },
    };
    for (const auto& k : cases)
        expectEquivalent<VellowayModel> (&PelloricDSP::processVelloway, k);
}
} // namespace

namespace
{
// The frame's chain after the algorithm, straight from its description: gain ramp, saturation,
// crossfade with the dry copy, soft knee.
float plainShape (float w, float d, float g, float s)
{
    // Normalised so w × g = 1 maps to exactly 1. The result is then crossfaded toward the dry d by
    // s.
    const float y = std::tanh (w * g * 1.12f) / std::tanh (1.12f);
    const float o = d + (y - d) * s;
    const float width = 0.92f - 0.78f;
    // Written as not-greater so that NaN also returns unshaped. Above 0.78 the knee approaches but
    // never passes 0.92.
    if (! (std::abs (o) > 0.78f))
        return o;
    const float shaped = 0.78f + width * std::tanh ((std::abs (o) - 0.78f) / width);
    return o < 0.0f ? -shaped : shaped;
}

TEST (Equivalence, OutputStageMatchesThePlainChain)
{
    struct StageCase
    {
        const char* name;
        Signal signal;
        float level;      // the processed signal runs this hot, so the knee works
        float gainStart, gainEnd;
        int blockLength;  // odd lengths leave a short tail
        bool fading;
    };
    const StageCase cases[] {
        { "noise at unity, steady gain", Signal::noise, 1.0f, 1.0f, 1.0f, 512, false },
        { "hot noise through the knee, falling gain, fading", Signal::noise, 4.0f, 1.0f, 0.28f, 512, true },
        { "phrase, rising gain, odd blocks", Signal::phrase, 2.0f, 0.3f, 0.9f, 37, true },
        { "single-sample blocks", Signal::phrase, 3.0f, 0.5f, 0.6f, 1, false },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        const auto processed = k.signal == Signal::noise ? noise (3) : phrase();
        const auto dry = noise (4);
        // The chain keeps no state across samples, so 48000 samples cover it.
        const size_t n = (size_t) rate; // one second is plenty for a memoryless chain
        std::vector<float> fade (n), plain (n), fast (processed.left.begin(), processed.left.begin() + (long) n);
        for (size_t i = 0; i < n; ++i)
        {
            // Smoothstep ramp from 0 to just under 1, repeating every 1200 samples.
            const float v = (float) (i % 1200) / 1200.0f;
            fade[i] = v * v * (3.0f - 2.0f * v);
            fast[i] *= k.level;
        }

        float worst = 0.0f;
        for (size_t start = 0; start < n; start += (size_t) k.blockLength)
        {
            const int count = (int) std::min ((size_t) k.blockLength, n - start);
            float plainPeak = 0.0f;
            for (int i = 0; i < count; ++i)
            {
                // A one-sample block uses the end gain; longer blocks ramp from the start gain on
                // the first sample to the end gain on the last.
                const float t = count == 1 ? 1.0f : (float) i / (float) (count - 1);
                const float g = k.gainStart + t * (k.gainEnd - k.gainStart);
                const size_t at = start + (size_t) i;
                plain[at] = plainShape (fast[at], dry.left[at], g, k.fading ? fade[at] : 1.0f);
                plainPeak = std::max (plainPeak, std::abs (plain[at]));
            }
            // Shapes the block in place and returns its peak, which must agree with the plain
            // chain's peak.
            const float peak = pelloric::shapeChannel (fast.data() + start, dry.left.data() + start, count, 0, count,
                                                       k.gainStart, k.gainEnd, k.fading ? fade.data() + start : nullptr);
            EXPECT_NEAR (peak, plainPeak, tolerance);
            for (int i = 0; i < count; ++i)
                worst = std::max (worst, std::abs (fast[start + (size_t) i] - plain[start + (size_t) i]));
        }
        EXPECT_LE (worst, tolerance);
    }
}

TEST (OutputStage, LevelsAndCleaningCoverEverySample)
{
    struct LevelCase
    {
        const char* name;
        std::vector<float> samples;
        float peak, sumOfSquares;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Expected sums: 0.25 + 0.5625 + 0.0625 = 0.875, and eight times 0.01 plus 0.81 = 0.89.
    const LevelCase cases[] {
        { "empty", {}, 0.0f, 0.0f },
        { "short tail only", { 0.5f, -0.75f, 0.25f }, 0.75f, 0.875f },
        { "peak in the tail after a full vector", { 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, -0.9f }, 0.9f, 0.89f },
        { "peak in the first lane", { -1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f }, 1.0f, 1.0f },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        const auto level = pelloric::measureLevel (k.samples.data(), (int) k.samples.size());
        EXPECT_EQ (level.peak, k.peak);
        EXPECT_NEAR (level.sumOfSquares, k.sumOfSquares, 1e-6f);
    }

    // The largest magnitude wherever it sits among the lanes of a whole vector.
    for (size_t lane = 0; lane < 8; ++lane)
    {
        SCOPED_TRACE (lane);
        std::vector<float> samples (16, 0.25f);
        // The negative sample sits in the second group of eight, so the peak must come from the
        // magnitude in any lane.
        samples[8 + lane] = -0.5f;
        EXPECT_EQ (pelloric::measureLevel (samples.data(), (int) samples.size()).peak, 0.5f);
    }

    // Infinities of either sign and NaN must become 0, while finite values beyond ±1 stay as they
    // are.
    std::vector<float> dirty { 0.5f, inf, -inf, std::nanf (""), -0.25f, 1.0f, 2.0f, -3.0f, inf, 0.125f };
    pelloric::zeroNonFinite (dirty.data(), (int) dirty.size());
    const std::vector<float> clean { 0.5f, 0.0f, 0.0f, 0.0f, -0.25f, 1.0f, 2.0f, -3.0f, 0.0f, 0.125f };
    EXPECT_EQ (dirty, clean);
}

// Both channels shaped in one pass must come out, bit for bit, as each shaped alone: with and
// without a crossfade, whole blocks and segments of longer ones, and the knee in use.
TEST (OutputStage, ShapingChannelsTogetherEqualsOneByOne)
{
    struct ShapeCase
    {
        const char* name;
        int count, offset, blockLength;
        bool fading;
    };
    const ShapeCase cases[] {
        { "single sample", 1, 0, 1, false },
        { "short block", 32, 0, 32, false },
        { "ragged tail", 37, 0, 37, true },
        { "second segment of a long block", 256, 256, 700, true },
        { "last segment, uneven", 188, 512, 700, false },
    };
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> sample (-2.0f, 2.0f), share (0.0f, 1.0f);
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        const auto n = (size_t) k.count;
        std::array<std::vector<float>, 2> wet, dry;
        std::vector<float> fade (n);
        for (size_t c = 0; c < 2; ++c)
        {
            wet[c].resize (n);
            dry[c].resize (n);
            for (size_t i = 0; i < n; ++i)
            {
                wet[c][i] = sample (rng);
                dry[c][i] = 0.5f * sample (rng);
            }
        }
        for (auto& f : fade)
            f = share (rng);
        const float* fadeValues = k.fading ? fade.data() : nullptr;
        constexpr float gainStart = 0.9f, gainEnd = 0.6f;

        auto alone = wet;
        std::array<float, 2> alonePeaks {};
        for (size_t c = 0; c < 2; ++c)
            alonePeaks[c] = pelloric::shapeChannel (alone[c].data(), dry[c].data(), k.count, k.offset, k.blockLength, gainStart,
                                                    gainEnd, fadeValues);

        auto together = wet;
        float* processed[] { together[0].data(), together[1].data() };
        const float* dryChannels[] { dry[0].data(), dry[1].data() };
        std::array<float, 2> peaks {};
        pelloric::shapeChannels (processed, dryChannels, 2, k.count, k.offset, k.blockLength, gainStart, gainEnd, fadeValues,
                                 peaks.data());
        for (size_t c = 0; c < 2; ++c)
        {
            // Comparing bits also catches a sign of zero or a NaN payload that == would miss.
            EXPECT_EQ (bits (peaks[c]), bits (alonePeaks[c]));
            for (size_t i = 0; i < n; ++i)
                ASSERT_EQ (bits (together[c][i]), bits (alone[c][i])) << "channel " << c << ", sample " << i;
        }
    }
}

// The frame's single pass over its input must give, bit for bit, what the three passes it
// replaces give: the level, the dry copy with the non-finite samples in it, the cleaned input.
TEST (OutputStage, TakingTheInputEqualsMeasuringCopyingAndCleaning)
{
    const float inf = std::numeric_limits<float>::infinity();
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> sample (-1.5f, 1.5f);
    for (const int count : { 0, 1, 7, 8, 9, 16, 32, 33, 64, 100, 512 })
    {
        SCOPED_TRACE (count);
        std::vector<float> input ((size_t) count);
        for (auto& x : input)
            x = sample (rng);
        // Every eleventh sample from index 3 is replaced: NaN at odd indices, infinity at even
        // ones, so 3 gets NaN, 14 infinity and 25 NaN.
        for (size_t i = 3; i < input.size(); i += 11)
            input[i] = (i % 2 == 0) ? inf : std::nanf ("");

        auto cleaned = input;
        // The expected level is measured before cleaning, non-finite samples included, and
        // takeInput must match it bit for bit.
        const auto expected = pelloric::measureLevel (input.data(), count);
        pelloric::zeroNonFinite (cleaned.data(), count);

        auto taken = input;
        // The dry buffer starts at 9.0, so any sample takeInput fails to copy shows up.
        std::vector<float> dry ((size_t) count, 9.0f);
        const auto level = pelloric::takeInput (taken.data(), dry.data(), count);

        EXPECT_EQ (bits (level.peak), bits (expected.peak));
        EXPECT_EQ (bits (level.sumOfSquares), bits (expected.sumOfSquares));
        EXPECT_EQ (taken, cleaned);
        for (size_t i = 0; i < input.size(); ++i)
            EXPECT_EQ (bits (dry[i]), bits (input[i])) << "at " << i;
    }
}

// Both channels measured, or taken, in one pass must give what each gives alone, bit for bit.
TEST (OutputStage, LevelsOfChannelsTogetherEqualOneByOne)
{
    const float inf = std::numeric_limits<float>::infinity();
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> sample (-1.5f, 1.5f);
    for (const int count : { 0, 1, 7, 32, 37, 512 })
    {
        SCOPED_TRACE (count);
        std::array<std::vector<float>, 2> input;
        for (size_t c = 0; c < 2; ++c)
        {
            input[c].resize ((size_t) count);
            for (auto& x : input[c])
                x = sample (rng) * (c == 0 ? 1.0f : 0.3f);
            // Non-finite samples start at index 2 on the left and 3 on the right, then every
            // thirteenth, so they fall at different places in each channel.
            for (size_t i = 2 + c; i < input[c].size(); i += 13)
                input[c][i] = (i % 2 == 0) ? -inf : std::nanf ("");
        }

        std::array<pelloric::ChannelLevel, 2> together;
        const float* channels[] { input[0].data(), input[1].data() };
        pelloric::measureLevels (channels, 2, count, together.data());
        for (size_t c = 0; c < 2; ++c)
        {
            const auto alone = pelloric::measureLevel (input[c].data(), count);
            EXPECT_EQ (bits (together[c].peak), bits (alone.peak)) << "channel " << c;
            EXPECT_EQ (bits (together[c].sumOfSquares), bits (alone.sumOfSquares)) << "channel " << c;
        }

        auto taken = input, takenAlone = input;
        std::array<std::vector<float>, 2> dry, dryAlone;
        for (size_t c = 0; c < 2; ++c)
        {
            dry[c].assign ((size_t) count, 9.0f);
            dryAlone[c].assign ((size_t) count, 9.0f);
        }
        float* samples[] { taken[0].data(), taken[1].data() };
        float* dryChannels[] { dry[0].data(), dry[1].data() };
        // The same level array is reused; takeInputs must overwrite the earlier measureLevels
        // results.
        pelloric::takeInputs (samples, dryChannels, 2, count, together.data());
        for (size_t c = 0; c < 2; ++c)
        {
            const auto alone = pelloric::takeInput (takenAlone[c].data(), dryAlone[c].data(), count);
            EXPECT_EQ (bits (together[c].peak), bits (alone.peak)) << "channel " << c;
            EXPECT_EQ (bits (together[c].sumOfSquares), bits (alone.sumOfSquares)) << "channel " << c;
            EXPECT_EQ (taken[c], takenAlone[c]) << "channel " << c;
            for (size_t i = 0; i < (size_t) count; ++i)
                ASSERT_EQ (bits (dry[c][i]), bits (dryAlone[c][i])) << "channel " << c << ", sample " << i;
        }
    }
}
} // namespace
