// What a strict plug-in validator does to a hosted instance.

#include "HostedSupport.h"

#include <atomic>
#include <random>
#include <thread>

using namespace hosted;

namespace
{
// Sub-blocks are much smaller than the prepared block size, so automation lands between many short
// calls; at 48000 Hz, 2 seconds gives 96000 samples, or 3000 sub-blocks, each with a 0.3 chance of
// a parameter move.
constexpr int subBlockSize = 32;
constexpr double automationSeconds = 2.0;
constexpr float automationChance = 0.3f;
// Below the smallest normal float (about 1.18e-38), so this noise feeds subnormal samples, which
// outputProblem rejects in the output.
constexpr float subnormalLevel = 1.0e-39f;
constexpr int concurrentBlocks = 600;
constexpr int concurrentBlockSize = 256;
constexpr double sweepSeconds = 0.1;
// Six rates times ten block sizes make 60 prepare-and-process rounds in
// EverySampleRateAndBlockSize.
const double sampleRates[] = { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
const int blockSizes[] = { 1, 2, 32, 64, 100, 128, 256, 512, 1000, 1024 };

class Validator : public testing::TestWithParam<Target>
{
};

INSTANTIATE_TEST_SUITE_P (AllBuilds, Validator, testing::ValuesIn (allTargets()), TargetName());

// Processes `audio` in sub-blocks; before each, with a fixed-seed chance, moves one parameter.
void processWithRandomAutomation (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& audio, unsigned seed)
{
    // Seeded per call, so the same seed replays the same moves at the same sub-blocks; the
    // repeatability test depends on this.
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    std::uniform_int_distribution<int> which (0, numProductParameters - 1);
    const auto parameters = productParameters (instance);
    if (parameters.size() != (size_t) numProductParameters)
    {
        ADD_FAILURE() << "expected " << numProductParameters << " parameters";
        return;
    }
    juce::MidiBuffer midi;
    for (int start = 0; start < audio.getNumSamples(); start += subBlockSize)
    {
        // The parameter and value draws happen only when the chance draw hits, in a fixed order,
        // so two runs with one seed consume the generator identically.
        if (unit (rng) < automationChance)
            parameters[(size_t) which (rng)]->setValueNotifyingHost (unit (rng));
        // The last sub-block is short when the length is not a multiple of 32, e.g. 100 samples
        // give 32, 32, 32 and 4.
        const int n = std::min (subBlockSize, audio.getNumSamples() - start);
        // The view writes straight into `audio` from `start`, so the caller's buffer ends up
        // processed in place.
        juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, n);
        instance.processBlock (view, midi);
    }
}

} // namespace

TEST_P (Validator, SubBlocksWithRandomAutomationAreCleanAndRepeatable)
{
    const auto target = GetParam();
    const auto input = testSignal (2, (int) (automationSeconds * defaultSampleRate), defaultSampleRate, 11);

    // Two fresh instances get identical input and automation, so any difference between the runs
    // comes from the instances themselves.
    std::array<juce::AudioBuffer<float>, 2> runs { input, input };
    for (auto& run : runs)
    {
        auto instance = load (target);
        ASSERT_NE (instance, nullptr);
        instance->prepareToPlay (defaultSampleRate, defaultBlockSize);
        processWithRandomAutomation (*instance, run, 5);
        EXPECT_EQ (outputProblem (run), "");

        // The same instance, already automated, then gets 4096 samples of subnormal noise in 128
        // blocks of 32.
        auto faint = noise (2, defaultBlockSize * 8, subnormalLevel, 6);
        processInBlocks (*instance, faint, subBlockSize);
        EXPECT_EQ (outputProblem (faint), "") << "after subnormal input";
    }
    EXPECT_EQ (firstDifference (runs[0], runs[1]), -1) << "the same input and automation gave different audio";
}

TEST_P (Validator, ParameterChangesFromTheMessageThreadWhileAudioRuns)
{
    const auto target = GetParam();
    auto instance = load (target, defaultSampleRate, concurrentBlockSize);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (defaultSampleRate, concurrentBlockSize);
    const auto parameters = productParameters (*instance);

    std::atomic<bool> done { false };
    // Written only by the audio thread and read here after join, which orders the accesses.
    std::string problem;
    std::thread audio ([&] {
        juce::MidiBuffer midi;
        // Stops at the first bad block, so `problem` holds that block's report.
        for (int b = 0; b < concurrentBlocks && problem.empty(); ++b)
        {
            auto block = testSignal (2, concurrentBlockSize, defaultSampleRate, (unsigned) b);
            instance->processBlock (block, midi);
            problem = outputProblem (block);
        }
        done = true;
    });

    std::mt19937 rng (9);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    int changes = 0;
    // Keeps moving every parameter with a gesture and reading its text until the audio thread
    // finishes; `changes` above zero shows at least one round began before that.
    while (! done)
    {
        for (auto* p : parameters)
        {
            p->beginChangeGesture();
            p->setValueNotifyingHost (unit (rng));
            p->endChangeGesture();
            (void) p->getText (p->getValue(), textLength);
        }
        ++changes;
        std::this_thread::yield();
    }
    audio.join();
    EXPECT_EQ (problem, "");
    EXPECT_GT (changes, 0);
}

TEST_P (Validator, ProcessesAgainAfterReleaseResources)
{
    const auto target = GetParam();
    auto instance = load (target);
    ASSERT_NE (instance, nullptr);

    // Released and prepared again, the second time at other settings, as hosts do on a device change.
    const struct
    {
        double sampleRate;
        int blockSize;
    } rounds[] = { { defaultSampleRate, defaultBlockSize }, { 96000.0, 128 }, { 44100.0, 1024 } };
    for (const auto& round : rounds)
    {
        SCOPED_TRACE (std::to_string (round.sampleRate) + " Hz, block " + std::to_string (round.blockSize));
        instance->prepareToPlay (round.sampleRate, round.blockSize);
        // Half a second at each round's own rate, e.g. 48000 samples at 96000 Hz.
        const auto input = testSignal (2, (int) (round.sampleRate / 2), round.sampleRate, 4);
        auto output = input;
        processInBlocks (*instance, output, round.blockSize);
        EXPECT_EQ (outputProblem (output), "");
        // Output unequal to input shows the effect still acts after being prepared again.
        EXPECT_NE (firstDifference (output, input), -1) << "no longer processing";
        instance->releaseResources();
    }
}

TEST_P (Validator, EverySampleRateAndBlockSize)
{
    const auto target = GetParam();
    auto instance = load (target);
    ASSERT_NE (instance, nullptr);

    for (double sampleRate : sampleRates)
        for (int blockSize : blockSizes)
        {
            SCOPED_TRACE (std::to_string (sampleRate) + " Hz, block " + std::to_string (blockSize));
            // Released before every prepare, including the first, where the instance was never
            // prepared.
            instance->releaseResources();
            instance->prepareToPlay (sampleRate, blockSize);
            // A tenth of a second, e.g. 4410 samples at 44100 Hz, which with block 1000 ends in a
            // short block of 410.
            const auto input = testSignal (2, (int) (sweepSeconds * sampleRate), sampleRate, 8);
            auto output = input;
            processInBlocks (*instance, output, blockSize);
            EXPECT_EQ (outputProblem (output), "");
            EXPECT_NE (firstDifference (output, input), -1);
        }
}
