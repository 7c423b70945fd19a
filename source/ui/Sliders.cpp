#include "Sliders.h"

ShadowSlider::ShadowSlider() : shadow(melatonin::ShadowParameters { juce::Colours::white, 10, { 0, 0 }, 0 }) {}

ShadowSlider::~ShadowSlider() = default;

TextSlider::TextSlider()
{
    setMouseCursor(juce::MouseCursor::UpDownResizeCursor);
}

TextSlider::~TextSlider() = default;

void TextSlider::mouseDoubleClick(const juce::MouseEvent&)
{
    // A read-only value box is left closed (the framework asserts on opening one).
    if (isTextBoxEditable())
        showTextBox();
}
