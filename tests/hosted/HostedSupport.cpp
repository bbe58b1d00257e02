/*
 * Hosts the built plug-in products through JUCE's VST3 and LV2 format classes for the gtest
 * suites, optionally taking the bundles and renderers from an installed tree instead. A global
 * test environment, registered during static initialisation, creates each format on first use and
 * caches one plug-in description per target label, which load turns into a prepared instance.
 * Signal builders, a block driver and output checks feed and judge instances. The state helpers
 * dig the plug-in's own block out of the host's wrapping by searching for its magic, and
 * runProgram spawns a renderer with its output in a log file, polling with a timeout.
 */
#include "HostedSupport.h"

#include <cmath>
#include <csignal>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string_view>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace hosted
{
namespace
{
// Set to a folder holding an installed tree (the packages unpacked there), the tests load the
// bundles and run the renderers found where the packages put them instead of the build's.
constexpr const char* installedRootVariable = "PELLORIC_HOSTED_ROOT";

// The rows are built once, on the first call, so the environment variable is read only then;
// without it they are builtProducts unchanged.
const std::vector<BuiltProduct>& products()
{
    static const auto relocated = []
    {
        std::vector<BuiltProduct> rows (std::begin (builtProducts), std::end (builtProducts));
        const auto root = juce::SystemStats::getEnvironmentVariable (installedRootVariable, {});
        if (root.isEmpty())
            return rows;
        // Paths live as long as the program and never move (room for all is kept at once): the
        // rows point into them.
        static std::vector<std::string> paths;
        // Each row stores three paths, and reserving them all before the first emplace means no
        // reallocation can move a string whose c_str a row already holds.
        paths.reserve (3 * rows.size());
        const auto keep = [] (const juce::File& file) { return paths.emplace_back (file.getFullPathName().toStdString()).c_str(); };
        const juce::File usr = juce::File (root).getChildFile ("usr");
        juce::Logger::writeToLog ("hosted: the installed tree below " + root);
        for (auto& row : rows)
        {
            // The VST3 binary keeps its place inside the bundle: <name>.vst3/Contents/<arch>/<name>.so.
            const juce::File vst3 (row.vst3Binary);
            // Four parents up from the binary is the folder holding the bundle, so the relative
            // path keeps the bundle's layout: build/X.vst3/Contents/arch/X.so becomes
            // usr/lib/vst3/X.vst3/Contents/arch/X.so.
            const auto bundleParent = vst3.getParentDirectory().getParentDirectory().getParentDirectory().getParentDirectory();
            row.vst3Binary = keep (usr.getChildFile ("lib/vst3").getChildFile (vst3.getRelativePathFrom (bundleParent)));
            // Only the bundle's and renderer's file names carry over; their build folders are
            // dropped.
            row.lv2Bundle = keep (usr.getChildFile ("lib/lv2").getChildFile (juce::File (row.lv2Bundle).getFileName()));
            row.renderer = keep (usr.getChildFile ("bin").getChildFile (juce::File (row.renderer).getFileName()));
        }
        return rows;
    }();
    return relocated;
}

// The format manager lives from the first load until the end of the run, inside JUCE's lifetime.
class HostEnvironment : public testing::Environment
{
public:
    // Valid once the registration object below has run, which happens during this file's static
    // initialisation, before any test.
    static HostEnvironment& get() { return *instance; }

    // The cached descriptions go first, then both formats, so nothing built by a format outlives
    // it.
    void TearDown() override
    {
        descriptions.clear();
        vst3.reset();
        lv2.reset();
    }

    // Descriptions are cached by label; a search that does not find exactly one type is not
    // cached, so a later call searches again.
    const juce::PluginDescription* describe (const Target& target)
    {
        const auto key = target.label();
        if (const auto found = descriptions.find (key); found != descriptions.end())
            return &found->second;

        juce::OwnedArray<juce::PluginDescription> found;
        if (target.format == Format::vst3)
        {
            if (vst3 == nullptr)
                vst3 = std::make_unique<juce::VST3PluginFormat>();
            // The binary sits at <bundle>/Contents/<architecture>/<name>.so.
            const auto bundle = juce::File (target.product->vst3Binary).getParentDirectory().getParentDirectory().getParentDirectory();
            vst3->findAllTypesForFile (found, bundle.getFullPathName());
        }
        else
        {
            // Every product is linked in before the format is created, not just this target's,
            // since the format only sees bundles present when it starts.
            if (lv2 == nullptr)
            {
                // Installed as a user would, into ~/.lv2 (HOME is the tests' own folder), where the
                // format finds them when it starts: any later search leaks inside lilv.
                const auto userFolder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".lv2");
                userFolder.createDirectory();
                for (const auto& product : products())
                {
                    const juce::File bundle (product.lv2Bundle);
                    // Passing true replaces a link left in the folder by an earlier run.
                    bundle.createSymbolicLink (userFolder.getChildFile (bundle.getFileName()), true);
                }
                lv2 = std::make_unique<juce::LV2PluginFormat>();
            }
            lv2->findAllTypesForFile (found, target.product->lv2Uri);
        }
        if (found.size() != 1)
            return nullptr;
        // The description is copied into the map; std::map never moves its nodes, so the returned
        // pointer stays valid until TearDown clears the map.
        return &descriptions.emplace (key, *found[0]).first->second;
    }

    // Expects describe to have created this target's format already, as load does before calling
    // it.
    juce::AudioPluginFormat& formatFor (const Target& target)
    {
        if (target.format == Format::vst3)
            return *vst3;
        return *lv2;
    }

private:
    // A raw pointer: gtest owns the object once it has been added as an environment.
    static inline HostEnvironment* instance = nullptr;
    std::unique_ptr<juce::VST3PluginFormat> vst3;
    std::unique_ptr<juce::LV2PluginFormat> lv2;
    std::map<std::string, juce::PluginDescription> descriptions;

    friend struct Registration;
};

struct Registration
{
    Registration()
    {
        // Runs during static initialisation, so the environment is in place before gtest starts
        // any test.
        HostEnvironment::instance = new HostEnvironment();
        testing::AddGlobalTestEnvironment (HostEnvironment::instance); // gtest owns it
    }
} registration;

// Every test sees every product; the silence at the end lets the tail show.
constexpr double burstSeconds = 0.05;
// At 48000 Hz a burst is 2400 samples of noise at the start of every 14400-sample period.
constexpr double burstPeriodSeconds = 0.3;
constexpr float burstLevel = 0.5f;
constexpr float toneLevel = 0.3f;
constexpr double toneHz = 331.0;
// The last quarter is silent: with 48000 samples the tone and bursts stop at sample 36000.
constexpr double silentFraction = 0.25;

// Controls JUCE's format wrappers add to every plug-in.
const juce::StringArray formatParameterNames { "Bypass", "Program" };
// The first bytes of the plug-in's own state block (JUCE's binary XML wrapping).
constexpr std::string_view stateMagic { "VC2!" };
} // namespace

