#pragma once

#include <array>
#include <cstdint>

namespace pelloric
{
// What the quendle algorithm derives from size, shape and mix once per block.
// Single precision except the two modulation rates.
struct QuendleBlockParams
{
    static constexpr int numLines = 8;

    float spread;      // scale of the line delays
    float fb;          // feedback gain of the mixed lines
    float kLow;        // line low-pass coefficient
    float kBand;       // coefficient of the low-pass on the high-passed part
    float lowGain;     // low-passed part in the line output
    float hpGain;      // high-passed part in the line output
    float tapMix;      // crossfade between the two reads of a line
    float modDepth;    // line delay modulation depth, samples
    double lineRate;   // line modulation rate, rad/s
    double erRate;     // early-tap modulation rate, rad/s
    float erSpacing;   // early tap spacing, seconds
    float erWobble;    // early tap modulation, seconds
    float midGain;     // mid signal into every line
    float sideGain;    // side signal into the lines
    float erGain;      // early sums into the lines
    float apEven;      // all-pass coefficient of the even lines
    float apOdd;       // all-pass coefficient of the odd lines
    float apMix;       // share of the all-pass output
    float drive;       // gain before the line tanh
    float panDepth;    // pan movement
    float erOut;       // early sums in the output
    float span;        // displaced tap delay, ms
    float spanR;       // second displaced tap delay, ms
    float dispWobble;  // displaced tap modulation, ms
    float dispGain;    // displaced tap level
    float warpBase;    // warp amount before its LFO
    float outDrive;    // gain before the output tanh
    float w;           // wet weight
    float dryGain;     // dry share of the output
    float wetGain;     // wet share of the output
    std::array<float, numLines> gLine; // per-line delay factor
    float srf;         // sample rate in single precision
    float spm;         // samples per millisecond for the feedback lines, formed in double
    float spmHistory;  // samples per millisecond for the displaced taps, formed in single
};

QuendleBlockParams computeQuendleBlockParams (float size, float shape, float mix, double sampleRate) noexcept;

// Everything a quendle block takes from the knobs, the rate and the line lengths: it holds for
// as long as none of them moves, which is most blocks.
struct QuendleBlockSetup
{
    static constexpr int numLines = QuendleBlockParams::numLines;
    static constexpr int historyTaps = 8; // early taps 1 to 6, then the two displaced taps

    QuendleBlockParams params;
    int chunkLimit;
    int historyLength;
    std::array<bool, historyTaps> tapReadsRight; // which history role each tap reads
    std::array<float, historyTaps> tapBase, tapSwing;
    float tapWobble, dispWobbleSamples;
    bool smoothLines, smoothHistory; // delays move by well under a sample across eight samples, but for wraps
    std::array<float, numLines> lineDelay, secondRatio, maxDelay, allpassCoeff, phaseStep;
    std::array<std::int32_t, numLines> length;
    float earlyPhaseStep;
};
} // namespace pelloric
