// Headless renderer: runs the build's plug-in over a file or the built-in demo phrase.

#include "AudioFiles.h"
#include "BatchRender.h"
#include "DemoPhrase.h"
#include "FragmentEvents.h"
#include "PluginProcessor.h"
#include "ProgressLine.h"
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

namespace
{
// openInput enforces this limit, and renderThrough builds only mono or stereo layouts.
constexpr int maxInputChannels = 2;

// main turns UsageError into exit code 2.
[[noreturn]] void fail (const juce::String& message) { throw UsageError (message.toStdString()); }

juce::File requireExistingFile (const juce::File& file, const juce::String& what)
{
    if (! file.existsAsFile())
        fail (what + " " + file.getFullPathName() + " does not exist");
    return file;
}

// Run on every requested target before any rendering, so a bad path fails at once: the parent
// folder must exist and the path must not be a folder.
void requireWritableTarget (const juce::File& file)
{
    if (! file.getParentDirectory().isDirectory())
        fail ("cannot write " + file.getFullPathName() + ": its folder does not exist");
    if (file.isDirectory())
        fail ("cannot write " + file.getFullPathName() + ": it is a folder");
}

// A problem with one input file: with several inputs, the others still render.
struct InputError : UsageError
{
    using UsageError::UsageError;
};

// The message names no file: the caller knows which it was.
RenderInput openInput (const juce::File& file)
{
    juce::String problem;
    auto reader = openAudioFile (file, problem);
    if (reader == nullptr)
        throw InputError (problem.toStdString());
    if (reader->numChannels < 1 || reader->numChannels > maxInputChannels)
        throw InputError ("has " + std::to_string (reader->numChannels) + " channels; only mono and stereo are supported");
    // The negated comparison also rejects a NaN sample rate.
    if (! (reader->sampleRate > 0.0) || reader->lengthInSamples < 0)
        throw InputError ("has an unusable sample rate or length");
    return RenderInput (std::move (reader));
}

void restoreStateFrom (PelloricProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock block;
    // requireExistingFile runs first, so a missing file reports "does not exist" rather than a
    // read failure.
    if (! requireExistingFile (file, "state file").loadFileAsData (block))
        fail ("cannot read " + file.getFullPathName());
    if (! processor.restoreState (block.getData(), (int) block.getSize()))
        fail (file.getFullPathName() + " holds no settings the plug-in accepts (not a state block, a parameter given twice, "
                                       "a value that is not a finite number, or a program that is not an int)");
}

void writeStateBlock (PelloricProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    juce::TemporaryFile temporary (file);
    // Written to a temporary file and swapped in, so a failed write keeps any previous state file
    // intact.
    if (! temporary.getFile().replaceWithData (block.getData(), block.getSize()) || ! temporary.overwriteTargetFileWithTemporary())
        fail ("cannot write " + file.getFullPathName());
}

void listFactoryPresets (PelloricProcessor& processor)
{
    for (int i = 0; i < processor.getNumPrograms(); ++i)
    {
        const auto& values = pelloric::Product::presetValues[(size_t) i];
        // Prints the index, name and the three stored values to two decimals, one preset per line.
        std::cout << i << "  " << processor.getProgramName (i) << "  " << juce::String (values[0], 2) << " "
                  << juce::String (values[1], 2) << " " << juce::String (values[2], 2) << "\n";
    }
}

// The order lets later settings override earlier ones: state file, then factory preset, then user
// preset, then explicit p1 to p3 values. So a value given for the second parameter beats the same
// parameter in a restored state.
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

// Each input and where its render goes: with --out-dir, named after the input.
std::vector<RenderJob> planRenders (const RenderOptions& options)
{
    std::vector<RenderJob> jobs;
    // --out wins when given; otherwise the output goes in --out-dir as the stem plus the format's
    // extension.
    const auto outputFor = [&] (const juce::String& stem)
    {
        return options.output != juce::File() ? options.output
                                              : options.outputDirectory.getChildFile (stem + extensionOf (options.format));
    };
    if (options.demo)
        jobs.push_back ({ {}, true, outputFor ("demo") });
    for (const auto& input : options.inputs)
        jobs.push_back ({ input, false, outputFor (input.getFileNameWithoutExtension()) });

    // Without --out-dir there is a single explicit output, and the collision checks below are
    // skipped.
    if (options.outputDirectory == juce::File())
        return jobs;
    if (! options.outputDirectory.isDirectory())
        fail ("cannot write into " + options.outputDirectory.getFullPathName() + ": it is not a folder");
    // Rejects any output that equals an input, and any two jobs sharing an output. For example,
    // a/take.wav and b/take.wav both map to the same child of --out-dir, so the second one fails.
    for (size_t i = 0; i < jobs.size(); ++i)
    {
        // Rendering a folder into itself must not replace the material it reads.
        for (const auto& other : jobs)
            if (! other.demo && other.input == jobs[i].output)
                fail ("the output for " + jobs[i].input.getFullPathName() + " would replace an input (choose another --out-dir)");
        for (size_t k = 0; k < i; ++k)
            if (jobs[k].output == jobs[i].output)
                fail (jobs[k].input.getFullPathName() + " and " + jobs[i].input.getFullPathName() + " would both write "
                      + jobs[i].output.getFullPathName());
    }
    return jobs;
}

// Renders one input with a processor that holds the settings; nothing is written unless all is well.
RenderOutcome renderOne (PelloricProcessor& processor,
                         const RenderJob& job,
                         const RenderOptions& options,
                         const std::function<void (juce::int64 done, juce::int64 total, double sampleRate)>& afterBlock)
{
    // The demo phrase is synthesised in memory at demoSampleRate; files go through openInput's
    // checks.
    auto input = job.demo ? RenderInput (makeDemoPhrase (demoSampleRate), demoSampleRate) : openInput (job.input);
    const auto sampleRate = input.getSampleRate();
    const auto tailSeconds = options.tailSeconds.value_or (processor.getTailLengthSeconds());
    // Rounds up so a tail never comes out short: 0.5 s at 44100 Hz is 22050 frames, and 0.00001 s
    // still gives 1 frame.
    const auto tailFrames = static_cast<juce::int64> (std::ceil (tailSeconds * sampleRate));
    const auto total = input.getNumFrames() + tailFrames;

    // The output is opened before rendering, but the file is kept only if commit is reached.
    AudioFileOutput output (job.output, options.format, sampleRate, input.getNumChannels(), options.bits);
    const auto stats = renderThrough (processor, input, tailFrames, options.blockSize, options.programChanges,
                                      [&] (const juce::AudioBuffer<float>& block) { output.write (block); },
                                      [&] (juce::int64 done) { afterBlock (done, total, sampleRate); });
    // A broken render is not written: its peak would read as silence.
    if (stats.nonFiniteOutput > 0)
        throw std::runtime_error ("the output holds " + std::to_string (stats.nonFiniteOutput) + " non-finite samples of "
                                  + std::to_string (stats.frames * input.getNumChannels()) + " (the input "
                                  + std::to_string (stats.nonFiniteInput) + "); nothing written");
    // Reached only when every output sample was finite.
    output.commit();
    return { stats, sampleRate };
}

juce::String summaryOf (const RenderOutcome& outcome)
{
    // Speed is audio time over processing time: 480000 frames at 48000 Hz is 10 s, and 0.5 s of
    // processing reads as 20.0x; the floor avoids dividing by zero.
    const auto audioSeconds = (double) outcome.stats.frames / outcome.sampleRate;
    return "peak " + juce::String (outcome.stats.peak, 4) + " (" + juce::String (juce::Decibels::gainToDecibels (outcome.stats.peak), 1)
           + " dBFS), " + juce::String (audioSeconds / std::max (outcome.stats.processingSeconds, 1.0e-9), 1) + "x real time";
}

// Several inputs: each on a fresh processor holding the same settings, as if rendered alone.
int renderSeveral (const std::vector<RenderJob>& jobs, const RenderOptions& options, const juce::String& tool)
{
    ProgressLine progress;
    int failures = 0;
    // The factory gives each job a new processor with the shared settings applied. The report
    // callback clears the progress line before printing a failure to stderr or, unless quiet, a
    // summary to stdout.
    renderBatch (
        jobs,
        options.jobs,
        [&]
        {
            auto processor = std::make_unique<PelloricProcessor>();
            applySettings (*processor, options);
            return processor;
        },
        [&] (PelloricProcessor& processor, const RenderJob& job, RenderProgress& counters)
        {
            return renderOne (processor, job, options, [&] (juce::int64 done, juce::int64 total, double)
                              { counters.update (done, total); });
        },
        [&] (const RenderJob& job, const RenderOutcome* outcome, const juce::String& error)
        {
            progress.clear();
            if (outcome == nullptr)
            {
                std::cerr << tool << ": " << (job.demo ? juce::String ("--demo") : job.input.getFullPathName()) << ": " << error << "\n";
                ++failures;
            }
            else if (! options.quiet)
                std::cout << job.output.getFullPathName() << ": " << summaryOf (*outcome) << "\n";
        },
        [&] (double fraction, size_t finished) { progress.show (fraction, juce::String (finished) + " of " + juce::String (jobs.size()) + " files"); });
    if (failures > 0)
        std::cerr << tool << ": " << failures << " of " << jobs.size() << " inputs failed\n";
    // One failed input makes the whole run exit with 1, although the other inputs still render.
    return failures > 0 ? 1 : 0;
}

int run (const juce::StringArray& args, const juce::String& tool)
{
    // Throws UsageError on a bad command line, before any file is touched.
    const auto options = parseRenderOptions (args);
    if (options.help)
    {
        std::cout << renderUsage();
        return 0;
    }

    // Every output target is checked up front, so a bad path fails before a long render.
    for (const auto& target : { options.output, options.stateOut, options.snapshot, options.events })
        if (target != juce::File())
            requireWritableTarget (target);

    PelloricProcessor processor;
    if (options.listPresets)
        listFactoryPresets (processor);
    if (options.listUserPresets)
        for (const auto& name : processor.getUserPresetNames())
            std::cout << name << "\n";

    // Settings are applied even when nothing renders, so state, user-preset and snapshot outputs
    // still reflect them.
    applySettings (processor, options);
    const auto jobs = planRenders (options);
    // This path returns straight away, so the user preset, state and snapshot steps below do not
    // run for several inputs.
    if (jobs.size() > 1)
        return renderSeveral (jobs, options, tool);

    bool snapshotTaken = false;
    if (jobs.size() == 1)
    {
        ProgressLine progress;
        FragmentEvents events;
        const auto& job = jobs.front();
        // Runs after each block: it moves the progress line and collects fragment events at the
        // frame count reached. It also takes the snapshot once, at the first block ending at or
        // after --snapshot-seconds.
        const auto afterBlock = [&] (juce::int64 done, juce::int64 total, double sampleRate)
        {
            progress.show ((double) done / (double) total);
            events.collect (processor.dsp, done);
            // A picture taken mid-render shows the meters at real levels.
            if (! snapshotTaken && options.snapshotSeconds && (double) done / sampleRate >= *options.snapshotSeconds)
            {
                writeEditorSnapshot (processor, options.snapshot, options.snapshotWidth, options.snapshotHeight);
                snapshotTaken = true;
            }
        };
        std::optional<RenderOutcome> outcome;
        // A per-input problem is re-thrown as a usage error naming the file; any other exception
        // goes on to main and exit code 1.
        try
        {
            outcome = renderOne (processor, job, options, afterBlock);
        }
        catch (const InputError& e)
        {
            fail (job.input.getFullPathName() + ": " + e.what());
        }
        progress.clear();
        // outcome is always set here, since any exception from renderOne has already left this
        // function.
        if (options.events != juce::File())
            events.write (options.events, outcome->sampleRate);
        if (! options.quiet)
            std::cout << summaryOf (*outcome) << "\n";
    }

    if (options.saveUserPreset.isNotEmpty() && ! processor.saveUserPreset (options.saveUserPreset))
        fail ("cannot save user preset \"" + options.saveUserPreset + "\" in " + processor.getUserPresetDirectory().getFullPathName());
    if (options.stateOut != juce::File())
        writeStateBlock (processor, options.stateOut);
    // Taken here only if it did not already happen mid-render, so there is at most one snapshot.
    if (options.snapshot != juce::File() && ! snapshotTaken)
        writeEditorSnapshot (processor, options.snapshot, options.snapshotWidth, options.snapshotHeight);
    return 0;
}
} // namespace

// Exit codes: 0 on success, 1 for a failed input in a batch or a runtime error, 2 for a usage
// error.
int main (int argc, char* argv[])
{
    // The parameter tree and the editor need a message manager, even headless.
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    // Used as the prefix of every error line.
    const juce::String tool = juce::String (pelloric::productRow().name) + "-render";
    try
    {
        return run (args, tool);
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