// The label, such as name plus "_VST3", also keys the description cache.
std::string Target::label() const
{
    return std::string (product->name) + (format == Format::vst3 ? "_VST3" : "_LV2");
}

// For each product in order, its VST3 target comes before its LV2 one.
std::vector<Target> allTargets()
{
    std::vector<Target> targets;
    for (const auto& product : products())
        for (auto format : { Format::vst3, Format::lv2 })
            targets.push_back ({ &product, format });
    return targets;
}

std::vector<Target> targetsIn (Format format)
{
    std::vector<Target> targets;
    for (const auto& product : products())
        targets.push_back ({ &product, format });
    return targets;
}

std::unique_ptr<juce::AudioPluginInstance> load (const Target& target, double sampleRate, int blockSize)
{
    auto& host = HostEnvironment::get();
    const auto* description = host.describe (target);
    if (description == nullptr)
    {
        ADD_FAILURE() << target.label() << ": the built bundle does not describe exactly one plug-in";
        return nullptr;
    }
    juce::String error;
    auto instance = host.formatFor (target).createInstanceFromDescription (*description, sampleRate, blockSize, error);
    if (instance == nullptr)
        ADD_FAILURE() << target.label() << ": " << error;
    return instance;
}

bool setLayout (juce::AudioPluginInstance& instance, const juce::AudioChannelSet& set)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    return instance.setBusesLayout (layout);
}

