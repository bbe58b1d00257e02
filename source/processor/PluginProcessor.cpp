/*
 * Runs the plug-in's audio path and host-facing setup around the build's algorithm. Each block
 * clears output channels with no input, copies and meters the input, smooths the three knob values
 * toward their usable values, runs the algorithm in place, then sets a safety gain from the input
 * and output levels. shapeOutput then applies that gain together with the click-free transition.
 * applyPreset raises parametersJumped from any thread, and processBlock turns it into a FadeOut,
 * Hold, FadeIn sequence. The transition state, the smoothed values, safetyGain and the cached
 * BlockTiming persist from block to block; prepareToPlay resets all of them.
 */
#include "PluginProcessor.h"

#include "PluginEditor.h"
#include "VectorMath.h"
#include "products/Product.h"

#include <algorithm>
#include <cmath>

namespace
{
// Parameter-jump transition: fade to dry, hold while the engine resets, fade back.
constexpr double fadeOutSeconds = 0.025;
constexpr double holdSeconds = 0.095;
constexpr double fadeInSeconds = 0.075;

// Time constant of the one-pole knob smoothing that timingFor turns into a per-block coefficient.
constexpr double smoothingSeconds = 0.16;
// The decay is applied once per block, whatever the block's length, so meters fall faster with
// short blocks.
constexpr float meterDecayPerBlock = 0.93f;
constexpr int maxShapedChannels = pelloric::maxShapedAtOnce;

// Rounds to the nearest sample, with a floor of one so every transition state lasts at least a
// sample, even at an unusable rate of 0. For example, 48000 Hz and 0.025 s give 1200.
int transitionSamples (double sampleRate, double seconds)
{
    return std::max (static_cast<int> (std::lround (sampleRate * seconds)), 1);
}

// Index 0 gives "p1". applyPreset builds the same ids, so the two must stay in step.
juce::String parameterId (int index) { return "p" + juce::String (index + 1); }

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    constexpr int versionHint = 1;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (int i = 0; i < PelloricProcessor::numParameters; ++i)
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { parameterId (i), versionHint },
                                                                 pelloric::productRow().parameterNames[(size_t) i],
                                                                 juce::NormalisableRange<float> (0.0f, 1.0f),
                                                                 PelloricProcessor::parameterDefault));
    return layout;
}

// Only the editor reads the meters, for display: no ordering needed, and a locked store each
// block is a measurable share of a short block.
void updateMeter (std::atomic<float>& meter, float blockPeak)
{
    const auto stored = meter.load (std::memory_order_relaxed);
    meter.store (stored < blockPeak ? blockPeak : stored * meterDecayPerBlock, std::memory_order_relaxed);
}
} // namespace

PelloricProcessor::PelloricProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "Pelloric", createParameterLayout())
{
    // The atomic pointers are cached so the audio thread reads values without a lookup by string.
    for (int i = 0; i < numParameters; ++i)
        rawParameters[(size_t) i] = apvts.getRawParameterValue (parameterId (i));

    // This raises parametersJumped, but prepareToPlay clears the flag, so the first preset causes
    // no transition when prepare comes first.
    applyPreset (0);
}

PelloricProcessor::~PelloricProcessor() = default;

const juce::String PelloricProcessor::getName() const { return pelloric::productRow().name; }

void PelloricProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // A host may hand over 0, a non-finite or an absurd rate; the frame then runs with no
    // algorithm instead of dividing by it or sizing lines for it.
    const bool usableRate = pelloric::isUsableSampleRate (sampleRate);
    // A rate of 0 makes dsp run without an algorithm, and timingFor treats the rate as at least 1.
    preparedSampleRate = usableRate ? sampleRate : 0.0;
    dsp.prepare (preparedSampleRate, getTotalNumOutputChannels(), pelloric::Product::usesQuendleLines);

    outputMeterR.store (0.0f);
    outputMeterL.store (0.0f);
    inputMeterR.store (0.0f);
    inputMeterL.store (0.0f);
    safetyGain = 1.0f;

    // Sized to at least one channel and one sample. processBlock resizes it each block without
    // releasing memory.
    dryBuffer.setSize (std::max (getTotalNumInputChannels(), 1), std::max (samplesPerBlock, 1), false, false, true);

    // Any jump requested before playback is dropped, because the smoothers are set to the current
    // values below.
    parametersJumped.exchange (false);
    transitionState = pelloric::Idle;
    transitionRemaining = 0;
    transitionLength = 1;
    resetPending = false;

    for (int i = 0; i < numParameters; ++i)
        smoothedParams[(size_t) i] = usableParameterValue (i);
    smoothersInitialised = true;
}

float PelloricProcessor::usableParameterValue (int index) noexcept
{
    // A NaN or infinity never reaches the smoothers; the last finite value, clamped, is reused
    // instead.
    const float raw = rawParameters[(size_t) index]->load();
    auto& lastUsable = lastUsableValues[(size_t) index];
    if (! std::isfinite (raw))
        return lastUsable.load (std::memory_order_relaxed);
    const float usable = pelloric::usableKnob (raw);
    lastUsable.store (usable, std::memory_order_relaxed);
    return usable;
}

