/*
 * Shared helpers for the fuzz targets. They set up one JUCE runtime under a throwaway HOME, keep
 * two processors alive for the whole run, and put a processor back into one fixed baseline state
 * so that each input replays alike. initialise must run before anything that touches JUCE. The
 * remaining helpers judge results: they read back parameter values and the program, probe one
 * block of audio for sound output, and screen settings XML before it is used.
 */
#include "FuzzSupport.h"

#include "SettingsText.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>

namespace fuzz
{
namespace
{
// settingsOf reads entry k for each k below numParameters, so this list must cover all of them.
// holdsUsableValues ignores children whose id is not listed here.
const juce::StringArray parameterIds { "p1", "p2", "p3" };
} // namespace

void initialise()
{
    // Kept until the process ends: shutting JUCE down from an exit handler crashes.
    static juce::ScopedJuceInitialiser_GUI* juceRuntime = nullptr;
    // Later calls return here, so only one runtime and one temporary HOME are ever made.
    if (juceRuntime != nullptr)
        return;
    // Without a HOME of its own the preset target would write into the real user preset folder.
    // In memory where there is such a folder: the preset target writes a file for every input.
    static char memoryTemplate[] = "/dev/shm/pelloric-fuzz-home-XXXXXX", diskTemplate[] = "/tmp/pelloric-fuzz-home-XXXXXX";
    // Static so that the capture-less exit handler can reach it. mkdtemp rewrites the XXXXXX in
    // place, so afterwards it names the directory that was made.
    static char* homeTemplate = memoryTemplate;
    const char* home = ::mkdtemp (homeTemplate);
    if (home == nullptr)
        home = ::mkdtemp (homeTemplate = diskTemplate);
    if (home == nullptr || ::setenv ("HOME", home, 1) != 0)
    {
        std::perror ("cannot make a temporary HOME for fuzzing");
        std::exit (EXIT_FAILURE);
    }
    // Deletes the temporary HOME and every preset file written into it when the process exits.
    std::atexit ([] { std::filesystem::remove_all (homeTemplate); });
    juceRuntime = new juce::ScopedJuceInitialiser_GUI();
}

PelloricProcessor& processor()
{
    // Never destroyed, like the JUCE runtime it needs.
    static auto* p = new PelloricProcessor();
    return *p;
}

PelloricProcessor& secondProcessor()
{
    static auto* p = new PelloricProcessor();
    return *p;
}

void resetToBaseline (PelloricProcessor& p)
{
    // Built once, on the first call, so every reset restores the same snapshot.
    static const juce::ValueTree baseline = []
    {
        PelloricProcessor fresh;
        fresh.setCurrentProgram (baselineProgram);
        fresh.apvts.getParameter ("p2")->setValueNotifyingHost (baselineEdit);
        return fresh.apvts.copyState();
    }();

    juce::AudioProcessor::BusesLayout stereo;
    stereo.inputBuses.add (juce::AudioChannelSet::stereo());
    stereo.outputBuses.add (juce::AudioChannelSet::stereo());
    // The layout is only set when it differs from stereo in and stereo out.
    if (p.getBusesLayout() != stereo)
        p.setBusesLayout (stereo);
    // createCopy gives the processor a deep copy, so its edits never reach the static baseline.
    p.apvts.replaceState (baseline.createCopy());
    p.currentProgram = baselineProgram;
    p.parametersJumped = false;
    // The velloway generator runs on across prepares on purpose; an input must replay alike.
    p.dsp.vellowayRandomState = pelloric::PelloricDSP::vellowaySeed;
}

Settings settingsOf (PelloricProcessor& p)
{
    Settings s {};
    for (int k = 0; k < PelloricProcessor::numParameters; ++k)
        s.values[(size_t) k] = p.apvts.getRawParameterValue (parameterIds[k])->load();
    s.program = p.getCurrentProgram();
    return s;
}

bool valuesInRange (const Settings& s)
{
    // Written as a negated test so that NaN fails as well.
    for (float v : s.values)
        if (! (v >= 0.0f && v <= 1.0f))
            return false;
    return true;
}

bool soundOutput (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const float* const samples = buffer.getReadPointer (c);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! (std::abs (samples[i]) < outputCeiling)) // false for NaN too
                return false;
    }
    return true;
}

bool processesSoundly (PelloricProcessor& p)
{
    // A fixed seed gives the same noise block on every call, so a failure found by the probe can
    // be replayed.
    p.prepareToPlay (probeSampleRate, probeBlockSize);
    juce::AudioBuffer<float> buffer (2, probeBlockSize);
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < probeBlockSize; ++i)
            buffer.setSample (c, i, noise (rng));
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    return soundOutput (buffer);
}

std::unique_ptr<juce::XmlElement> readXml (const juce::String& text)
{
    // The text is screened before parsing. strlen stops at the first NUL, so only the bytes before
    // it are checked.
    if (! pelloric::isReadableSettingsText (text.toRawUTF8(), std::strlen (text.toRawUTF8())))
        return nullptr;
    return juce::parseXML (text);
}

bool repeatsAnAttribute (const juce::XmlElement& element)
{
    juce::StringArray names;
    for (int i = 0; i < element.getNumAttributes(); ++i)
    {
        if (names.contains (element.getAttributeName (i)))
            return true;
        names.add (element.getAttributeName (i));
    }
    for (const auto* child : element.getChildIterator())
        if (repeatsAnAttribute (*child))
            return true;
    return false;
}

bool holdsUsableValues (const juce::XmlElement& root)
{
    std::set<juce::String> seen;
    for (const auto* child : root.getChildIterator())
    {
        const auto id = child->getStringAttribute ("id");
        if (! parameterIds.contains (id))
            continue;
        // A second child with the same id would make the value ambiguous.
        if (! seen.insert (id).second)
            return false;
        // A missing value attribute passes; only a value that is present must parse.
        if (child->hasAttribute ("value") && ! pelloric::readSettingsValue (child->getStringAttribute ("value").toStdString()))
            return false;
    }
    return true;
}
} // namespace fuzz
