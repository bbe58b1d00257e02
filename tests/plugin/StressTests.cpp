// Hostile input, extreme rates and block sizes, layout changes: every preset must stay sound.

#include "TestSupport.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace
{
// firstProblem fails any output at or above this magnitude, for input up to full scale.
constexpr float outputCeiling = 0.92f;
constexpr float fullScale = 1.0f;
// This level is below the smallest normal float, about 1.18e-38, so noise scaled by it is
// subnormal.
constexpr float subnormalLevel = 1.0e-39f;
// The half period is rate / 441 / 2 samples: 50 at 44100 Hz, 9 at 8000 Hz, 435 at 384000 Hz.
constexpr double squareHz = 441.0;
constexpr double segmentSeconds = 0.25;
// The burst starts 30% into the segment and lasts 10 ms, never less than one sample.
constexpr double burstStartFraction = 0.3;
constexpr double burstSeconds = 0.01;
constexpr double recoverySeconds = 0.5;
constexpr float recoveryInputLevel = 0.3f;
constexpr int maxHostBlock = 8192;
// The rates run from 8000 Hz to 384000 Hz, so every run covers low and very high rates.
const double sampleRates[] = { 8000.0, 22050.0, 44100.0, 96000.0, 192000.0, 384000.0 };

enum class Signal
{
    noise,
    dcUp,
    dcDown,
    square,
    subnormal,
    nanBurst,
    infinityBurst
};
// The test loops over this array, so a Signal left out of it is never run.
constexpr Signal signals[] = { Signal::noise, Signal::dcUp, Signal::dcDown, Signal::square,
                               Signal::subnormal, Signal::nanBurst, Signal::infinityBurst };

const char* nameOf (Signal s)
{
    switch (s)
    {
        case Signal::noise: return "full-scale noise";
        case Signal::dcUp: return "DC +1";
        case Signal::dcDown: return "DC -1";
        case Signal::square: return "full-scale square";
        case Signal::subnormal: return "subnormal noise";
        case Signal::nanBurst: return "noise with a NaN burst";
        case Signal::infinityBurst: return "noise with an infinity burst";
    }
    // Reached only for a value outside the enum.
    return "";
}

// Block sizes a host may use: announced maximum, then a generator of the sizes it delivers.
struct BlockPattern
{
    const char* name;
    // Passed to prepareToPlay as the maximum block size, and also the fixed size when varying is
    // false.
    int announced;
    // When true, each block size is drawn uniformly from 1 to announced.
    bool varying;
};
constexpr BlockPattern blockPatterns[] = {
    { "fixed 1", 1, false },
    { "fixed 64", 64, false },
    { "fixed 8192", maxHostBlock, false },
    { "varying up to 8192", maxHostBlock, true },
    { "varying up to 32", 32, true },
};

// The channels draw from one generator in turn, so each channel gets different noise. The same
// seed always gives the same buffer.
juce::AudioBuffer<float> makeSignal (Signal s, int channels, int samples, double sampleRate, unsigned seed)
{
    juce::AudioBuffer<float> audio (channels, samples);
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> unit (-1.0f, 1.0f);
    // At 8000 Hz a 0.25 s segment has 2000 samples, so the burst covers samples 600 to 679, 80
    // samples in all.
    const auto burstStart = (int) (burstStartFraction * samples);
    const auto burstEnd = burstStart + std::max ((int) (burstSeconds * sampleRate), 1);
    const auto halfPeriod = std::max ((int) (sampleRate / squareHz / 2.0), 1);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
        {
            float x = 0.0f;
            switch (s)
            {
                case Signal::noise: x = fullScale * unit (rng); break;
                case Signal::dcUp: x = fullScale; break;
                case Signal::dcDown: x = -fullScale; break;
                case Signal::square: x = (i / halfPeriod) % 2 == 0 ? fullScale : -fullScale; break;
                case Signal::subnormal: x = subnormalLevel * unit (rng); break;
                case Signal::nanBurst:
                case Signal::infinityBurst:
                    x = recoveryInputLevel * unit (rng);
                    if (i >= burstStart && i < burstEnd)
                        x = s == Signal::nanBurst ? std::numeric_limits<float>::quiet_NaN()
                                                  : (i % 2 == 0 ? 1.0f : -1.0f) * std::numeric_limits<float>::infinity();
                    break;
            }
            audio.setSample (c, i, x);
        }
    return audio;
}

// Runs `audio` through in place with the pattern's block sizes.
void processWithPattern (PelloricProcessor& p, juce::AudioBuffer<float>& audio, const BlockPattern& pattern, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_int_distribution<int> size (1, pattern.announced);
    juce::MidiBuffer midi;
    for (int start = 0; start < audio.getNumSamples();)
    {
        // The last block is cut to the samples that remain, so a varying pattern never overruns
        // the buffer.
        const int n = std::min (pattern.varying ? size (rng) : pattern.announced, audio.getNumSamples() - start);
        // The view refers to audio's own channel memory at offset start, so processBlock writes
        // the result in place without a copy.
        juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, n);
        p.processBlock (view, midi);
        start += n;
    }
}

