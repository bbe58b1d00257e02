#pragma once

#include "FaceplateLookAndFeel.h"
#include "OverlayButtons.h"
#include "PluginProcessor.h"

#include <array>
#include <memory>
#include <vector>

// The plug-in window: the faceplate picture with live knobs, meters and preset controls laid
// exactly over the painted ones, at any 4:3 size the host allows.
class PelloricEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    explicit PelloricEditor (PelloricProcessor&);
    ~PelloricEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    void drawLiveMeterPair (juce::Graphics&, float left, float right, bool isInput);

    // Preset browser.
    void movePreset (int delta);
    void showPresetMenu();
    void saveCurrentPreset();
    void randomise();

    // The menu as it would open now, for the given user preset names.
    juce::PopupMenu buildPresetMenu (const std::vector<juce::String>& userPresetNames) const;

    // What a closed menu or save dialog does; both do nothing once the editor is gone.
    static void presetMenuFinished (juce::Component::SafePointer<PelloricEditor>, int id,
                                    const std::vector<juce::String>& userPresetNames);
    static void saveDialogFinished (juce::Component::SafePointer<PelloricEditor>, const juce::String& typedName, int result);

    static constexpr int saveItemId = 2001;
    static constexpr int firstUserItemId = 1001;
    static constexpr int repaintIntervalMs = 33;

    PelloricProcessor& processorRef;
    FaceplateLookAndFeel faceplateLookAndFeel;
    std::array<juce::Slider, 3> knobs;
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>, 3> knobAttachments;
    OverlayNavButton previousButton { "previous preset" };
    OverlayNavButton nextButton { "next preset" };
    OverlayDiceButton diceButton { "randomise" };
    juce::TextButton presetButton { "preset" };
    juce::Image faceplate;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    int displayedProgram = 0;
    bool showingRandomised = false;

private:
    void showPreset (const juce::String& text);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PelloricEditor)
};
