/*
 * Drives a PelloricProcessor through prepareToPlay and processBlock and checks the frame around
 * its engine: line sizes per rate, the rest state prepare leaves, the transition a parameter jump
 * starts, the meters, and output under bad rates, block sizes, non-finite samples and non-finite
 * host values. A jump is raised by setCurrentProgram or parametersJumped and picked up by the next
 * block, which runs FadeOut, Hold, FadeIn, then Idle. The engine reset it asks for is applied at
 * the start of a block that begins inside Hold, where smoothedParams also snap to the parameter
 * values. Most tests use Rig, which prepares a processor and renders blocks of constant value.
 */
#include "TestSupport.h"

#include <cmath>
#include <optional>

namespace
{
// The transition lengths below are counted in samples at this rate, so 1200 samples is 25 ms only
// here.
constexpr double rate = 48000.0;
// Transition lengths at 48 kHz: 25, 95 and 75 ms.
constexpr int fadeOutLength = 1200, holdLength = 4560, fadeInLength = 3600;

// Holds one prepared processor and one MIDI buffer reused for every block, so all state carries
// from one run to the next.
struct Rig
{
    PelloricProcessor p;
    juce::MidiBuffer midi;

    // Default block 512; tests of odd sizes pass their own maximum, such as 1 or 8192.
    explicit Rig (double sampleRate = rate, int block = 512) { p.prepareToPlay (sampleRate, block); }

    // Renders numSamples of constant dc on every channel as a single block and returns the
    // processed buffer; a count of 0 gives an empty block.
    juce::AudioBuffer<float> run (int numSamples, float dc = 0.0f, int channels = 2)
    {
        juce::AudioBuffer<float> buffer (channels, numSamples);
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), dc, numSamples);
        p.processBlock (buffer, midi);
        return buffer;
    }
};

// Used after a non-finite input to check that no stored sample of a line went bad.
bool allFinite (const pelloric::Line& v)
{
    return std::all_of (v.begin(), v.end(), [] (float x) { return std::isfinite (x); });
}
} // namespace

TEST (Prepare, SizesLinesForTheRateExactly)
{
    struct Case
    {
        double rate;
        size_t history;
        std::array<size_t, 8> lines;
    };
    // The history is 6.5 s of samples at each rate: 6.5 × 44100 = 286650, 6.5 × 48000 = 312000,
    // 6.5 × 96000 = 624000. The feedback line lengths are exact, so any change of rounding in
    // prepare shows here.
    const Case cases[] = {
        { 44100.0, 286650, { 16113, 19641, 24933, 30225, 38163, 46542, 56685, 67710 } },
        { 48000.0, 312000, { 17536, 21376, 27136, 32897, 41536, 50656, 61696, 73696 } },
        { 96000.0, 624000, { 35056, 42736, 54256, 65777, 83056, 101296, 123376, 147376 } },
    };

    PelloricProcessor p;
    for (const auto& c : cases)
    {
        // The same processor is prepared again at each rate, so the lines must be resized each
        // time, not only sized once.
        p.prepareToPlay (c.rate, 512);
        // One delay line per channel of the default stereo bus.
        ASSERT_EQ (p.dsp.delayLines.size(), 2u);
        for (const auto& line : p.dsp.delayLines)
            EXPECT_EQ (line.size(), c.history) << c.rate;
        // Only quendle holds its feedback lines.
        for (size_t k = 0; k < 8; ++k)
            EXPECT_EQ (p.dsp.quendleLines[k].size(), pelloric::Product::usesQuendleLines ? c.lines[k] : 0u) << c.rate << " line " << k;
    }
}

TEST (Prepare, MonoBusGivesOneLine)
{
    PelloricProcessor p;
    // The layout must be set before prepareToPlay, which sizes the lines from the channel count.
    ASSERT_TRUE (test::setLayout (p, juce::AudioChannelSet::mono()));
    p.prepareToPlay (48000.0, 512);
    EXPECT_EQ (p.dsp.delayLines.size(), 1u);
    EXPECT_EQ (p.dsp.numChannels, 1);
}

