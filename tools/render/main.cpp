// Headless renderer: runs the build's plug-in over a file or the built-in demo phrase.

#include "DemoPhrase.h"
#include "FragmentEvents.h"
#include "PluginProcessor.h"
#include "RenderOptions.h"
#include "Renderer.h"
#include "Snapshot.h"
#include "products/Product.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <iostream>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace
{
constexpr int maxInputChannels = 2;
constexpr double maxInputSeconds = 3600.0;

[[noreturn]] void fail (const juce::String& message) { throw UsageError (message.toStdString()); }

juce::File requireExistingFile (const juce::File& file, const juce::String& what)
{
    if (! file.existsAsFile())
        fail (what + " " + file.getFullPathName() + " does not exist");
    return file;
}

void requireWritableTarget (const juce::File& file)
{
    if (! file.getParentDirectory().isDirectory())
        fail ("cannot write " + file.getFullPathName() + ": its folder does not exist");
    if (file.isDirectory())
        fail ("cannot write " + file.getFullPathName() + ": it is a folder");
}

juce::AudioBuffer<float> readInput (const juce::File& file, double& sampleRate)
{
    requireExistingFile (file, "input file");
    juce::AudioFormatManager formats;
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        fail ("cannot read " + file.getFullPathName() + ": not a WAV or AIFF file");
    if (reader->numChannels < 1 || reader->numChannels > maxInputChannels)
        fail (file.getFullPathName() + " has " + juce::String (reader->numChannels)
              + " channels; only mono and stereo are supported");
    if (! (reader->sampleRate > 0.0) || reader->lengthInSamples > (juce::int64) (maxInputSeconds * reader->sampleRate))
        fail (file.getFullPathName() + " has an unusable sample rate or is longer than an hour");

    sampleRate = reader->sampleRate;
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    if (! reader->read (&audio, 0, audio.getNumSamples(), 0, true, true))
        fail ("cannot read the samples of " + file.getFullPathName());
    return audio;
}

juce::AudioBuffer<float> withTail (const juce::AudioBuffer<float>& audio, double sampleRate, double tailSeconds)
{
    const auto tail = static_cast<int> (std::ceil (tailSeconds * sampleRate));
    juce::AudioBuffer<float> out (audio.getNumChannels(), audio.getNumSamples() + tail);
    out.clear();
    for (int c = 0; c < audio.getNumChannels(); ++c)
        out.copyFrom (c, 0, audio, c, 0, audio.getNumSamples());
    return out;
}

void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bits)
{
    // Written to a temporary file first, so a failure never leaves a partial output behind.
    juce::TemporaryFile temporary (file);
    {
        std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream> (temporary.getFile());
        const auto writer = juce::WavAudioFormat().createWriterFor (stream, juce::AudioFormatWriterOptions {}
                                                                                .withSampleRate (sampleRate)
                                                                                .withNumChannels (audio.getNumChannels())
                                                                                .withBitsPerSample (bits));
        if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
            fail ("cannot write " + file.getFullPathName());
    }
    if (! temporary.overwriteTargetFileWithTemporary())
        fail ("cannot write " + file.getFullPathName());
}

void restoreStateFrom (PelloricProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock block;
    if (! requireExistingFile (file, "state file").loadFileAsData (block))
        fail ("cannot read " + file.getFullPathName());
    if (! processor.restoreState (block.getData(), (int) block.getSize()))
        fail (file.getFullPathName() + " holds no settings the plug-in accepts (not a state block, a parameter given twice, "
                                       "a value that is not a finite number, or a program that is not an int)");
}

juce::int64 countNonFinite (const juce::AudioBuffer<float>& audio)
{
    juce::int64 count = 0;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            count += std::isfinite (audio.getSample (c, i)) ? 0 : 1;
    return count;
}

void writeStateBlock (PelloricProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    juce::TemporaryFile temporary (file);
    if (! temporary.getFile().replaceWithData (block.getData(), block.getSize()) || ! temporary.overwriteTargetFileWithTemporary())
        fail ("cannot write " + file.getFullPathName());
}

void listFactoryPresets (PelloricProcessor& processor)
{
    for (int i = 0; i < processor.getNumPrograms(); ++i)
    {
        const auto& values = pelloric::Product::presetValues[(size_t) i];
        std::cout << i << "  " << processor.getProgramName (i) << "  " << juce::String (values[0], 2) << " "
                  << juce::String (values[1], 2) << " " << juce::String (values[2], 2) << "\n";
    }
}

