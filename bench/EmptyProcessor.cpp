// A processor that leaves its audio as it is, with the products' bus layout and three parameters:
// hosted beside them, it shows what the plug-in wrapper costs per block before any of our work.
#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
// No method keeps any state. The wrapper's per-block parameter, bus and buffer handling is all
// that runs.
class EmptyProcessor final : public juce::AudioProcessor
{
public:
    // Both main buses are stereo and enabled by default.
    EmptyProcessor()
        : AudioProcessor (BusesProperties()
                              .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    {
        constexpr int numParameters = 3;
        constexpr float parameterDefault = 0.45f;
        // The IDs run p1 to p3 with version hint 1, each ranging over 0..1 with default 0.45, so
        // the wrapper has three parameters to service per block.
        for (int i = 1; i <= numParameters; ++i)
            addParameter (new juce::AudioParameterFloat (juce::ParameterID { "p" + juce::String (i), 1 }, "Knob " + juce::String (i),
                                                         juce::NormalisableRange<float> (0.0f, 1.0f), parameterDefault));
    }

    const juce::String getName() const override { return "pelloric_empty"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    // In JUCE the buffer carries input and output in place, so an empty body passes the audio
    // through unchanged.
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    // A host expects at least one program; this one cannot be switched or renamed.
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
    // Only stereo in to stereo out is accepted; mono or mismatched layouts are refused.
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override
    {
        return layouts.getMainInputChannelSet() == layouts.getMainOutputChannelSet()
               && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
    }
};
} // namespace

// This is the factory the JUCE wrapper calls; the caller takes ownership of the new processor.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new EmptyProcessor(); }
