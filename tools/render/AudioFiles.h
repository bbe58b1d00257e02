#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>

// The formats the renderer reads (what sound designers hold their material in) and writes.
enum class OutputFormat
{
    wav,
    flac
};

// The format an output file's name asks for: FLAC for ".flac", WAV for ".wav" and for names
// without a known audio extension (as before FLAC was written); none for other audio formats.
std::optional<OutputFormat> outputFormatForName (const juce::File& file);

const char* extensionOf (OutputFormat format);
const char* nameOf (OutputFormat format);

// 32 is WAV's float format; FLAC holds whole numbers of 16 or 24 bits.
bool canWriteBits (OutputFormat format, int bits);
int defaultBitsFor (OutputFormat format);

// Null with `problem` set when the file is missing or not audio we can read.
std::unique_ptr<juce::AudioFormatReader> openAudioFile (const juce::File& file, juce::String& problem);

// Writes blocks to a temporary file beside the target, which replaces the target only on
// commit(): a failed or abandoned render never leaves a partial output behind.
class AudioFileOutput
{
public:
    // Throws std::runtime_error when the file cannot be opened for writing.
    AudioFileOutput (const juce::File& target, OutputFormat format, double sampleRate, int numChannels, int bits);

    void write (const juce::AudioBuffer<float>& block);
    void commit();

private:
    juce::File target;
    juce::TemporaryFile temporary;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    bool failed = false;
};