void PelloricProcessor::releaseResources() {}

const PelloricProcessor::BlockTiming& PelloricProcessor::timingFor (int numSamples, double sr) noexcept
{
    // The cache only changes when the block length or the rate changes, so steady playback skips
    // the exp call.
    if (timing.numSamples == numSamples && timing.sampleRate == sr)
        return timing;
    timing.numSamples = numSamples;
    timing.sampleRate = sr;
    // The divisor is negative, so the exponent is negative. For 480 samples at 48000 Hz, alpha = 1
    // - exp(-0.0625), about 0.061 per block.
    const auto divisor = static_cast<float> (std::max (sr, 1.0) * -smoothingSeconds);
    timing.smoothingAlpha = 1.0f - std::exp (static_cast<float> (numSamples) / divisor);
    // The step only asks which way the gain moves.
    timing.safetyAttackStep = pelloric::safetyGainStep (1.0f, 0.0f, numSamples, sr);
    timing.safetyReleaseStep = pelloric::safetyGainStep (0.0f, 1.0f, numSamples, sr);
    timing.fadeOutLength = transitionSamples (sr, fadeOutSeconds);
    timing.holdLength = transitionSamples (sr, holdSeconds);
    timing.fadeInLength = transitionSamples (sr, fadeInSeconds);
    return timing;
}

void PelloricProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // As JUCE's ScopedNoDenormals, but the register is left alone when the host already flushes.
    const pelloric::simd::ScopedFlushDenormals noDenormals;

    const int n = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    // Channels past maxShapedChannels still pass through the algorithm, but they are not copied
    // dry, measured or shaped.
    const int nm = std::min (n, maxShapedChannels);
    const auto& blockTiming = timingFor (numSamples, preparedSampleRate);

    // Output channels with no matching input would otherwise hold whatever the host left in them.
    for (int c = getTotalNumInputChannels(); c < std::min (getTotalNumOutputChannels(), n); ++c)
        buffer.clear (c, 0, numSamples);

    dryBuffer.setSize (n, numSamples, false, false, true);

    // The exchange is a locked instruction: only taken when a jump is there to take.
    if (parametersJumped.load (std::memory_order_acquire) && parametersJumped.exchange (false))
    {
        // The Hold branch below performs the reset once the fade-out has run its length.
        transitionState = pelloric::FadeOut;
        transitionLength = transitionRemaining = blockTiming.fadeOutLength;
        resetPending = true;
    }

    // Input meters and level, before processing; the dry copy, which still carries any non-finite
    // sample the engine is kept from.
    std::array<pelloric::ChannelLevel, maxShapedChannels> inputLevels {};
    pelloric::takeInputs (buffer.getArrayOfWritePointers(), dryBuffer.getArrayOfWritePointers(), nm, numSamples, inputLevels.data());
    float sumIn = 0.0f;
    for (int c = 0; c < nm; ++c)
        sumIn += inputLevels[(size_t) c].sumOfSquares;
    // Mono drives only the left meter.
    if (n >= 1)
        updateMeter (inputMeterL, inputLevels[0].peak);
    if (n >= 2)
        updateMeter (inputMeterR, inputLevels[1].peak);
    // The floor of 1 keeps an empty block from dividing 0 by 0. Stereo at 512 samples gives 1024.
    const auto levelDivisor = static_cast<float> (std::max (nm * numSamples, 1));
    const float inRms = std::sqrt (sumIn / levelDivisor);

    std::array<float, numParameters> raw {};
    for (int i = 0; i < numParameters; ++i)
        raw[(size_t) i] = usableParameterValue (i);

    // Only taken when a block arrives before prepareToPlay has set the smoothers.
    if (! smoothersInitialised)
    {
        smoothedParams = raw;
        smoothersInitialised = true;
    }

    if (transitionState == pelloric::FadeOut)
    {
        // Keep the old values while the output fades to dry.
    }
    else if (transitionState == pelloric::Hold && resetPending)
    {
        // shapeOutput advances the state, so this runs at the start of a block that begins in
        // Hold. The smoothers jump straight to the new values, and the engine restarts from them.
        smoothedParams = raw;
        dsp.reset();
        resetPending = false;
    }
    else
    {
        const float alpha = blockTiming.smoothingAlpha;
        for (size_t j = 0; j < smoothedParams.size(); ++j)
            smoothedParams[j] = smoothedParams[j] + alpha * (raw[j] - smoothedParams[j]);
    }

    (dsp.*pelloric::Product::algorithm) ({ buffer.getArrayOfWritePointers(), n, numSamples },
                                         smoothedParams[0],
                                         smoothedParams[1],
                                         smoothedParams[2]);

    std::array<pelloric::ChannelLevel, maxShapedChannels> outputLevels {};
    pelloric::measureLevels (buffer.getArrayOfReadPointers(), nm, numSamples, outputLevels.data());
    float outPeak = 0.0f, sumOut = 0.0f;
    for (int c = 0; c < nm; ++c)
    {
        outPeak = std::max (outPeak, outputLevels[(size_t) c].peak);
        sumOut += outputLevels[(size_t) c].sumOfSquares;
    }
    const float outRms = std::sqrt (sumOut / levelDivisor);

    const float cur = safetyGain;
    const float target = pelloric::safetyGainTarget (inRms, outRms, outPeak);
    // A falling gain uses the attack step and a rising one the release step. For instance, a step
    // of 0.3 from 1 toward 0.5 gives 0.85.
    const float next = cur + (target - cur) * (cur > target ? blockTiming.safetyAttackStep : blockTiming.safetyReleaseStep);

    // The gain ramps from cur to next across the block, and next becomes the starting gain of the
    // following block.
    shapeOutput (buffer, nm, cur, next, blockTiming);
    safetyGain = next;
}

