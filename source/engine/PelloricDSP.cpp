#include "PelloricDSP.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pelloric
{
void PelloricDSP::prepare (double newSampleRate, int channelCount, bool withQuendleLines)
{
    const bool usableRate = isUsableSampleRate (newSampleRate);
    sampleRate = newSampleRate;
    numChannels = std::clamp (channelCount, 1, 2);
    quendleKnobs = ombriskKnobs = vellowayKnobs = KnobsSeen {};

    // Sized keeping memory already held; reset then clears every line.
    const auto historyLength = usableRate ? static_cast<int> (std::ceil (newSampleRate * historySeconds)) : 0;
    delayLines.resize ((size_t) numChannels);
    for (auto& line : delayLines)
        line.resize ((size_t) historyLength);

    for (size_t k = 0; k < quendleLines.size(); ++k)
    {
        const auto length = usableRate && withQuendleLines
                                ? static_cast<std::uint64_t> (std::ceil ((newSampleRate * quendleLineSeconds[k]) * quendleLineHeadroom))
                                      + quendleLineMargin
                                : 0;
        quendleLines[k].resize ((size_t) length);
    }

    reset();
}

void PelloricDSP::reset() noexcept
{
    // One memset per line (all-zero bits are 0.0f): sanitized builds check it once, not store by
    // store. An empty line may have no storage at all, which memset must not be given.
    const auto clear = [] (Line& line)
    {
        if (! line.empty())
            std::memset (line.data(), 0, line.size() * sizeof (float));
    };
    for (auto& line : delayLines)
        clear (line);
    for (auto& line : quendleLines)
        clear (line);

    writePos = 0;

    quendleWritePos.fill (0);
    quendleLowState.fill (0.0f);
    quendleBandState.fill (0.0f);
    quendleAllpassIn.fill (0.0f);
    quendleAllpassOut.fill (0.0f);
    for (int k = 0; k < numQuendleLines; ++k)
        quendlePhase[(size_t) k] = static_cast<float> (k) * quendlePhaseStep;

    ombriskLowLp = ombriskHighLp = ombriskFastEnv = ombriskSlowEnv = 0.0f;
    ombriskDamp = { 0.0f, 0.0f };
    ombriskLfoPhase = { 0.0f, ombriskSecondPhaseStart };

    // The velloway generator runs on across resets on purpose.
    vellowayCountdown = 0;
    vellowayFragmentLength = 0;
    vellowayFragmentPos = 0;
    vellowayReadPos = 0.0f;
    vellowaySpeed = 1.0f;
}

bool PelloricDSP::hasUsableLines() const noexcept
{
    return ! delayLines.empty() && delayLines.front().size() >= (size_t) minimumHistoryLength;
}
} // namespace pelloric