TEST (Prepare, ReturnsEverythingToRestAndStartsFromTheCurrentValues)
{
    Rig rig;
    auto& p = rig.p;
    // Loud noise, a program change and a parameter edit move the meters, gain, transition, lines
    // and parameters away from rest before preparing again.
    juce::AudioBuffer<float> loud (2, 512);
    test::fillNoise (loud, 0.9f, 3);
    p.processBlock (loud, rig.midi);
    p.setCurrentProgram (6);
    p.processBlock (loud, rig.midi);
    test::setParameter (p, 1, 0.05f);

    // A block size of 0 is passed, yet the dry buffer must still get at least one channel and one
    // sample.
    p.prepareToPlay (48000.0, 0);
    EXPECT_EQ (p.inputMeterL.load(), 0.0f);
    EXPECT_EQ (p.inputMeterR.load(), 0.0f);
    EXPECT_EQ (p.outputMeterL.load(), 0.0f);
    EXPECT_EQ (p.outputMeterR.load(), 0.0f);
    EXPECT_EQ (p.safetyGain, 1.0f);
    EXPECT_EQ (p.transitionState, pelloric::Idle);
    EXPECT_FALSE (p.parametersJumped.load());
    EXPECT_FALSE (p.resetPending);
    // Smoothing starts from the current values, p1 at 0.05 included, so nothing glides after a
    // prepare.
    EXPECT_EQ (p.smoothedParams, test::parameterValues (p));
    EXPECT_GE (p.dryBuffer.getNumChannels(), 1);
    EXPECT_GE (p.dryBuffer.getNumSamples(), 1);

    // The eight phases start spread in steps of 0.71 from 0; the odd float literals are the exact
    // sums, since they are compared with ==.
    const std::array<float, 8> phases { 0.0f, 0.71f, 1.42f, 2.1299999f, 2.84f, 3.55f, 4.2599998f, 4.97f };
    EXPECT_EQ (p.dsp.quendlePhase, phases);
    EXPECT_EQ (p.dsp.writePos, 0);
    for (const auto& line : p.dsp.delayLines)
        EXPECT_TRUE (std::all_of (line.begin(), line.end(), [] (float x) { return x == 0.0f; }));
}

TEST (Transition, StatesLastTheirExactLengthsAndFadeSmoothly)
{
    // One-sample blocks expose the state each sample is shaped in.
    Rig second;
    // Setting a program before the first block raises the jump, so the first block starts FadeOut.
    second.p.setCurrentProgram (2);
    std::vector<float> fadeOut, fadeIn;
    int state = -1, length = 0;
    std::vector<std::pair<int, int>> runs;
    // Enough one-sample blocks for all three states plus 10 samples of Idle.
    for (int i = 0; i < fadeOutLength + holdLength + fadeInLength + 10; ++i)
    {
        // The state is read after each block, so it is the state the next sample will be shaped
        // in.
        if (i > 0)
        {
            const auto s = second.p.transitionState, r = second.p.transitionRemaining, l = second.p.transitionLength;
            const auto v = pelloric::fadeValue (s, r, l);
            if (s == pelloric::FadeOut) fadeOut.push_back (v);
            if (s == pelloric::FadeIn) fadeIn.push_back (v);
            // Run-length encodes the states: each change closes the previous run as a state and
            // its sample count.
            if (s != state) { if (state >= 0) runs.push_back ({ state, length }); state = s; length = 0; }
            ++length;
        }
        second.run (1);
    }
    runs.push_back ({ state, length });

    // The first block consumed the jump and shaped its sample in FadeOut, so FadeOut shows one short here.
    ASSERT_GE (runs.size(), 4u);
    EXPECT_EQ (runs[0], std::make_pair ((int) pelloric::FadeOut, fadeOutLength - 1));
    EXPECT_EQ (runs[1], std::make_pair ((int) pelloric::Hold, holdLength));
    EXPECT_EQ (runs[2], std::make_pair ((int) pelloric::FadeIn, fadeInLength));
    EXPECT_EQ (runs[3].first, (int) pelloric::Idle);

    // The fade-out falls linearly from 1199/1200 down to 1/1200, and the fade-in rises from 0 up
    // to 3599/3600.
    EXPECT_FLOAT_EQ (fadeOut.front(), (fadeOutLength - 1.0f) / fadeOutLength);
    EXPECT_FLOAT_EQ (fadeOut.back(), 1.0f / fadeOutLength);
    EXPECT_FLOAT_EQ (fadeIn.front(), 0.0f);
    EXPECT_FLOAT_EQ (fadeIn.back(), (fadeInLength - 1.0f) / fadeInLength);
}