// Parameters are told apart by name, so a product parameter that happened to be called "Bypass" or
// "Program" would be left out too.
std::vector<juce::AudioProcessorParameter*> productParameters (juce::AudioPluginInstance& instance)
{
    std::vector<juce::AudioProcessorParameter*> parameters;
    for (auto* p : instance.getParameters())
        if (! formatParameterNames.contains (p->getName (textLength)))
            parameters.push_back (p);
    return parameters;
}

// The index of the first program with that name, or -1 when none matches.
int programNamed (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (int k = 0; k < instance.getNumPrograms(); ++k)
        if (instance.getProgramName (k) == name)
            return k;
    return -1;
}

std::unique_ptr<juce::XmlElement> storedPluginState (juce::AudioPluginInstance& instance, Format format)
{
    const auto hostState = stateOf (instance);
    juce::MemoryBlock own;
    if (format == Format::vst3)
    {
        // The host's XML holds the component state in base 64; the plug-in's block starts at its magic.
        const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        const auto* component = xml != nullptr ? xml->getChildByName ("IComponent") : nullptr;
        if (component == nullptr || ! own.fromBase64Encoding (component->getAllSubText()))
            return nullptr;
    }
    else
    {
        // The Turtle state holds the plug-in's block as a JUCE base-64 string literal.
        const auto text = hostState.toString();
        const auto literal = text.fromFirstOccurrenceOf ("StateString> \"", false, false).upToFirstOccurrenceOf ("\"", false, false);
        if (! own.fromBase64Encoding (literal))
            return nullptr;
    }
    const auto* bytes = static_cast<const char*> (own.getData());
    // The block may follow other bytes of the wrapping, so the first offset where the magic
    // appears is taken as its start and the XML is read from there to the end.
    for (size_t offset = 0; offset + stateMagic.size() <= own.getSize(); ++offset)
        if (std::memcmp (bytes + offset, stateMagic.data(), stateMagic.size()) == 0)
            return juce::AudioProcessor::getXmlFromBinary (bytes + offset, (int) (own.getSize() - offset));
    return nullptr;
}

// Gives back the host state with the plug-in's block swapped for the given one; an empty block
// when the wrapping cannot be found.
juce::MemoryBlock withPluginState (const juce::MemoryBlock& hostState, Format format, const juce::MemoryBlock& block)
{
    // The base-64 text holding the plug-in's block, with its block (from the magic on) replaced.
    const auto replaced = [&block] (const juce::String& encoded) -> juce::String
    {
        juce::MemoryBlock own;
        if (! own.fromBase64Encoding (encoded))
            return {};
        const auto* bytes = static_cast<const char*> (own.getData());
        for (size_t offset = 0; offset + stateMagic.size() <= own.getSize(); ++offset)
            if (std::memcmp (bytes + offset, stateMagic.data(), stateMagic.size()) == 0)
            {
                // Bytes ahead of the magic, the wrapping's prefix, are kept; the old block is cut
                // off and the new one appended.
                own.setSize (offset);
                own.append (block.getData(), block.getSize());
                return own.toBase64Encoding();
            }
        // Encoded text without the magic yields an empty string, which then takes the place of the
        // old text.
        return {};
    };

    if (format == Format::vst3)
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        auto* component = xml != nullptr ? xml->getChildByName ("IComponent") : nullptr;
        if (component == nullptr)
            return {};
        const auto encoded = replaced (component->getAllSubText());
        component->deleteAllTextElements();
        component->addTextElement (encoded);
        juce::MemoryBlock result;
        juce::AudioProcessor::copyXmlToBinary (*xml, result);
        return result;
    }
    const auto text = hostState.toString();
    const auto literal = text.fromFirstOccurrenceOf ("StateString> \"", false, false).upToFirstOccurrenceOf ("\"", false, false);
    // No state literal in the Turtle text gives an empty result.
    if (literal.isEmpty())
        return {};
    // Every occurrence of the literal text is replaced, not only the first.
    const auto changed = text.replace (literal, replaced (literal));
    // The bytes are the UTF-8 text without a terminating zero.
    return { changed.toRawUTF8(), changed.getNumBytesAsUTF8() };
}

