// Built into its own small program so a leak checker sees the plain allocator (the realtime
// tests replace it). `make test` runs it under valgrind.

#include "TestSupport.h"

#include <memory>

namespace
{
constexpr int cycles = 3;
constexpr int blockSize = 512;
constexpr int blocks = 20;
constexpr double sampleRate = 48000.0;
} // namespace

TEST (Lifecycle, ProcessorAndEditorComeAndGo)
{
    for (int cycle = 0; cycle < cycles; ++cycle)
    {
        auto p = std::make_unique<PelloricProcessor>();
        p->prepareToPlay (sampleRate, blockSize);
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            test::fillNoise (buffer, 0.5f, (unsigned) b);
            p->processBlock (buffer, midi);
        }
        std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        p->setCurrentProgram (cycle);
        editor.reset();
        p->releaseResources();
    }
}
