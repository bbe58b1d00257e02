#include "FuzzSupport.h"

#include "SettingsText.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

namespace fuzz
{
void initialise()
{
    // Kept until the process ends: shutting JUCE down from an exit handler crashes.
    static juce::ScopedJuceInitialiser_GUI* juceRuntime = nullptr;
    if (juceRuntime != nullptr)
        return;
    static char homeTemplate[] = "/tmp/pelloric-fuzz-home-XXXXXX";
    if (const char* home = ::mkdtemp (homeTemplate))
    {
        ::setenv ("HOME", home, 1);
        std::atexit ([] { std::filesystem::remove_all (homeTemplate); });
    }
    juceRuntime = new juce::ScopedJuceInitialiser_GUI();
}

void setBaseline (PelloricProcessor& p)
{
    p.setCurrentProgram (baselineProgram);
    p.apvts.getParameter ("p2")->setValueNotifyingHost (baselineEdit);
}

Settings settingsOf (PelloricProcessor& p)
{
    Settings s {};
    for (int k = 0; k < PelloricProcessor::numParameters; ++k)
        s.values[(size_t) k] = p.apvts.getRawParameterValue ("p" + juce::String (k + 1))->load();
    s.program = p.getCurrentProgram();
    return s;
}

bool valuesInRange (const Settings& s)
{
    for (float v : s.values)
        if (! (v >= 0.0f && v <= 1.0f))
            return false;
    return true;
}

std::unique_ptr<juce::XmlElement> readXml (const juce::String& text)
{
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

bool holdsNotANumber (const juce::XmlElement& root)
{
    for (int k = 1; k <= PelloricProcessor::numParameters; ++k)
        if (const auto* param = root.getChildByAttribute ("id", "p" + juce::String (k)))
            if (param->hasAttribute ("value") && std::isnan (param->getStringAttribute ("value").getFloatValue()))
                return true;
    return false;
}

bool processesSoundly (PelloricProcessor& p)
{
    p.prepareToPlay (probeSampleRate, probeBlockSize);
    juce::AudioBuffer<float> buffer (2, probeBlockSize);
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < probeBlockSize; ++i)
            buffer.setSample (c, i, noise (rng));
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < probeBlockSize; ++i)
            if (! std::isfinite (buffer.getSample (c, i)) || std::abs (buffer.getSample (c, i)) >= outputCeiling)
                return false;
    return true;
}
} // namespace fuzz