std::array<float, numProductParameters> storedParameterValues (juce::AudioPluginInstance& instance, Format format)
{
    std::array<float, numProductParameters> values;
    // -1 marks a value that could not be read: a missing state, a missing child, or a child
    // without "value"; index i reads the child with id p(i+1), so values[0] comes from "p1".
    values.fill (-1.0f);
    if (const auto state = storedPluginState (instance, format))
        for (size_t i = 0; i < values.size(); ++i)
            if (const auto* param = state->getChildByAttribute ("id", "p" + juce::String (i + 1)))
                values[i] = (float) param->getDoubleAttribute ("value", -1.0);
    return values;
}

void setParameter (juce::AudioProcessorParameter& parameter, float value)
{
    // The gesture brackets the change as host automation would send it.
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (value);
    parameter.endChangeGesture();
}

juce::AudioBuffer<float> noise (int channels, int samples, float level, unsigned seed)
{
    juce::AudioBuffer<float> audio (channels, samples);
    // The same seed always gives the same buffer; samples are uniform between -level and level.
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-level, level);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            audio.setSample (c, i, dist (rng));
    return audio;
}

juce::AudioBuffer<float> testSignal (int channels, int samples, double sampleRate, unsigned seed)
{
    juce::AudioBuffer<float> audio (channels, samples);
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> noise (-burstLevel, burstLevel);
    // Both lengths are truncated to whole samples, so a rate low enough to make the period 0 would
    // divide by zero in the modulo below.
    const auto burst = (int) (burstSeconds * sampleRate);
    const auto period = (int) (burstPeriodSeconds * sampleRate);
    const auto soundEnd = (int) ((1.0 - silentFraction) * samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
        {
            float x = 0.0f;
            if (i < soundEnd)
            {
                // Channel c's tone is at toneHz times c+1: 331 Hz on the first channel, 662 Hz on
                // the second; the random engine advances only during bursts and carries over
                // between channels, so each channel gets different noise.
                x = toneLevel * (float) std::sin (juce::MathConstants<double>::twoPi * toneHz * (c + 1) * i / sampleRate);
                if (i % period < burst)
                    x += noise (rng);
            }
            audio.setSample (c, i, x);
        }
    return audio;
}

void processInBlocks (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& audio, int blockSize)
{
    juce::MidiBuffer midi;
    const int channels = audio.getNumChannels();
    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
    {
        // The last block takes what is left: 1000 samples in blocks of 256 run as 256, 256, 256
        // and 232.
        const int n = std::min (blockSize, audio.getNumSamples() - start);
        std::vector<float*> pointers;
        for (int c = 0; c < channels; ++c)
            pointers.push_back (audio.getWritePointer (c, start));
        // The view points into the caller's buffer, so the instance processes it in place.
        juce::AudioBuffer<float> view (pointers.data(), channels, n);
        instance.processBlock (view, midi);
    }
}

void settle (juce::AudioPluginInstance& instance)
{
    // One silent block with as many channels as the larger side; its output is discarded.
    const int channels = std::max (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
    juce::AudioBuffer<float> silence (channels, defaultBlockSize);
    silence.clear();
    juce::MidiBuffer midi;
    instance.processBlock (silence, midi);
}

juce::MemoryBlock stateOf (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock block;
    instance.getStateInformation (block);
    return block;
}

void restore (juce::AudioPluginInstance& instance, const juce::MemoryBlock& block)
{
    instance.setStateInformation (block.getData(), (int) block.getSize());
}

std::string outputProblem (const juce::AudioBuffer<float>& audio)
{
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const float x = audio.getSample (c, i);
            // Infinity is tested before the ceiling so it reports as not finite; subnormal samples
            // count as a problem too.
            const char* problem = ! std::isfinite (x)                        ? "not finite"
                                  : std::abs (x) >= outputCeiling            ? "at or above the ceiling"
                                  : std::fpclassify (x) == FP_SUBNORMAL ? "subnormal"
                                                                             : nullptr;
            if (problem != nullptr)
            {
                std::ostringstream out;
                out << "channel " << c << " sample " << i << " is " << problem << " (" << x << ")";
                return out.str();
            }
        }
    return {};
}

// Samples are compared bit by bit, sample-major, so the earliest differing time across all
// channels is returned; -0.0 and 0.0 differ, identical NaNs do not; differing shapes give 0 and
// identical buffers -1.
int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return 0;
    for (int i = 0; i < a.getNumSamples(); ++i)
        for (int c = 0; c < a.getNumChannels(); ++c)
            if (std::memcmp (a.getReadPointer (c, i), b.getReadPointer (c, i), sizeof (float)) != 0)
                return i;
    return -1;
}