// Empty when every output sample whose input was finite is finite, below the ceiling and normal.
std::string firstProblem (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output)
{
    for (int c = 0; c < output.getNumChannels(); ++c)
        for (int i = 0; i < output.getNumSamples(); ++i)
        {
            // Samples whose input was NaN or infinite are not judged, since only the burst itself
            // can excuse bad output.
            if (! std::isfinite (input.getSample (c, i)))
                continue;
            const float y = output.getSample (c, i);
            // Subnormal output counts as a failure too, along with non-finite output and output at
            // or above the ceiling.
            if (! std::isfinite (y) || std::abs (y) >= outputCeiling || std::fpclassify (y) == FP_SUBNORMAL)
                return "channel " + std::to_string (c) + " sample " + std::to_string (i) + ": " + std::to_string (y);
        }
    return {};
}

bool allFinite (const pelloric::Line& line)
{
    return std::all_of (line.begin(), line.end(), [] (float x) { return std::isfinite (x); });
}

// Checks the engine's stored state: every sample of every delay line and quendle line, and
// safetyGain.
bool engineIsFinite (const PelloricProcessor& p)
{
    const auto finiteLines = [] (const auto& lines) { return std::all_of (std::begin (lines), std::end (lines), allFinite); };
    return finiteLines (p.dsp.delayLines) && finiteLines (p.dsp.quendleLines) && std::isfinite (p.safetyGain);
}
} // namespace

// Every preset meets every signal; the rate and the block pattern rotate with them, so each
// signal also meets every rate and every pattern. Each run re-prepares stereo, mono, stereo.
TEST (Stress, EveryPresetAndSignalAtExtremeRatesAndBlockSizes)
{
    constexpr int numRates = (int) std::size (sampleRates);
    constexpr int numPatterns = (int) std::size (blockPatterns);
    for (int preset = 0; preset < PelloricProcessor::numFactoryPrograms; ++preset)
        for (int s = 0; s < (int) std::size (signals); ++s)
        {
            const auto signal = signals[s];
            // Worked rotation: preset 4 with signal 3 gives rate index 7 % 6 = 1 (22050 Hz) and
            // pattern (4 + 6) % 5 = 0 (fixed 1).
            const double sampleRate = sampleRates[(preset + s) % numRates];
            const auto& pattern = blockPatterns[(preset + 2 * s) % numPatterns];
            SCOPED_TRACE (std::string (nameOf (signal)) + ", preset " + std::to_string (preset) + ", "
                          + std::to_string ((int) sampleRate) + " Hz, blocks " + pattern.name);

            PelloricProcessor p;
            p.setCurrentProgram (preset);
            // The same processor is re-laid out and re-prepared three times, so state from an
            // earlier layout must not break the next one.
            for (const auto& layout : { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo() })
            {
                ASSERT_TRUE (test::setLayout (p, layout));
                p.prepareToPlay (sampleRate, pattern.announced);
                // A run always spans at least three announced blocks: at 8000 Hz with 8192-sample
                // blocks, that is 24576 samples instead of 2000.
                const int samples = std::max ((int) (segmentSeconds * sampleRate), 3 * pattern.announced);
                const auto input = makeSignal (signal, layout.size(), samples, sampleRate, (unsigned) (preset * 16 + s));
                // The copy is processed, and the untouched input tells firstProblem which samples
                // were finite.
                auto output = input;
                processWithPattern (p, output, pattern, (unsigned) s);
                ASSERT_EQ (firstProblem (input, output), "") << layout.getDescription();
            }

            // After any of it, ordinary input gives ordinary output again.
            ASSERT_TRUE (engineIsFinite (p));
            // Recovery always uses noise with seed 99 at 0.3 of full scale, whatever signal came
            // before.
            const auto calm = makeSignal (Signal::noise, 2, (int) (recoverySeconds * sampleRate), sampleRate, 99);
            auto quiet = calm;
            quiet.applyGain (recoveryInputLevel);
            auto recovered = quiet;
            processWithPattern (p, recovered, pattern, 7);
            EXPECT_EQ (firstProblem (quiet, recovered), "") << "after the run";
            // The second half of the recovery must hold some non-zero output, so a processor left
            // silent fails.
            EXPECT_GT (recovered.getMagnitude (recovered.getNumSamples() / 2, recovered.getNumSamples() / 2), 0.0f)
                << "silent after the run";
        }
}