TEST (Transition, HoldPassesTheDryInputThroughTheKnee)
{
    Rig rig;
    rig.p.setCurrentProgram (1);
    // 1200 samples use up the fade-out exactly, so the next sample is in Hold.
    rig.run (fadeOutLength, 0.9f); // the whole fade-out
    ASSERT_EQ (rig.p.transitionState, pelloric::Hold);
    const auto out = rig.run (512, 0.9f);
    // Hold gives the dry input through the knee: DC 0.9 is 0.12 above 0.78, and tanh squeezes that
    // excess over a width of about 0.14, giving about 0.877.
    const float expected = 0.78f + 0.14000005f * std::tanh (0.12f / 0.14000005f);
    for (int i = 0; i < out.getNumSamples(); ++i)
        ASSERT_NEAR (out.getSample (0, i), expected, 1.0e-6f);
}

TEST (Transition, AJumpRestartsTheFadeOutFromAnyState)
{
    Rig rig;
    auto& p = rig.p;
    p.setCurrentProgram (1);
    // 1200 + 4560 + 1800 = 7560 samples lands halfway through FadeIn.
    rig.run (fadeOutLength + holdLength + fadeInLength / 2);
    ASSERT_EQ (p.transitionState, pelloric::FadeIn);

    p.setCurrentProgram (2);
    rig.run (100);
    EXPECT_EQ (p.transitionState, pelloric::FadeOut);
    // The fade-out restarts at its full length, so 1200 - 100 = 1100 samples remain, and the reset
    // is asked for again.
    EXPECT_EQ (p.transitionRemaining, fadeOutLength - 100);
    EXPECT_TRUE (p.resetPending);
}

TEST (Transition, TwoJumpsInFadeOutResetTheEngineOnceInTheHold)
{
    Rig rig;
    auto& p = rig.p;
    p.setCurrentProgram (1);
    rig.run (500, 0.2f);
    // A second jump 500 samples into the fade-out restarts it from full length.
    p.setCurrentProgram (2);
    rig.run (500, 0.2f);
    EXPECT_EQ (p.transitionState, pelloric::FadeOut);
    EXPECT_EQ (p.transitionRemaining, fadeOutLength - 500);
    EXPECT_NE (p.smoothedParams, test::parameterValues (p)); // still the values from before

    // The 700 samples left of the restarted fade-out.
    rig.run (fadeOutLength - 500, 0.2f);
    ASSERT_EQ (p.transitionState, pelloric::Hold);
    rig.run (256, 0.2f);
    EXPECT_FALSE (p.resetPending);
    EXPECT_EQ (p.smoothedParams, test::parameterValues (p)); // snapped
    EXPECT_EQ (p.dsp.writePos, 256);                          // reset at that block's start, then 256 samples
    rig.run (256, 0.2f);
    EXPECT_EQ (p.dsp.writePos, 512); // and not again
}

TEST (Transition, ABlockSpanningTheHoldDefersTheReset)
{
    Rig rig (48000.0, 8192);
    auto& p = rig.p;
    p.setCurrentProgram (4);
    // With an 8192 maximum, one 6000-sample block covers the 1200 fade-out, the 4560 hold and 240
    // fade-in samples. Hold never begins a block, so the reset stays pending.
    rig.run (6000); // longer than fade-out plus hold
    EXPECT_EQ (p.transitionState, pelloric::FadeIn);
    EXPECT_TRUE (p.resetPending);

    rig.run (512);
    EXPECT_TRUE (p.resetPending);
    EXPECT_NE (p.smoothedParams, test::parameterValues (p)); // gliding, not snapped

    // A new jump: after its full fade-out, a 64-sample block starts in Hold and applies the
    // pending reset.
    p.setCurrentProgram (5);
    rig.run (fadeOutLength);
    rig.run (64);
    EXPECT_FALSE (p.resetPending);
    EXPECT_EQ (p.smoothedParams, test::parameterValues (p));
}

