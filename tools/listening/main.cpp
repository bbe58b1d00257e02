// Writes the listening page of `make demo`, and the two sounds the demo renders from besides its own:
//   pelloric-listening phrase FILE.wav           the renderer's built-in phrase, dry
//   pelloric-listening click FILE.wav            one click, for impulse responses
//   pelloric-listening page FOLDER PRODUCT...    pictures and FOLDER/index.html from the renders in FOLDER

#include "DemoFolder.h"
#include "DemoPhrase.h"
#include "ListeningPage.h"
#include "WavFile.h"

#include <juce_events/juce_events.h>

#include <iostream>
#include <stdexcept>

namespace
{
// Half of full scale, like the phrase's peaks, so the effect meets a level it is made for.
constexpr float clickLevel = 0.5f;
// A few blocks of silence after the click; the renderer appends the tail.
constexpr double clickFileSeconds = 0.05;
constexpr int stereo = 2;

listening::Audio dryPhrase()
{
    const auto phrase = makeDemoPhrase (demoSampleRate);
    listening::Audio audio { demoSampleRate, {} };
    for (int c = 0; c < phrase.getNumChannels(); ++c)
        audio.channels.emplace_back (phrase.getReadPointer (c), phrase.getReadPointer (c) + phrase.getNumSamples());
    return audio;
}

listening::Audio click()
{
    listening::Audio audio { demoSampleRate, {} };
    for (int c = 0; c < stereo; ++c)
    {
        audio.channels.emplace_back ((size_t) (clickFileSeconds * demoSampleRate), 0.0f);
        audio.channels.back().front() = clickLevel;
    }
    return audio;
}

int usage()
{
    std::cerr << "usage: pelloric-listening phrase FILE.wav | click FILE.wav | page FOLDER PRODUCT...\n";
    return 2;
}
} // namespace

int main (int argc, char* argv[])
{
    // Fonts and images are looked after by objects the message side of JUCE deletes at the end.
    const juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    if (args.size() < 2)
        return usage();
    const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (args[1]);

    try
    {
        if (args[0] == "phrase" && args.size() == 2)
            listening::writeWav (target, dryPhrase());
        else if (args[0] == "click" && args.size() == 2)
            listening::writeWav (target, click());
        else if (args[0] == "page" && args.size() >= 3)
        {
            juce::StringArray products (args);
            products.removeRange (0, 2);
            const auto page = listening::listeningPageHtml (listening::analyseDemoFolder (target, products));
            const auto file = target.getChildFile ("index.html");
            if (! file.replaceWithText (page))
                throw std::runtime_error ("cannot write " + file.getFullPathName().toStdString());
            std::cout << "wrote " << file.getFullPathName() << "\n";
        }
        else
            return usage();
    }
    catch (const std::exception& e)
    {
        std::cerr << "pelloric-listening: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
