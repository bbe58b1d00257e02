#include "TestSupport.h"

#include <atomic>
#include <cstdlib>
#include <new>

// Counts heap allocations made while a block runs on this thread.
namespace
{
thread_local bool countingAllocations = false;
std::atomic<int> allocationsDuringBlocks { 0 };

void* allocate (std::size_t size)
{
    if (countingAllocations)
        ++allocationsDuringBlocks;
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

struct CountingScope
{
    CountingScope() { countingAllocations = true; }
    ~CountingScope() { countingAllocations = false; }
};
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

TEST (Realtime, NoAllocationInsideProcessBlockOncePrepared)
{
    for (const auto& set : { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono() })
    {
        PelloricProcessor p;
        ASSERT_TRUE (test::setLayout (p, set));
        const int channels = set.size();
        p.prepareToPlay (48000.0, 512);

        juce::AudioBuffer<float> buffer (channels, 512);
        juce::MidiBuffer midi;
        allocationsDuringBlocks = 0;

        for (int b = 0; b < 2000; ++b)
        {
            test::fillNoise (buffer, 0.5f, (unsigned) b);
            if (b % 250 == 100)
                p.setCurrentProgram ((b / 250) % 8);                // program change mid-render
            if (b % 250 == 200)
            {
                for (int k = 1; k <= 3; ++k)                        // dice-style jump
                    test::setParameter (p, k, p.randomiser.nextFloat());
                p.parametersJumped = true;
            }
            test::setParameter (p, 3, 0.5f + 0.4f * std::sin ((float) b * 0.01f)); // automation

            const int n = 1 + (b * 37) % 512; // varying block sizes within the announced maximum
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), channels, n);
            CountingScope counting;
            p.processBlock (view, midi);
        }
        EXPECT_EQ (allocationsDuringBlocks.load(), 0) << set.getDescription();
    }
}