TEST (Meters, FollowPeaksAndDecayPerBlock)
{
    Rig rig;
    auto& p = rig.p;
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    buffer.setSample (0, 100, 0.5f);
    buffer.setSample (1, 200, -0.25f);
    p.processBlock (buffer, rig.midi);
    // The meters take absolute peaks, so -0.25 reads as 0.25.
    EXPECT_EQ (p.inputMeterL.load(), 0.5f);
    EXPECT_EQ (p.inputMeterR.load(), 0.25f);

    // Each later silent block multiplies the reading by 0.93: 0.5, 0.465, 0.43245 and so on.
    float left = 0.5f, right = 0.25f;
    for (int block = 0; block < 5; ++block)
    {
        rig.run (512);
        left *= 0.93f;
        right *= 0.93f;
        EXPECT_FLOAT_EQ (p.inputMeterL.load(), left);
        EXPECT_FLOAT_EQ (p.inputMeterR.load(), right);
    }
    // The output meter is still above zero after five silent blocks.
    EXPECT_GT (p.outputMeterL.load(), 0.0f);
}

TEST (Meters, MonoMovesOnlyTheLeftPair)
{
    // Mono layout: only the left meters may move, and the right pair stays at 0.
    PelloricProcessor p;
    ASSERT_TRUE (test::setLayout (p, juce::AudioChannelSet::mono()));
    p.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (1, 512);
    test::fillNoise (buffer, 0.5f, 11);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    EXPECT_GT (p.inputMeterL.load(), 0.0f);
    EXPECT_GT (p.outputMeterL.load(), 0.0f);
    EXPECT_EQ (p.inputMeterR.load(), 0.0f);
    EXPECT_EQ (p.outputMeterR.load(), 0.0f);
}

TEST (Frame, EmptyBlockKeepsTheGainAndDecaysTheMeters)
{
    Rig rig;
    auto& p = rig.p;
    juce::AudioBuffer<float> loud (2, 512);
    test::fillNoise (loud, 0.8f, 5);
    p.processBlock (loud, rig.midi);
    const auto gain = p.safetyGain;
    const auto meter = p.inputMeterL.load();

    // A zero-sample block leaves the gain as it was but still decays the meters once by 0.93, as
    // any block does.
    rig.run (0);
    EXPECT_EQ (p.safetyGain, gain);
    EXPECT_FLOAT_EQ (p.inputMeterL.load(), meter * 0.93f);
}

TEST (Frame, EveryRateAndBlockSizeGivesFiniteOutputUnderTheCeiling)
{
    for (const double sampleRate : { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
        for (const int block : { 1, 7, 64, 512, 1024 })
        {
            Rig rig (sampleRate, block);
            rig.p.setCurrentProgram (7);
            juce::AudioBuffer<float> buffer (2, block);
            // 0.3 s of blocks: at 48000 Hz that is 14400 / 512 = 28 blocks of 512, or 14400 blocks
            // of 1.
            for (int b = 0; b < (int) (0.3 * sampleRate) / block; ++b)
            {
                test::fillNoise (buffer, 1.0f, (unsigned) b);
                rig.p.processBlock (buffer, rig.midi);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < block; ++i)
                    {
                        const auto x = buffer.getSample (c, i);
                        // Full-scale noise must still stay under the 0.92 ceiling.
                        ASSERT_TRUE (std::isfinite (x) && std::abs (x) < 0.92f) << sampleRate << " Hz, block " << block;
                    }
            }
        }
}

TEST (Frame, UnusableSampleRatesNeverCrashLaterBlocks)
{
    // Zero, negative, NaN, infinite and too-high rates; prepare with each must leave later blocks
    // giving finite output.
    for (const double bad : { 0.0, -48000.0, std::nan (""), (double) INFINITY, 2.0 * pelloric::highestSampleRate })
    {
        Rig rig (bad, 256);
        juce::AudioBuffer<float> buffer (2, 256);
        for (int b = 0; b < 8; ++b)
        {
            test::fillNoise (buffer, 0.5f, (unsigned) b);
            rig.p.processBlock (buffer, rig.midi);
        }
        for (int i = 0; i < 256; ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (0, i))) << bad;
    }
}

TEST (Frame, ANonFiniteInputSampleDoesNotPoisonTheEngine)
{
    for (const float poison : { std::nanf (""), INFINITY, -INFINITY })
    {
        Rig rig;
        juce::AudioBuffer<float> buffer (2, 512);
        for (int b = 0; b < 200; ++b)
        {
            test::fillNoise (buffer, 0.3f, (unsigned) b);
            // One poisoned sample at block 10, channel 0; 189 further blocks follow before the
            // checks.
            if (b == 10)
                buffer.setSample (0, 17, poison);
            rig.p.processBlock (buffer, rig.midi);
        }
        for (int i = 0; i < 512; ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (0, i)) && std::isfinite (buffer.getSample (1, i)));
        // No delay line or feedback line may hold a non-finite value afterwards.
        for (const auto& line : rig.p.dsp.delayLines)
            EXPECT_TRUE (allFinite (line));
        for (const auto& line : rig.p.dsp.quendleLines)
            EXPECT_TRUE (allFinite (line));
        EXPECT_TRUE (std::isfinite (rig.p.safetyGain));
    }
}

