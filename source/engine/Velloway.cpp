#include "PelloricDSP.h"

#include "FractionalRead.h"
#include "VellowayParams.h"
#include "VellowayRandom.h"
#include "VectorMath.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace pelloric
{
namespace
{
// Fragment lengths stay between these, whatever the knob gives.
constexpr double shortestFragmentSec = 0.045;
constexpr double longestFragmentSec = 0.52;

// Every fragment reaches at least this far back.
constexpr double minimumLookBackSec = 0.11;
// Keeps a forward fragment behind the write head even at the fastest rate.
constexpr int lookBackMargin = 8;
// Keeps the look-back clear of the oldest, about-to-be-overwritten end of the line.
constexpr int lineEndMargin = 16;

constexpr float slowestRate = 0.48f;
constexpr float fastestRate = 1.58f;

// Reversal needs a "fragments" setting above this; the draw then reverses above its threshold.
constexpr float reversalFragments = 0.62f;
constexpr float reversalThreshold = 0.18f;

// Dropout draws happen only above this "fragments" setting.
constexpr float dropoutFragments = 0.52f;
constexpr float dropoutGain = 0.28f;

constexpr float outputLimit = 1.25f;
constexpr float pi = 3.14159265358979323846f;

// A negative sliver plus the length can round to the length itself, hence the second test.
inline float wrapIntoLine (float position, float lengthF) noexcept
{
    while (position < 0.0f)
        position += lengthF;
    while (position >= lengthF)
        position -= lengthF;
    return position;
}
} // namespace

namespace detail
{
using namespace simd;

// A block runs in chunks. The fragment timing, read positions and random draws never depend on
// the audio, so they run first for the whole chunk; then each channel records the chunk and
// replays it eight samples at a time.
constexpr int longestChunk = 32;
constexpr int lanes = 8;
constexpr int maxChannels = 2;

// What one block needs, worked out by processVelloway, and the state it carries on.
struct VellowayRun
{
    const VellowayBlockParams* p;
    float* const* channels;
    int numSamples;
    int numActive;
    std::array<float*, maxChannels> lines;
    int lineLength;
    int fragmentLength, gap;
    double sampleRate;
    bool mayReverse, mayDrop;

    std::uint32_t* randomState;
    int* countdown;
    int* fragmentLengthNow;
    int* fragmentPos;
    float* readPos;
    float* speed;
    int* writePos;
    int* startOffsets; // room for maxNotedStarts
    int maxNotedStarts;
    int* startCount;
};

// Lane k of the result is lane index[k] (0 to 15) of low, then high.
PELLORIC_INLINE F8 pick16 (F8 low, F8 high, I8 index) noexcept
{
#if defined(__clang__)
    // Clang shuffles only by indices known when compiling.
    alignas (32) float both[2 * lanes];
    store (both, low);
    store (both + lanes, high);
    F8 picked;
    for (int k = 0; k < lanes; ++k)
        picked[k] = both[index[k] & (2 * lanes - 1)];
    return picked;
#else
    return __builtin_shuffle (low, high, index);
#endif
}

// round-half-away-from-zero of every lane, as std::round; large values are whole already.
PELLORIC_INLINE F8 roundAway (F8 x) noexcept
{
    const I8 sign = bitsOf (x) & static_cast<std::int32_t> (0x80000000u);
    const F8 magnitude = abs (x);
    const I8 whole = ~(magnitude < 8388608.0f); // 2^23 and above, or NaN
    const F8 t = toFloat (truncateToInt (select (whole, splat<F8> (0.0f), x)));
    const F8 away = onlyWhere (abs (x - t) >= 0.5f, bits<F8> (bitsOf (splat<F8> (1.0f)) | sign));
    return select (whole, x, bits<F8> (bitsOf (t + away) | sign));
}

PELLORIC_MULTI_TARGET void runVelloway (const VellowayRun& run) noexcept
{
    const auto& p = *run.p;
    // Held in locals: the per-sample stores could otherwise alias them.
    const int lineLength = run.lineLength, numActive = run.numActive;
    const bool mayDrop = run.mayDrop;
    const float lineLengthF = static_cast<float> (lineLength);
    const int maxBack = lineLength - lineEndMargin;
    const float fragmentLengthF = static_cast<float> (run.fragmentLength);
    const double sr = run.sampleRate;
    const F8 lengthF = splat<F8> (lineLengthF);

    std::uint32_t random = *run.randomState;
    int countdown = *run.countdown, length = *run.fragmentLengthNow, fragmentPos = *run.fragmentPos;
    float readPos = *run.readPos, speed = *run.speed;
    int writePos = *run.writePos;
    const auto spanOf = [] (int fragmentLength) { return fragmentLength < 3 ? 1.0f : static_cast<float> (fragmentLength - 1); };
    float span = spanOf (length);

    const I8 iota { 0, 1, 2, 3, 4, 5, 6, 7 };
    // A sample's place in its fragment, or -1 outside one.
    alignas (32) float window[longestChunk], readAt[longestChunk], fragmentAt[longestChunk], spanAt[longestChunk];
    alignas (32) float drop[maxChannels][longestChunk];
    alignas (32) float replay[longestChunk], previous[longestChunk];
    alignas (32) int at[longestChunk], clash[longestChunk];

    for (int start = 0; start < run.numSamples; start += longestChunk)
    {
        const int n = std::min (longestChunk, run.numSamples - start);
        const int padded = (n + lanes - 1) / lanes * lanes;
        if (! mayDrop)
            for (int c = 0; c < numActive; ++c)
                std::fill (drop[c], drop[c] + n, 1.0f);
        // The chunk records from here; n is no longer than any usable line.
        const int firstWrite = writePos;
        const auto writtenAt = [&] (int i) { return firstWrite + i < lineLength ? firstWrite + i : firstWrite + i - lineLength; };

        // Timing, positions and draws, in the order the samples make them.
        for (int i = 0; i < n; ++i)
        {
            const auto timer = countdown--;
            if (timer <= 0 && vellowayDraw (random) > p.startThreshold)
            {
                const auto u2 = vellowayDraw (random);
                auto back = static_cast<int> ((minimumLookBackSec + std::fabs (static_cast<double> (u2)) * p.reachSec) * sr);
                back = back < run.fragmentLength + lookBackMargin ? run.fragmentLength + lookBackMargin : std::min (back, maxBack);

                const auto u3 = vellowayDraw (random);
                const auto rate = std::clamp (std::fabs (1.0f + p.speedDepth * u3), slowestRate, fastestRate);

                countdown = run.gap;
                length = run.fragmentLength;
                span = spanOf (length);
                fragmentPos = 0;
                if (*run.startCount < run.maxNotedStarts)
                    run.startOffsets[*run.startCount] = start + i;
                ++*run.startCount;

                const bool backwards = run.mayReverse && vellowayDraw (random) > reversalThreshold;
                const auto behind = static_cast<float> (writtenAt (i) - back);
                // A backward fragment ends where a forward one would have started.
                speed = backwards ? -rate : rate;
                readPos = wrapIntoLine (backwards ? fragmentLengthF * rate + behind : behind, lineLengthF);
            }

            if (fragmentPos < length)
            {
                fragmentAt[i] = static_cast<float> (fragmentPos);
                spanAt[i] = span;
                readAt[i] = readPos;
                for (int c = 0; mayDrop && c < numActive; ++c)
                    drop[c][i] = vellowayDraw (random) > p.dropThreshold ? dropoutGain : 1.0f;
                readPos = wrapIntoLine (readPos + speed, lineLengthF);
                ++fragmentPos;
            }
            else
            {
                fragmentAt[i] = -1.0f;
                readAt[i] = 0.0f;
                spanAt[i] = 1.0f;
                for (int c = 0; mayDrop && c < numActive; ++c)
                    drop[c][i] = 1.0f;
            }
        }
        writePos = writtenAt (n);
        for (int i = n; i < padded; ++i)
        {
            fragmentAt[i] = -1.0f;
            readAt[i] = 0.0f;
            spanAt[i] = 1.0f;
            for (int c = 0; c < maxChannels; ++c)
                drop[c][i] = 1.0f;
        }

        // The fade of every sample across its fragment, and the reads that meet this chunk's
        // recording: each sample is recorded before it is replayed, so a read just ahead of the
        // write position must see what the line held before the chunk was recorded.
        bool anyClash = false;
        for (int i = 0; i < padded; i += lanes)
        {
            const F8 position = load<F8> (fragmentAt + i);
            const I8 playing = position >= 0.0f;
            I8 written = firstWrite + i + iota;
            written = written - ((written >= lineLength) & lineLength);
            std::memcpy (at + i, &written, sizeof written);

            const F8 across = pi * min (splat<F8> (1.0f), position / load<F8> (spanAt + i));
            // Outside a fragment, any argument the sine takes without the library.
            store (window + i, select (playing, across, splat<F8> (1.0f)));

            // Both lie within the line: one subtraction wraps it, where a division would cost more.
            I8 ahead = truncateToInt (load<F8> (readAt + i)) - written + lineLength;
            ahead = ahead - ((ahead >= lineLength) & lineLength);
            const I8 later = (n - 1 - i) - iota;
            const I8 meets = playing & (((ahead >= 1) & (ahead <= later)) | (ahead + 1 <= later));
            std::memcpy (clash + i, &meets, sizeof meets);
            anyClash = anyClash || anySet (meets);
        }
        sinClose (window, n);

        for (int c = 0; c < numActive; ++c)
        {
            float* const line = run.lines[(size_t) c];
            float* const samples = run.channels[c] + start;
            // A whole chunk that does not wrap records into one stretch of the line.
            if (n == longestChunk && at[0] + longestChunk <= lineLength)
            {
                copyVectors<longestChunk> (line + at[0], previous);
                copyVectors<longestChunk> (samples, line + at[0]);
            }
            else
                for (int i = 0; i < n; ++i)
                {
                    previous[i] = line[at[i]];
                    line[at[i]] = samples[i];
                }

            for (int i = 0; i < padded; i += lanes)
            {
                F8 pos = load<F8> (readAt + i);
                pos = pos - onlyWhere (pos >= lengthF, lengthF);
                const I8 i0 = truncateToInt (pos);
                F8 a, b;
                // Within a fragment neighbouring reads lie under two samples apart: sixteen samples
                // from the lowest hold all eight pairs, clear of the line's end.
                const int lowest = std::min (i0[0], i0[lanes - 1]);
                if (lowest + 2 * lanes <= lineLength && allSet ((i0 >= lowest) & (i0 <= lowest + 2 * lanes - 2)))
                {
                    const F8 low = load<F8> (line + lowest), high = load<F8> (line + lowest + lanes);
                    a = pick16 (low, high, i0 - lowest);
                    b = pick16 (low, high, i0 - lowest + 1);
                }
                else
                {
                    const I8 next = i0 + 1;
                    const I8 i1 = next & ~(next == lineLength);
                    for (int k = 0; k < lanes; ++k)
                    {
                        a[k] = line[i0[k]];
                        b[k] = line[i1[k]];
                    }
                }
                store (replay + i, a + (b - a) * (pos - toFloat (i0)));
            }
            // The rare reads that met this chunk's recording take the older samples.
            for (int i = 0; anyClash && i < n; ++i)
                if (clash[i])
                {
                    const auto valueAt = [&] (int index) PELLORIC_INLINE_LAMBDA {
                        const int offset = (index - at[i] + lineLength) % lineLength;
                        return offset >= 1 && offset < n - i ? previous[i + offset] : line[index];
                    };
                    const auto i0 = static_cast<int> (readAt[i]);
                    const auto i1 = i0 + 1 >= lineLength ? 0 : i0 + 1;
                    const float v0 = valueAt (i0);
                    replay[i] = v0 + (valueAt (i1) - v0) * (readAt[i] - static_cast<float> (i0));
                }

            // The padding lanes are worked out but never stored.
            alignas (32) float out[longestChunk], in[longestChunk];
            copyFloats<longestChunk> (samples, n, in);
            std::fill (in + n, in + padded, 0.0f);
            for (int i = 0; i < padded; i += lanes)
            {
                F8 s = load<F8> (replay + i);
                const F8 q = roundAway (s * p.levels) / p.levels;
                s = s + (q - s) * p.crushDepth;
                s = s * load<F8> (drop[c] + i);
                const F8 y = onlyWhere (load<F8> (fragmentAt + i) >= 0.0f, s * load<F8> (window + i) * p.fragmentGain * p.ageGain);
                store (out + i, clamp (load<F8> (in + i) + y, -outputLimit, outputLimit));
            }
            copyFloats<longestChunk> (out, n, samples);
        }

        // Recording moves on a sample per sample; a playing fragment's replay by its rate, forward
        // or backward: for it, the chunk after next lies a chunk's reach or two away.
        const int reach = static_cast<int> (std::fabs (speed) * static_cast<float> (longestChunk)) + 1;
        const int replayFrom = static_cast<int> (readPos) + (speed < 0.0f ? -2 * reach : reach);
        for (int c = 0; c < numActive; ++c)
        {
            prefetchLaterChunk<true> (run.lines[(size_t) c], lineLength, writePos, longestChunk, n);
            if (fragmentPos < length)
                prefetchSamples (run.lines[(size_t) c], lineLength, replayFrom, reach);
        }
    }

    *run.randomState = random;
    *run.countdown = countdown;
    *run.fragmentLengthNow = length;
    *run.fragmentPos = fragmentPos;
    *run.readPos = readPos;
    *run.speed = speed;
    *run.writePos = writePos;
}
} // namespace detail

void PelloricDSP::processVelloway (AudioBlock block, float age, float fragments, float mix) noexcept
{
    vellowayFragmentStartCount = 0;
    if (! hasUsableLines() || block.numSamples <= 0)
        return;
    age = usableKnob (age);
    fragments = usableKnob (fragments);
    mix = usableKnob (mix);

    const simd::ScopedFlushDenormals flushDenormals;
    const auto sr = sampleRate;
    if (! vellowayKnobs.holds (age, fragments, mix))
    {
        auto& setup = vellowaySetup;
        setup.params = computeVellowayBlockParams (age, fragments, mix);
        // Fragment length and gap depend only on the knobs and the rate, so they hold for the block.
        const auto shortest = static_cast<int> (sr * shortestFragmentSec);
        const auto longest = static_cast<int> (sr * longestFragmentSec);
        const auto fragmentLength = static_cast<int> (setup.params.lengthSec * sr);
        setup.fragmentLength = fragmentLength < shortest ? shortest : std::min (fragmentLength, longest);
        setup.gap = static_cast<int> (sr * setup.params.gapSec);
        setup.mayReverse = fragments > reversalFragments;
        setup.mayDrop = fragments > dropoutFragments;
        vellowayKnobs.keep (age, fragments, mix);
    }

    // Every member is set below: zeroing first costs a string store per block.
    detail::VellowayRun run;
    run.p = &vellowaySetup.params;
    run.channels = block.channels;
    run.numSamples = block.numSamples;
    run.numActive = std::max (0, std::min ({ block.numChannels, numChannels, static_cast<int> (delayLines.size()), detail::maxChannels }));
    run.lines = {};
    for (int c = 0; c < run.numActive; ++c)
        run.lines[(size_t) c] = delayLines[(size_t) c].data();
    run.lineLength = static_cast<int> (delayLines.front().size());
    run.sampleRate = sr;
    run.fragmentLength = vellowaySetup.fragmentLength;
    run.gap = vellowaySetup.gap;
    run.mayReverse = vellowaySetup.mayReverse;
    run.mayDrop = vellowaySetup.mayDrop;

    run.randomState = &vellowayRandomState;
    run.countdown = &vellowayCountdown;
    run.fragmentLengthNow = &vellowayFragmentLength;
    run.fragmentPos = &vellowayFragmentPos;
    run.readPos = &vellowayReadPos;
    run.speed = &vellowaySpeed;
    run.writePos = &writePos;
    run.startOffsets = vellowayFragmentStarts.data();
    run.maxNotedStarts = maxNotedFragmentStarts;
    run.startCount = &vellowayFragmentStartCount;
    detail::runVelloway (run);
}
} // namespace pelloric