void applySettings (PelloricProcessor& processor, const RenderOptions& options)
{
    if (options.stateIn != juce::File())
        restoreStateFrom (processor, options.stateIn);
    if (options.preset)
        processor.setCurrentProgram (*options.preset);
    if (options.userPreset.isNotEmpty() && ! processor.loadUserPreset (options.userPreset))
        fail ("user preset \"" + options.userPreset + "\" does not exist or cannot be read (see --list-user-presets)");
    for (int i = 0; i < 3; ++i)
        if (const auto value = options.parameters[(size_t) i])
            processor.apvts.getParameter ("p" + juce::String (i + 1))->setValueNotifyingHost (*value);
}

int run (const juce::StringArray& args)
{
    const auto options = parseRenderOptions (args);
    if (options.help)
    {
        std::cout << renderUsage();
        return 0;
    }

    for (const auto& target : { options.output, options.stateOut, options.snapshot, options.events })
        if (target != juce::File())
            requireWritableTarget (target);

    PelloricProcessor processor;
    if (options.listPresets)
        listFactoryPresets (processor);
    if (options.listUserPresets)
        for (const auto& name : processor.getUserPresetNames())
            std::cout << name << "\n";

    applySettings (processor, options);
    bool snapshotTaken = false;

    if (options.rendersAudio())
    {
        double sampleRate = demoSampleRate;
        const auto source = options.demo ? makeDemoPhrase (demoSampleRate) : readInput (options.input, sampleRate);
        const auto input = withTail (source, sampleRate, options.tailSeconds.value_or (processor.getTailLengthSeconds()));

        FragmentEvents events (sampleRate);
        auto afterBlock = [&] (double seconds)
        {
            events.collect (processor.dsp, seconds);
            // A picture taken mid-render shows the meters at real levels.
            if (! snapshotTaken && options.snapshotSeconds && seconds >= *options.snapshotSeconds)
            {
                writeEditorSnapshot (processor, options.snapshot, options.snapshotWidth, options.snapshotHeight);
                snapshotTaken = true;
            }
        };
        const auto result = renderThrough (processor, input, sampleRate, options.blockSize, options.programChanges,
                                           isatty (STDERR_FILENO) && input.getNumSamples() > 60.0 * sampleRate, afterBlock);
        // A broken render is not written: its peak would read as silence.
        if (const auto broken = countNonFinite (result.audio); broken > 0)
            throw std::runtime_error ("the output holds " + std::to_string (broken) + " non-finite samples of "
                                      + std::to_string ((juce::int64) result.audio.getNumChannels() * result.audio.getNumSamples())
                                      + " (the input " + std::to_string (countNonFinite (input)) + "); nothing written");
        writeWav (options.output, result.audio, sampleRate, options.bits);
        if (options.events != juce::File())
            events.write (options.events);

        const auto peak = result.audio.getMagnitude (0, result.audio.getNumSamples());
        const auto audioSeconds = result.audio.getNumSamples() / sampleRate;
        std::cout << "peak " << juce::String (peak, 4) << " (" << juce::String (juce::Decibels::gainToDecibels (peak), 1)
                  << " dBFS), " << juce::String (audioSeconds / std::max (result.processingSeconds, 1.0e-9), 1)
                  << "x real time\n";
    }

    if (options.saveUserPreset.isNotEmpty() && ! processor.saveUserPreset (options.saveUserPreset))
        fail ("cannot save user preset \"" + options.saveUserPreset + "\" in " + processor.getUserPresetDirectory().getFullPathName());
    if (options.stateOut != juce::File())
        writeStateBlock (processor, options.stateOut);
    if (options.snapshot != juce::File() && ! snapshotTaken)
        writeEditorSnapshot (processor, options.snapshot, options.snapshotWidth, options.snapshotHeight);
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    // The parameter tree and the editor need a message manager, even headless.
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    const juce::String tool = juce::String (pelloric::productRow().name) + "-render";
    try
    {
        return run (args);
    }
    catch (const UsageError& e)
    {
        std::cerr << tool << ": " << e.what() << "\n";
        return 2;
    }
    catch (const std::exception& e)
    {
        std::cerr << tool << ": " << e.what() << "\n";
        return 1;
    }
}