std::string ProgramRun::describe() const
{
    std::ostringstream out;
    // Precedence: a failed start, then a timeout, then a signal, and only otherwise the exit code.
    if (! started)
        out << "could not be started";
    else if (timedOut)
        out << "timed out and was killed";
    else if (signal != 0)
        out << "killed by signal " << signal << " (" << ::strsignal (signal) << ")";
    else
        out << "exit " << exitCode;
    out << "\n" << output;
    return out.str();
}

ProgramRun runProgram (const juce::StringArray& args, const juce::File& logFile, int timeoutMs)
{
    constexpr int pollMs = 10;
    ProgramRun run;
    // The strings are kept alive in words while argv points into them, through posix_spawn.
    std::vector<std::string> words;
    for (const auto& a : args)
        words.push_back (a.toStdString());
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back (w.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    const auto log = logFile.getFullPathName().toStdString();
    // The child's standard output goes to the truncated log and standard error is duplicated onto
    // it, so the log holds both streams in order.
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = 0;
    // argv[0] is taken as a path (posix_spawn searches no PATH), and the child inherits this
    // process's environment, HOME included.
    run.started = ::posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy (&actions);
    if (! run.started)
        return run;

    int status = 0;
    // waited counts only the sleeps, so the real time before a kill can exceed timeoutMs.
    for (int waited = 0;; waited += pollMs)
    {
        const pid_t done = ::waitpid (pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0)
        {
            // A failing waitpid is reported as a run that could not be started.
            run.started = false;
            return run;
        }
        if (waited >= timeoutMs)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, &status, 0);
            // The blocking waitpid above reaps the killed child; a timed-out run keeps its default
            // signal and exit code.
            run.timedOut = true;
            break;
        }
        juce::Thread::sleep (pollMs);
    }
    if (! run.timedOut)
    {
        if (WIFSIGNALED (status))
            run.signal = WTERMSIG (status);
        else if (WIFEXITED (status))
            run.exitCode = WEXITSTATUS (status);
    }
    // The log is read back for every run that started, timed out or not.
    run.output = logFile.loadFileAsString().toStdString();
    return run;
}
} // namespace hosted
