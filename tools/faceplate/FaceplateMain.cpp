// Writes the three faceplate PNGs into a folder: `pelloric-faceplates resources`; with `--icons`,
// each product's application icon, cut from its plate, into <folder>/<size>x<size>/apps/.

#include "FaceplatePainter.h"
#include "products/ProductTable.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>
#include <utility>
#include <vector>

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

// The desktop's usual icon sizes (the hicolor theme's folders).
constexpr int iconSizes[] = { 16, 24, 32, 48, 64, 128, 256 };
// The middle knob with its scale around it: the part of the plate that reads at any size.
constexpr float iconCropPerKnobDiameter = 1.3f;
constexpr float iconCornerFraction = 0.18f;
constexpr float iconLetterFraction = 0.46f;

// The plate's middle knob and scale, its accent colours, and the product's initial in its centre.
juce::Image paintIcon (const juce::Image& plate, const PlateContent& content, int size)
{
    const auto knob = pelloric::geometry::knobBounds (content.knobs, 1, (float) plate.getWidth(), (float) plate.getHeight());
    const auto side = juce::roundToInt ((float) knob.w * iconCropPerKnobDiameter);
    const auto crop = juce::Rectangle<int> (side, side).withCentre ({ knob.x + knob.w / 2, knob.y + knob.h / 2 });

    // Halving steps keep the scale's fine lines from aliasing at the small sizes.
    auto art = plate.getClippedImage (crop).convertedToFormat (juce::Image::ARGB);
    while (art.getWidth() >= 2 * size)
        art = art.rescaled (art.getWidth() / 2, art.getHeight() / 2, juce::Graphics::highResamplingQuality);

    juce::Image icon (juce::Image::ARGB, size, size, true);
    juce::Graphics g (icon);
    juce::Path outline;
    outline.addRoundedRectangle (0.0f, 0.0f, (float) size, (float) size, iconCornerFraction * (float) size);
    g.reduceClipRegion (outline);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (art, 0, 0, size, size, 0, 0, art.getWidth(), art.getHeight());
    g.setColour (juce::Colour (content.colours[2]));
    g.setFont (juce::FontOptions (iconLetterFraction * (float) size));
    g.drawText (content.name.substring (0, 1), icon.getBounds(), juce::Justification::centred, false);
    return icon;
}
} // namespace

int main (int argc, char* argv[])
{
    const bool icons = argc == 3 && juce::String (argv[1]) == "--icons";
    if (argc != 2 && ! icons)
    {
        std::cerr << "usage: pelloric-faceplates [--icons] <output folder>\n";
        return 2;
    }

    // Fonts need the GUI side of JUCE running.
    const juce::ScopedJuceInitialiser_GUI gui;
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[argc - 1]);
    if (! folder.isDirectory())
    {
        std::cerr << "pelloric-faceplates: " << folder.getFullPathName() << " is not a folder\n";
        return 1;
    }

    for (const auto& plate : { describe<2>(), describe<4>(), describe<1>() })
    {
        const auto art = pelloric::faceplate::paintFaceplate (plate);
        std::vector<std::pair<juce::Image, juce::File>> outputs;
        if (icons)
            for (const auto size : iconSizes)
                outputs.emplace_back (paintIcon (art, plate, size),
                                      folder.getChildFile (juce::String (size) + "x" + juce::String (size) + "/apps/" + plate.name + ".png"));
        else
            outputs.emplace_back (art, folder.getChildFile (plate.name + "-faceplate.png"));

        for (const auto& [image, file] : outputs)
        {
            if (! file.getParentDirectory().createDirectory() || ! writePng (image, file))
            {
                std::cerr << "pelloric-faceplates: cannot write " << file.getFullPathName() << "\n";
                return 1;
            }
            if (! icons)
                std::cout << "wrote " << file.getFullPathName() << "\n";
        }
    }
    return 0;
}