void PelloricProcessor::stepTransition (float* fade, int count, const BlockTiming& blockTiming) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        // The value is taken before the counter moves, so the first sample of a state sees its
        // full remaining count.
        fade[i] = pelloric::smoothstep (pelloric::fadeValue (transitionState, transitionRemaining, transitionLength));
        if (transitionState == pelloric::Idle)
            continue;

        const int q = transitionRemaining;
        transitionRemaining = q - 1;
        // When the counter was 1, that sample ended the state. A fadeOutLength of 3 spends the
        // counts 3, 2 and 1, and the next sample is in Hold.
        if (q > 1)
            continue;
        if (transitionState == pelloric::FadeOut)
        {
            transitionState = pelloric::Hold;
            transitionLength = transitionRemaining = blockTiming.holdLength;
        }
        else if (transitionState == pelloric::Hold)
        {
            transitionState = pelloric::FadeIn;
            transitionLength = transitionRemaining = blockTiming.fadeInLength;
        }
        else if (transitionState == pelloric::FadeIn)
        {
            // transitionLength goes back to 1 rather than 0, as in prepareToPlay.
            transitionState = pelloric::Idle;
            transitionRemaining = 0;
            transitionLength = 1;
        }
    }
}

void PelloricProcessor::shapeOutput (juce::AudioBuffer<float>& buffer, int nm, float gainStart, float gainEnd, const BlockTiming& blockTiming)
{
    const int numSamples = buffer.getNumSamples();
    std::array<float, maxShapedChannels> peakOut {};

    if (transitionState == pelloric::Idle)
    {
        // Nothing fades: the whole block in one pass, without working out fade values.
        pelloric::shapeChannels (buffer.getArrayOfWritePointers(), dryBuffer.getArrayOfReadPointers(), nm, numSamples, 0, numSamples,
                                 gainStart, gainEnd, nullptr, peakOut.data());
    }
    else
    {
        // Fade values are worked out this many samples ahead of the shaping that uses them.
        constexpr int segmentLength = 256;
        // Only read when fading is true, so its contents before stepTransition do not matter.
        std::array<float, segmentLength> fade;
        for (int start = 0; start < numSamples; start += segmentLength)
        {
            // The last segment may be shorter; 600 samples run as 256, 256 and 88.
            const int count = std::min (segmentLength, numSamples - start);
            // A transition that ends within a segment leaves the later segments unfaded.
            const bool fading = transitionState != pelloric::Idle;
            if (fading)
                stepTransition (fade.data(), count, blockTiming);

            std::array<float*, maxShapedChannels> processed {};
            std::array<const float*, maxShapedChannels> dry {};
            std::array<float, maxShapedChannels> peaks {};
            for (int c = 0; c < nm; ++c)
            {
                processed[(size_t) c] = buffer.getWritePointer (c) + start;
                dry[(size_t) c] = dryBuffer.getReadPointer (c) + start;
            }
            // start and numSamples let shapeChannels place each segment on the gain ramp that
            // spans the whole block.
            pelloric::shapeChannels (processed.data(), dry.data(), nm, count, start, numSamples, gainStart, gainEnd,
                                     fading ? fade.data() : nullptr, peaks.data());
            for (int c = 0; c < nm; ++c)
                peakOut[(size_t) c] = std::max (peakOut[(size_t) c], peaks[(size_t) c]);
        }
    }

    const int n = buffer.getNumChannels();
    if (n >= 1)
        updateMeter (outputMeterL, peakOut[0]);
    if (n >= 2)
        updateMeter (outputMeterR, peakOut[1]);
}

double PelloricProcessor::getTailLengthSeconds() const { return tailSeconds; }
bool PelloricProcessor::acceptsMidi() const { return false; }
bool PelloricProcessor::producesMidi() const { return false; }
juce::AudioProcessorEditor* PelloricProcessor::createEditor() { return new PelloricEditor (*this); }
bool PelloricProcessor::hasEditor() const { return true; }

bool PelloricProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    // Input and output must match, so every output channel has an input channel to copy as dry.
    if (in != out)
        return false;
    return out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo();
}

// The entry point JUCE's plug-in wrappers call to create each instance.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new PelloricProcessor(); }
