#include "PelloricDSP.h"

#include "FractionalRead.h"
#include "VellowayParams.h"
#include "VellowayRandom.h"

#include <algorithm>
#include <cmath>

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

void PelloricDSP::processVelloway (AudioBlock block, float age, float fragments, float mix) noexcept
{
    if (! hasUsableLines() || block.numSamples <= 0)
        return;

    const auto p = computeVellowayBlockParams (age, fragments, mix);

    const auto lineLength = static_cast<int> (delayLines.front().size());
    const auto lineLengthF = static_cast<float> (lineLength);
    const auto maxBack = lineLength - lineEndMargin;
    const auto sr = sampleRate;

    const auto numActive = std::max (0, std::min ({ block.numChannels, numChannels, static_cast<int> (delayLines.size()) }));

    // Fragment length and gap depend only on the knobs and the rate, so they hold for the block.
    const auto shortest = static_cast<int> (sr * shortestFragmentSec);
    const auto longest = static_cast<int> (sr * longestFragmentSec);
    auto fragmentLength = static_cast<int> (p.lengthSec * sr);
    fragmentLength = fragmentLength < shortest ? shortest : std::min (fragmentLength, longest);
    const auto gap = static_cast<int> (sr * p.gapSec);
    const auto fragmentLengthF = static_cast<float> (fragmentLength);

    const bool mayReverse = fragments > reversalFragments;
    const bool mayDrop = fragments > dropoutFragments;

    for (int i = 0; i < block.numSamples; ++i)
    {
        const auto timer = vellowayCountdown--;
        if (timer <= 0 && vellowayDraw (vellowayRandomState) > p.startThreshold)
        {
            const auto u2 = vellowayDraw (vellowayRandomState);
            auto back = static_cast<int> ((minimumLookBackSec + std::fabs (static_cast<double> (u2)) * p.reachSec) * sr);
            back = back < fragmentLength + lookBackMargin ? fragmentLength + lookBackMargin : std::min (back, maxBack);

            const auto u3 = vellowayDraw (vellowayRandomState);
            const auto rate = std::clamp (std::fabs (1.0f + p.speedDepth * u3), slowestRate, fastestRate);

            vellowayCountdown = gap;
            vellowayFragmentLength = fragmentLength;
            vellowayFragmentPos = 0;

            const bool backwards = mayReverse && vellowayDraw (vellowayRandomState) > reversalThreshold;
            const auto behind = static_cast<float> (writePos - back);
            if (backwards)
            {
                // Ends where a forward fragment would have started.
                vellowaySpeed = -rate;
                vellowayReadPos = wrapIntoLine (fragmentLengthF * rate + behind, lineLengthF);
            }
            else
            {
                vellowaySpeed = rate;
                vellowayReadPos = wrapIntoLine (behind, lineLengthF);
            }
        }

        const bool active = vellowayFragmentPos < vellowayFragmentLength;
        auto window = 0.0f;
        if (active)
        {
            const auto span = vellowayFragmentLength < 3 ? 1.0f : static_cast<float> (vellowayFragmentLength - 1);
            window = std::sin (pi * std::min (1.0f, static_cast<float> (vellowayFragmentPos) / span));
        }

        for (int c = 0; c < numActive; ++c)
        {
            auto& line = delayLines[(size_t) c];
            auto* samples = block.channels[c];
            const auto x = samples[i];
            line[(size_t) writePos] = x;

            auto y = 0.0f;
            if (active)
            {
                auto s = readFractional (line, vellowayReadPos);
                const auto q = std::roundf (s * p.levels) / p.levels;
                s = s + (q - s) * p.crushDepth;
                if (mayDrop && vellowayDraw (vellowayRandomState) > p.dropThreshold)
                    s *= dropoutGain;
                y = s * window * p.fragmentGain * p.ageGain;
            }

            samples[i] = std::clamp (x + y, -outputLimit, outputLimit);
        }

        if (active)
        {
            vellowayReadPos = wrapIntoLine (vellowayReadPos + vellowaySpeed, lineLengthF);
            ++vellowayFragmentPos;
        }

        if (++writePos >= lineLength)
            writePos = 0;
    }
}
} // namespace pelloric
