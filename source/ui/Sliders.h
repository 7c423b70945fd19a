#pragma once

#include "DropShadow.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The rotary knob: the main look renders `shadow` under the knob's white pointer, so it glows.
class ShadowSlider : public juce::Slider
{
public:
    ShadowSlider();
    ~ShadowSlider() override;

    melatonin::DropShadow shadow;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ShadowSlider)
};

// The drag-value field: shows only its number (see DragButtonLook), is dragged to change it and
// opens its text editor on a double-click.
class TextSlider : public juce::Slider
{
public:
    TextSlider();
    ~TextSlider() override;

    // Opens the value box's editor when there is a value box; returning to a preset value on
    // double-click is not used.
    void mouseDoubleClick(const juce::MouseEvent& event) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TextSlider)
};
