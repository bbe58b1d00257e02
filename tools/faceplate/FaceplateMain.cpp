// Writes the three faceplate PNGs into a folder: `pelloric-faceplates resources`.

#include "FaceplatePainter.h"
#include "products/ProductTable.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
using pelloric::faceplate::PlateContent;

template <int index>
PlateContent describe()
{
    const auto& row = pelloric::config()[(size_t) index];
    PlateContent content;
    content.name = row.name;
    for (size_t p = 0; p < row.parameterNames.size(); ++p)
        content.parameterNames[p] = row.parameterNames[p];
    content.colours = row.colours;
    content.knobs = pelloric::ProductTraits<index>::knobs;
    return content;
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    // FileOutputStream appends; start from an empty file.
    if (file.exists() && ! file.deleteFile())
        return false;
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: pelloric-faceplates <output folder>\n";
        return 2;
    }

    // Fonts need the GUI side of JUCE running.
    const juce::ScopedJuceInitialiser_GUI gui;
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    if (! folder.isDirectory())
    {
        std::cerr << "pelloric-faceplates: " << folder.getFullPathName() << " is not a folder\n";
        return 1;
    }

    for (const auto& plate : { describe<2>(), describe<4>(), describe<1>() })
    {
        const auto file = folder.getChildFile (plate.name + "-faceplate.png");
        if (! writePng (pelloric::faceplate::paintFaceplate (plate), file))
        {
            std::cerr << "pelloric-faceplates: cannot write " << file.getFullPathName() << "\n";
            return 1;
        }
        std::cout << "wrote " << file.getFullPathName() << "\n";
    }
    return 0;
}
