/*
 * Chooses an output format from a file name, opens input audio in any of five formats, and writes
 * renders through a temporary file. AudioFileOutput is used in order: the constructor opens the
 * temporary file and a writer on it, write() takes one block per call, and commit() closes the
 * writer and only then moves the temporary file over the target.
 */
#include "AudioFiles.h"

#include <stdexcept>

namespace
{
// FLAC's own default trade of speed for size.
constexpr int flacQualityOption = 5;

// Anything but FLAC gets WAV, since OutputFormat holds only these two values.
std::unique_ptr<juce::AudioFormat> makeFormat (OutputFormat format)
{
    if (format == OutputFormat::flac)
        return std::make_unique<juce::FlacAudioFormat>();
    return std::make_unique<juce::WavAudioFormat>();
}

std::runtime_error cannotWrite (const juce::File& file)
{
    return std::runtime_error (("cannot write " + file.getFullPathName()).toStdString());
}
} // namespace

std::optional<OutputFormat> outputFormatForName (const juce::File& file)
{
    const auto extension = file.getFileExtension().toLowerCase();
    // The extension is lower-cased first, so "MIX.FLAC" is FLAC. A name with no extension, or an
    // unknown one such as ".txt", falls through to WAV.
    if (extension == ".flac")
        return OutputFormat::flac;
    for (const auto* other : { ".aif", ".aiff", ".ogg", ".oga", ".mp3" })
        if (extension == other)
            return std::nullopt;
    return OutputFormat::wav;
}

const char* extensionOf (OutputFormat format) { return format == OutputFormat::flac ? ".flac" : ".wav"; }

const char* nameOf (OutputFormat format) { return format == OutputFormat::flac ? "FLAC" : "WAV"; }

// A fresh format object is made just to ask which bit depths it can write. For example, FLAC
// refuses 32.
bool canWriteBits (OutputFormat format, int bits) { return makeFormat (format)->getPossibleBitDepths().contains (bits); }

int defaultBitsFor (OutputFormat format) { return format == OutputFormat::flac ? 24 : 32; }

std::unique_ptr<juce::AudioFormatReader> openAudioFile (const juce::File& file, juce::String& problem)
{
    if (! file.existsAsFile())
    {
        problem = "does not exist";
        return nullptr;
    }
    juce::AudioFormatManager formats;
    // WAV is registered as the manager's default format. createReaderFor tries the registered
    // formats on the file and returns null when none of them reads it. On success `problem` is
    // left as it was.
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
    formats.registerFormat (new juce::FlacAudioFormat(), false);
    formats.registerFormat (new juce::OggVorbisAudioFormat(), false);
    formats.registerFormat (new juce::MP3AudioFormat(), false);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        problem = "not a WAV, AIFF, FLAC, Ogg Vorbis or MP3 file";
    return reader;
}

AudioFileOutput::AudioFileOutput (const juce::File& targetFile, OutputFormat format, double sampleRate, int numChannels, int bits)
    : target (targetFile), temporary (targetFile)
{
    auto file = std::make_unique<juce::FileOutputStream> (temporary.getFile());
    if (file->failedToOpen())
        throw cannotWrite (target);
    std::unique_ptr<juce::OutputStream> stream = std::move (file);
    // The stream's ownership moves into createWriterFor. The FLAC quality index is passed
    // whichever format was chosen.
    writer = makeFormat (format)->createWriterFor (stream, juce::AudioFormatWriterOptions {}
                                                              .withSampleRate (sampleRate)
                                                              .withNumChannels (numChannels)
                                                              .withBitsPerSample (bits)
                                                              .withQualityOptionIndex (flacQualityOption));
    if (writer == nullptr)
        throw cannotWrite (target);
}

void AudioFileOutput::write (const juce::AudioBuffer<float>& block)
{
    // After the first failed block, the remaining blocks are skipped and the failure is kept for
    // commit() to report.
    if (! failed && ! writer->writeFromAudioSampleBuffer (block, 0, block.getNumSamples()))
        failed = true;
}

void AudioFileOutput::commit()
{
    writer.reset(); // finishes the header
    // Resetting the writer first closes the temporary file before it is moved. On a failed block
    // or a failed move, commit throws and the target is left as it was.
    if (failed || ! temporary.overwriteTargetFileWithTemporary())
        throw cannotWrite (target);
}
