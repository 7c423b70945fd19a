#pragma once

#include "BaseLook.h"

// The look of the drag-value fields: no knob and no track, only the value text filling the whole
// control. The value box lets every click through to the slider, so a drag anywhere changes the
// value and only a double-click (TextSlider) opens the editor. Everything else is BaseLook's.
class DragButtonLook : public BaseLook
{
public:
    DragButtonLook();
    ~DragButtonLook() override;

    juce::Font getLabelFont(juce::Label& label) override;
    // Draws nothing.
    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;
    juce::Label* createSliderTextBox(juce::Slider& slider) override;
    // Knob and value box both cover the slider's local bounds; the layout properties are not read.
    juce::Slider::SliderLayout getSliderLayout(juce::Slider& slider) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DragButtonLook)
};
