// The two threads that meet in the processor, at full speed. Under ThreadSanitizer (make tsan)
// this is the race check; in the ordinary build it checks the audio stays sound meanwhile.

#include "TestSupport.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
constexpr int blockSize = 256;
constexpr double sampleRate = 48000.0;
constexpr int messageRounds = 40;
constexpr float outputCeiling = 0.92f;
constexpr int userPresetNames = 3;
} // namespace

TEST (Concurrency, AudioThreadRendersWhileTheMessageThreadChangesEverything)
{
    PelloricProcessor p;
    p.prepareToPlay (sampleRate, blockSize);
    const auto savedState = test::stateOf (p);

    std::atomic<bool> stop { false };
    std::atomic<int> blocksDone { 0 };
    std::atomic<int> badSamples { 0 };

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        for (unsigned b = 0; ! stop; ++b)
        {
            test::fillNoise (buffer, 0.5f, b);
            p.processBlock (buffer, midi);
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int i = 0; i < blockSize; ++i)
                    if (! std::isfinite (buffer.getSample (c, i)) || std::abs (buffer.getSample (c, i)) >= outputCeiling)
                        ++badSamples;
            ++blocksDone;
        }
    });

    // Each round waits for a block to pass, so the message thread's work interleaves with rendering.
    const auto waitForABlock = [&] {
        const int seen = blocksDone;
        while (blocksDone == seen)
            std::this_thread::yield();
    };

    float meterSum = 0.0f;
    for (int round = 0; round < messageRounds; ++round)
    {
        p.setCurrentProgram (round % PelloricProcessor::numFactoryPrograms);
        waitForABlock();

        test::restore (p, savedState);
        const auto name = "shared " + juce::String (round % userPresetNames);
        EXPECT_TRUE (p.saveUserPreset (name));
        EXPECT_TRUE (p.loadUserPreset (name));
        waitForABlock();

        // The dice: new values, then the jump flag, as the editor's randomise does.
        for (int k = 1; k <= PelloricProcessor::numParameters; ++k)
            test::setParameter (p, k, p.randomiser.nextFloat());
        p.parametersJumped = true;

        meterSum += p.inputMeterL + p.inputMeterR + p.outputMeterL + p.outputMeterR;
        (void) test::stateOf (p);
        (void) p.getUserPresetNames();
        waitForABlock();
    }
    stop = true;
    audio.join();

    EXPECT_EQ (badSamples.load(), 0);
    EXPECT_GT (meterSum, 0.0f) << "the meters never moved";
}
