#pragma once

#include "OutputStage.h"
#include "PelloricDSP.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <vector>

// The plug-in as the host sees it: three parameters, eight factory programs, host state,
// user presets, and the block frame around the build's algorithm.
class PelloricProcessor : public juce::AudioProcessor
{
public:
    PelloricProcessor();
    ~PelloricProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    // setStateInformation with an answer: false, changing nothing, when the block is refused.
    bool restoreState (const void* data, int sizeInBytes);
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Sets the three parameters to factory preset `index` (0..7) and asks for the click-free transition.
    void applyPreset (int index);

    juce::File getUserPresetDirectory() const;
    std::vector<juce::String> getUserPresetNames() const;
    bool loadUserPreset (const juce::String& name);
    // Writes the current settings as a user preset; false when nothing was written.
    bool saveUserPreset (const juce::String& typedName);

    static constexpr int numParameters = 3;
    static constexpr int numFactoryPrograms = 8;
    static constexpr float parameterDefault = 0.45f;
    static constexpr double tailSeconds = 8.0;

    juce::AudioProcessorValueTreeState apvts;
    pelloric::PelloricDSP dsp;
    int currentProgram = 0;
    std::atomic<float> inputMeterL { 0.0f }, inputMeterR { 0.0f };
    std::atomic<float> outputMeterL { 0.0f }, outputMeterR { 0.0f };
    juce::Random randomiser { 0x504C5243 }; // "PLRC"
    float safetyGain = 1.0f;
    double preparedSampleRate = 44100.0;
    std::array<float, numParameters> smoothedParams { parameterDefault, parameterDefault, parameterDefault };
    bool smoothersInitialised = false;
    juce::AudioBuffer<float> dryBuffer;
    int transitionState = pelloric::Idle;
    std::atomic<bool> parametersJumped { false };
    int transitionRemaining = 0;
    int transitionLength = 1;
    bool resetPending = false;

private:
    // Replaces the live state with `tree` and pulls each parameter's value from it; false, changing
    // nothing, when the tree is not usable settings.
    bool replaceStateFrom (juce::ValueTree tree);
    // A copy of the live state to save, with the values in use where a host left a parameter
    // non-finite: such settings would be refused when read back.
    juce::ValueTree stateToSave();

    // The parameter's raw value clamped into 0..1, or the last such value when a host has sent
    // a non-finite one. Audio thread, and prepareToPlay.
    float usableParameterValue (int index) noexcept;

    // What a block takes from its length and the rate alone, worked out again only when either moves.
    struct BlockTiming
    {
        int numSamples = -1;
        double sampleRate = 0.0;
        float smoothingAlpha = 0.0f;
        float safetyAttackStep = 0.0f, safetyReleaseStep = 0.0f;
        int fadeOutLength = 1, holdLength = 1, fadeInLength = 1;
    };
    const BlockTiming& timingFor (int numSamples, double sr) noexcept;

    // Safety gain ramp, saturation, transition crossfade and knee, sample by sample; then the output meters.
    void shapeOutput (juce::AudioBuffer<float>& buffer, int shapedChannels, float gainStart, float gainEnd, const BlockTiming& timing);
    // Fade values of the next `count` samples of a running transition, stepping it through its states.
    void stepTransition (float* fade, int count, const BlockTiming& timing) noexcept;

    BlockTiming timing;
    std::array<std::atomic<float>*, numParameters> rawParameters {};
    // Written on the audio thread, read when settings are saved.
    std::array<std::atomic<float>, numParameters> lastUsableValues { parameterDefault, parameterDefault, parameterDefault };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PelloricProcessor)
};
