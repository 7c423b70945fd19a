/*
 * Reduces a slider to its left-aligned value text, leaving the label font and whatever is not
 * overridden here to BaseLook.
 */
#include "DragButtonLook.h"

DragButtonLook::DragButtonLook() = default;

DragButtonLook::~DragButtonLook() = default;

juce::Font DragButtonLook::getLabelFont(juce::Label& label)
{
    return BaseLook::getLabelFont(label);
}

void DragButtonLook::drawRotarySlider(juce::Graphics&, int, int, int, int, float, float, float, juce::Slider&) {}

juce::Label* DragButtonLook::createSliderTextBox(juce::Slider& slider)
{
    // Goes straight to the V4 builder, because BaseLook's version would add a callback that
    // centres the editor.
    auto* label = juce::LookAndFeel_V4::createSliderTextBox(slider);
    label->setJustificationType(juce::Justification::centredLeft);
    label->setColour(juce::Label::outlineColourId, juce::Colours::transparentBlack);
    label->setInterceptsMouseClicks(false, false);
    // Matches the label's alignment, so the text stays on the left while it is edited.
    alignEditorWhenShown(*label, juce::Justification::centredLeft);
    return label;
}

juce::Slider::SliderLayout DragButtonLook::getSliderLayout(juce::Slider& slider)
{
    juce::Slider::SliderLayout layout;
    layout.sliderBounds = slider.getLocalBounds();
    layout.textBoxBounds = slider.getLocalBounds();
    return layout;
}
