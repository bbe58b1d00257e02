// A host driving the audio path: any parameter values, finite or not, set mid-render; any block
// sizes, layouts, rates, program changes and jumps. The input audio stays finite, so the output
// must too, and stay under the ceiling.

#include "FuzzSupport.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace
{
// Reads the input front to back; past its end every read gives 0.
class Bytes
{
public:
    Bytes (const std::uint8_t* d, std::size_t n) : data (d), size (n) {}

    bool empty() const { return size == 0; }

    std::uint8_t byte()
    {
        if (size == 0)
            return 0;
        --size;
        return *data++;
    }

    std::uint16_t word() { return (std::uint16_t) (byte() | byte() << 8); }

    float anyFloat() // NaN, infinities and subnormals included
    {
        std::uint32_t bits = 0;
        for (int i = 0; i < 4; ++i)
            bits |= (std::uint32_t) byte() << (8 * i);
        float value;
        std::memcpy (&value, &bits, sizeof value);
        return value;
    }

private:
    const std::uint8_t* data;
    std::size_t size;
};

constexpr float inf = std::numeric_limits<float>::infinity();
// What hosts and bad automation send most often, so the fuzzer need not find the bit patterns.
constexpr float notableValues[] = { std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                                    inf, -inf, 1.0e30f, -1.0e30f, 0.0f, -0.0f, 1.0f, 0.5f, 1.0000001f, -1.0e-30f,
                                    std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::max() };
// Low rates keep each input cheap; the tiny ones give lines of a few dozen samples, and the
// unusable ones run the frame without an algorithm.
constexpr double sampleRates[] = { 8000.0, 11025.0, 16000.0, 22050.0, 44100.0, 48000.0, 7.0, 60.0, 0.0, 3.0e6 };
constexpr int largestPreparedBlock = 512;
// A host may deliver more than it announced; the frame takes it.
constexpr int blockOverrun = 2;
constexpr int samplesPerInput = 4096;
constexpr int programRange = 20; // a little past both ends of the eight programs

enum Operation
{
    setValue,
    process,
    changeProgram,
    jump,
    prepareAgain,
    numOperations
};

void prepare (PelloricProcessor& p, Bytes& in, int& preparedBlock)
{
    preparedBlock = 1 + in.word() % largestPreparedBlock;
    p.prepareToPlay (sampleRates[in.byte() % std::size (sampleRates)], preparedBlock);
}

// As JUCE's plug-in wrappers pass on a host's value: unchecked, listeners told.
void setParameter (PelloricProcessor& p, Bytes& in)
{
    auto* parameter = p.getParameters()[in.byte() % PelloricProcessor::numParameters];
    const auto choice = in.byte();
    parameter->setValueNotifyingHost (choice < std::size (notableValues) ? notableValues[choice] : in.anyFloat());
}

// Input within full scale: noise at a chosen level, silence, or a full-scale square. (Far hotter
// input, about +5 dBFS and up, can meet the ceiling exactly in the knee.) The noise is a plain
// congruential sequence written straight into the channels: a heavier generator, seeded per
// block, and per-sample accessors took a fifth of an input's time once traced for coverage.
void fill (juce::AudioBuffer<float>& buffer, Bytes& in)
{
    constexpr int levelSteps = 63;
    constexpr float unitPerStep = 1.0f / 16777216.0f; // the top 24 bits of the state, as 0..1
    const auto kind = in.byte();
    const float level = (float) (kind % (levelSteps + 1)) / (float) levelSteps;
    std::uint32_t state = kind;
    const auto noise = [&]
    {
        state = state * 1664525u + 1013904223u;
        return level * (2.0f * (float) (state >> 8) * unitPerStep - 1.0f);
    };
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        float* const samples = buffer.getWritePointer (c);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            samples[i] = kind < 128 ? noise() : kind < 192 ? 0.0f : ((i / 16) % 2 == 0 ? 1.0f : -1.0f);
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    Bytes in (data, size);
    auto& p = fuzz::processor();
    fuzz::resetToBaseline (p);

    const int channels = in.byte() % 2 == 0 ? 2 : 1;
    juce::AudioProcessor::BusesLayout layout;
    const auto set = channels == 2 ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono();
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    fuzz::check (p.setBusesLayout (layout), "mono and stereo layouts are accepted");

    int preparedBlock = 0;
    prepare (p, in, preparedBlock);
    juce::AudioBuffer<float> buffer (channels, largestPreparedBlock * blockOverrun);
    juce::MidiBuffer midi;

    int samplesLeft = samplesPerInput;
    while (! in.empty() && samplesLeft > 0)
    {
        switch (in.byte() % numOperations)
        {
            case setValue: setParameter (p, in); break;
            case changeProgram: p.setCurrentProgram ((int) (in.byte() % programRange) - programRange / 2 + 4); break;
            case jump: p.parametersJumped = true; break;
            case prepareAgain: prepare (p, in, preparedBlock); break;
            case process:
            {
                const int n = std::min (1 + in.word() % (preparedBlock * blockOverrun), samplesLeft);
                samplesLeft -= n;
                juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), channels, n);
                fill (block, in);
                p.processBlock (block, midi);
                fuzz::check (fuzz::soundOutput (block), "finite input gives finite output under the ceiling");
                break;
            }
            default: break;
        }
    }
    return 0;
}