TEST (Frame, HostValuesThatAreNotNumbersKeepTheLastUsableValue)
{
    constexpr int block = 256, blocks = 40, changeAt = 8;
    // -1 lies outside the parameter range, so it marks a case where the last value stays in use.
    constexpr float keep = -1.0f; // the value before the change stays in use
    const struct
    {
        float sent, actsAs;
    } cases[] { { std::nanf (""), keep }, { INFINITY, 1.0f }, { -INFINITY, 0.0f }, { 1.0e30f, 1.0f }, { -1.0e30f, 0.0f } };

    // Sends `value` to parameter k mid-render, as a host's automation would; every block of output.
    const auto render = [] (int channels, int k, std::optional<float> value)
    {
        PelloricProcessor p;
        EXPECT_TRUE (test::setLayout (p, channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo()));
        // The program is set before prepare, so prepare starts the smoothing from it.
        p.setCurrentProgram (5);
        p.prepareToPlay (rate, block);
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> buffer (channels, block);
        std::vector<float> out;
        for (int b = 0; b < blocks; ++b)
        {
            // The value is sent at block 8 through setValueNotifyingHost, the same path host
            // automation takes.
            if (b == changeAt && value)
                p.getParameters()[k - 1]->setValueNotifyingHost (*value);
            test::fillNoise (buffer, 0.5f, (unsigned) b);
            p.processBlock (buffer, midi);
            for (int c = 0; c < channels; ++c)
                out.insert (out.end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + block);
        }
        // Whatever was sent, the smoothed values must stay within 0 to 1.
        for (const float x : p.smoothedParams)
            EXPECT_TRUE (x >= 0.0f && x <= 1.0f);
        return out;
    };

    for (const int channels : { 1, 2 })
        for (int k = 1; k <= 3; ++k)
            for (const auto& c : cases)
            {
                SCOPED_TRACE (std::to_string (channels) + " channel(s), p" + std::to_string (k) + " = " + std::to_string (c.sent));
                const auto out = render (channels, k, c.sent);
                for (const float x : out)
                    ASSERT_TRUE (std::abs (x) < 0.92f); // false for NaN too
                // Each bad value must give the same output, sample for sample, as sending the
                // value it acts as, or as sending nothing at all for NaN.
                EXPECT_EQ (out, render (channels, k, c.actsAs == keep ? std::nullopt : std::optional<float> (c.actsAs)));
            }
}

TEST (FactoryPresets, NoiseStaysFiniteNearItsLevelAndAudible)
{
    constexpr float inputRms = 0.1f; // -20 dBFS
    for (int preset = 0; preset < 8; ++preset)
    {
        SCOPED_TRACE (preset);
        PelloricProcessor p;
        p.setCurrentProgram (preset);
        p.prepareToPlay (48000.0, 512);
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> buffer (2, 512);
        // Seeded by preset number so each run is repeatable.
        std::mt19937 rng ((unsigned) preset);
        std::normal_distribution<float> noise (0.0f, inputRms);

        double sum = 0.0;
        long count = 0;
        // 4 s of audio: 4 × 48000 / 512 = 375 blocks.
        for (int b = 0; b < 4 * 48000 / 512; ++b)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (c, i, noise (rng));
            p.processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                {
                    const auto x = buffer.getSample (c, i);
                    ASSERT_TRUE (std::isfinite (x));
                    sum += x * x;
                    ++count;
                }
        }
        // RMS in dB over both channels and all blocks.
        const auto outDb = 20.0 * std::log10 (std::sqrt (sum / (double) count));
        // The frame lets a loud algorithm through at most at 1.12 x the input RMS, and its
        // saturation normaliser lifts small signals by 1.12 / tanh(1.12): about +3.8 dB in all.
        EXPECT_LE (outDb, -20.0 + 4.0);
        // The lower bound checks the preset is still audible.
        EXPECT_GT (outDb, -60.0);
    }
}
