/*
 * Reads and writes WAV files through JUCE's WAV format, converting between an AudioBuffer and
 * Audio's per-channel sample vectors. Every failure throws std::runtime_error with the file's full
 * path. Writing goes to a temporary file, which replaces the target only after the writer has
 * succeeded.
 */
#include "WavFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <stdexcept>

namespace listening
{
namespace
{
constexpr int floatBits = 32;

[[noreturn]] void fail (const juce::String& what, const juce::File& file)
{
    throw std::runtime_error ((what + " " + file.getFullPathName()).toStdString());
}
} // namespace

Audio readWav (const juce::File& file)
{
    // Once the reader is created it owns the stream; the true flag makes the format delete the
    // stream if opening fails.
    std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        fail ("cannot read", file);
    Audio audio;
    audio.sampleRate = reader->sampleRate;
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    // The whole file is read into the buffer, starting at sample 0.
    if (! reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true))
        fail ("cannot read the samples of", file);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        audio.channels.emplace_back (buffer.getReadPointer (c), buffer.getReadPointer (c) + buffer.getNumSamples());
    return audio;
}

void writeWav (const juce::File& file, const Audio& audio)
{
    juce::AudioBuffer<float> buffer ((int) audio.channels.size(), audio.numSamples());
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        buffer.copyFrom (c, 0, audio.channels[(size_t) c].data(), buffer.getNumSamples());

    // Written beside the target first, so a failure never leaves half a file.
    juce::TemporaryFile temporary (file);
    {
        std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream> (temporary.getFile());
        const auto writer = juce::WavAudioFormat().createWriterFor (stream, juce::AudioFormatWriterOptions {}
                                                                                .withSampleRate (audio.sampleRate)
                                                                                .withNumChannels (buffer.getNumChannels())
                                                                                .withBitsPerSample (floatBits));
        if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()))
            fail ("cannot write", file);
    }
    // If the target cannot be replaced this throws, and the TemporaryFile's destructor removes the
    // temporary file.
    if (! temporary.overwriteTargetFileWithTemporary())
        fail ("cannot write", file);
}
} // namespace listening
