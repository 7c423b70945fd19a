/*
 * Paints the window's widgets and places the parts of its sliders, all through callbacks that JUCE
 * makes while it builds, lays out and repaints components. Settings particular to one slider
 * travel in that slider's property set: the layout callback reads rectangles from it, and the
 * label callback finds the text height there by way of the label's parent. The rotary callback
 * builds the pointer as a filled outline, so that the slider's shadow and the pointer itself use
 * the same shape. The two typefaces are created once, in the constructor, and shared by all text
 * that this look resolves.
 */
#include "BaseLook.h"

#include "Colours.h"
#include "FontCompat.h"
#include "Sliders.h"

#include <OndrelBinaryData.h>

#include <cmath>
#include <optional>

namespace
{
// A rectangle stored as an array of x, y, width, height (missing elements count as 0); nothing
// for a value that is not an array, which then leaves the framework's rectangle in place.
std::optional<juce::Rectangle<int>> rectangleProperty(const juce::NamedValueSet& properties, const char* name)
{
    const auto* value = properties.getVarPointer(name);
    if (value == nullptr || !value->isArray())
        return std::nullopt;
    // The index test lets a short array through: 4, 8, 60 becomes a rectangle at (4, 8) that is 60
    // wide and 0 high.
    const auto element = [value](int i) { return i < value->size() ? static_cast<int>((*value)[i]) : 0; };
    return juce::Rectangle<int>(element(0), element(1), element(2), element(3));
}
} // namespace

BaseLook::BaseLook()
    : semiBoldTypeface(juce::Typeface::createSystemTypefaceFor(OndrelBinaryData::PoppinsSemiBold_ttf,
                                                               OndrelBinaryData::PoppinsSemiBold_ttfSize)),
      regularTypeface(juce::Typeface::createSystemTypefaceFor(OndrelBinaryData::PoppinsRegular_ttf,
                                                              OndrelBinaryData::PoppinsRegular_ttfSize))
{
    // A fully transparent background lets the menu window be non-opaque, so the corners outside
    // the rounded fill of drawPopupMenuBackground show what lies behind the menu.
    setColour(juce::PopupMenu::backgroundColourId, juce::Colour(0x00000000));
    setColour(juce::Slider::textBoxHighlightColourId, juce::Colour(0x80669fe0));
    setColour(juce::TextEditor::highlightColourId, juce::Colour(0x80669fe0));
    setColour(juce::CaretComponent::caretColourId, juce::Colour(0xff007aff));
}

BaseLook::~BaseLook() = default;

juce::Typeface::Ptr BaseLook::getTypefaceForFont(const juce::Font& font)
{
    // The comparison is exact and looks at the name alone, so bold or italic flags on the font do
    // not change the face.
    return font.getTypefaceName() == "BodyFont" ? regularTypeface : semiBoldTypeface;
}

void BaseLook::drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    const bool on = button.getToggleState();
    if (on)
    {
        const auto w = static_cast<float>(button.getWidth());
        const auto h = static_cast<float>(button.getHeight());
        // The pill stays 18 pixels high and is centred vertically: a button 30 high puts its top
        // at (30 - 18) / 2 = 6.
        const juce::Rectangle<float> pill(0.0f, (h - 18.0f) / 2.0f, w, 18.0f);
        g.setColour(juce::Colour(0x338fbbfd));
        g.fillRoundedRectangle(pill, 5.0f);
        g.setColour(juce::Colour(0x26ffffff));
        g.drawRoundedRectangle(pill, 5.0f, 1.0f);
    }
    g.setFont(ondrel::ui::plainFont(16.0f));
    g.setColour(juce::Colour(on ? 0xfff4fefd : 0x80ffffff));
    // A minimum scale of 0 asks JUCE for its default limit on squeezing the text horizontally.
    g.drawFittedText(button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, 1, 0.0f);
}

void BaseLook::fillTextEditorBackground(juce::Graphics& g, int, int, juce::TextEditor& editor)
{
    g.setColour(juce::Colour(0x33000000));
    g.fillRoundedRectangle(editor.getLocalBounds().toFloat(), 10.0f);
}

void BaseLook::drawTextEditorOutline(juce::Graphics& g, int, int, juce::TextEditor& editor)
{
    g.setColour(juce::Colour(0x66ffffff));
    // The stroke lies half on each side of its path, so an inset of 1 keeps the 2-pixel line
    // inside the component, where it is not clipped.
    g.drawRoundedRectangle(editor.getLocalBounds().reduced(1).toFloat(), 10.0f, 2.0f);
}

void BaseLook::drawPopupMenuBackground(juce::Graphics& g, int width, int height)
{
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    g.setColour(baseGray);
    g.fillRoundedRectangle(0.0f, 0.0f, w, h, 10.0f);
    g.setColour(juce::Colour(0x33ffffff));
    // The half-pixel inset centres the 1-pixel stroke within the outermost pixels instead of
    // straddling the edge.
    g.drawRoundedRectangle(0.5f, 0.5f, w - 1.0f, h - 1.0f, 10.0f, 1.0f);
}

void BaseLook::drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool,
                                 bool isHighlighted, bool, bool, const juce::String& text, const juce::String&,
                                 const juce::Drawable*, const juce::Colour*)
{
    if (isSeparator)
    {
        g.setColour(juce::Colour(0x33ffffff));
        // The line is inset by 12 on both sides; the clamp gives a row narrower than 24 a width of
        // 0 rather than a negative one.
        g.fillRect(area.getX() + 12, area.getY() + 12, std::max(0, area.getWidth() - 24), 1);
        return;
    }
    if (isHighlighted)
    {
        g.setColour(juce::Colour(0x33ffffff));
        // Filled before the text, which would otherwise be tinted by the translucent white.
        g.fillRoundedRectangle(area.toFloat().reduced(6.0f, 0.0f), 6.0f);
    }
    g.setColour(juce::Colours::white);
    g.setFont(ondrel::ui::plainFont(18.0f));
    g.drawFittedText(text, area.reduced(12, 0), juce::Justification::centredLeft, 1);
}

int BaseLook::getPopupMenuBorderSize()
{
    return 6;
}

void BaseLook::drawComboBox(juce::Graphics& g, int, int, bool, int, int, int, int, juce::ComboBox& box)
{
    g.setColour(juce::Colour(0x33ffffff));
    g.drawRoundedRectangle(box.getLocalBounds().reduced(1).toFloat(), 10.0f, 2.0f);
}

void BaseLook::positionComboBoxText(juce::ComboBox& box, juce::Label& label)
{
    // With no arrow to leave room for, the text gets the full width less 6 pixels on each side,
    // which keeps it centred in the box.
    label.setBounds(box.getLocalBounds().reduced(6, 0));
    label.setFont(ondrel::ui::plainFont(18.0f));
    label.setJustificationType(juce::Justification::centred);
}

juce::Font BaseLook::getLabelFont(juce::Label& label)
{
    // The cast also covers a label without a parent: it yields null and the label's own font is
    // used.
    if (auto* slider = dynamic_cast<juce::Slider*>(label.getParentComponent()))
        if (const auto* size = slider->getProperties().getVarPointer(ondrel::ui::lookProperties::fontSize))
            return ondrel::ui::plainFont(static_cast<float>(static_cast<double>(*size)));
    return label.getFont();
}

void BaseLook::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    // The shorter side sets the radius: an 80 x 60 area at the origin gives r = 30, a centre of
    // (40, 30) and a disc starting at x = 10.
    const float r = static_cast<float>(std::min(width, height)) * 0.5f;
    const float cx = static_cast<float>(x) + static_cast<float>(width) * 0.5f;
    const float cy = static_cast<float>(y) + static_cast<float>(height) * 0.5f;
    const juce::Rectangle<float> disc(cx - r, cy - r, 2.0f * r, 2.0f * r);

    // The shading runs over the slider's full height, not over the disc alone.
    g.setGradientFill(juce::ColourGradient(juce::Colour(0x33000000), 0.0f, 0.0f, juce::Colour(0x33646464), 0.0f,
                                           static_cast<float>(height), false));
    g.fillEllipse(disc);
    g.setGradientFill(juce::ColourGradient(juce::Colour(0x00ffffff), cx, cy, juce::Colour(0x05ffffff), cx, cy + r, true));
    g.fillEllipse(disc);
    g.setColour(juce::Colour(0x1affffff));
    g.drawEllipse(cx - r + 0.5f, cy - r + 0.5f, 2.0f * r - 1.0f, 2.0f * r - 1.0f, 1.0f);

    g.setColour(juce::Colours::white);

    // The angle runs clockwise from twelve o'clock; the pointer spans 58 % to 75 % of the radius.
    const float angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    // Cosine and sine start at three o'clock, so a quarter turn is subtracted. An angle of 0 gives
    // c = 0 and s = -1, straight up because y grows downwards; with a radius of 50 the pointer
    // then runs from 29 to 37.5 pixels above the centre.
    const double c = std::cos(angle - 1.5707964f);
    const double s = std::sin(angle - 1.5707964f);
    const double radius = r;
    juce::Path segment;
    segment.startNewSubPath(static_cast<float>(cx + 0.58 * radius * c), static_cast<float>(cy + 0.58 * radius * s));
    segment.lineTo(static_cast<float>(cx + 0.75 * radius * c), static_cast<float>(cy + 0.75 * radius * s));

    // Always an even number of pixels.
    const auto thickness = static_cast<float>(2.0 * std::round(radius * 0.14 * 0.5));
    // The thickness for a radius of 30 is 2 * round(2.1) = 4 pixels.
    juce::Path pointer;
    juce::PathStrokeType(thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
        .createStrokedPath(pointer, segment, juce::AffineTransform(), 1.0f);

    // Rendered before the pointer so that the glow lies beneath it; a slider of another type gets
    // the pointer alone.
    if (auto* knob = dynamic_cast<ShadowSlider*>(&slider))
        knob->shadow.render(g, pointer);
    g.fillPath(pointer);
}

void BaseLook::alignEditorWhenShown(juce::Label& label, juce::Justification justification)
{
    // The label holds this callback itself, so the captured reference lasts as long as it is
    // needed. Assigning it replaces an earlier onEditorShow handler.
    label.onEditorShow = [&label, justification] {
        if (auto* editor = label.getCurrentTextEditor())
        {
            editor->setJustification(justification);
            editor->setIndents(editor->getLeftIndent(), 0);
        }
    };
}

juce::Label* BaseLook::createSliderTextBox(juce::Slider& slider)
{
    auto* label = juce::LookAndFeel_V4::createSliderTextBox(slider);
    alignEditorWhenShown(*label, juce::Justification::centred);
    label->setColour(juce::Label::outlineColourId, juce::Colours::transparentBlack);
    return label;
}

juce::Slider::SliderLayout BaseLook::getSliderLayout(juce::Slider& slider)
{
    auto layout = juce::LookAndFeel_V2::getSliderLayout(slider);
    const auto& properties = slider.getProperties();
    // Each rectangle is replaced on its own: a slider with only knobBounds keeps the text box that
    // the framework worked out, which does not follow the moved knob.
    if (auto knob = rectangleProperty(properties, ondrel::ui::lookProperties::knobBounds))
        layout.sliderBounds = *knob;
    if (auto textBox = rectangleProperty(properties, ondrel::ui::lookProperties::textBoxBounds))
        layout.textBoxBounds = *textBox;
    return layout;
}

juce::Rectangle<int> BaseLook::getTooltipBounds(const juce::String&, juce::Point<int>, juce::Rectangle<int> parentArea)
{
    // A parent 600 high with its top at 0 puts the box from y = 552 to 592.
    return { parentArea.getX() + 10, parentArea.getBottom() - 48, 400, 40 };
}

void BaseLook::drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.setFont(ondrel::ui::plainFont(18.0f));
    g.setColour(juce::Colours::white);
    // The last argument ends text too long for the box with an ellipsis.
    g.drawText(text, juce::Rectangle<int>(0, 0, width, height), juce::Justification::bottomLeft, true);
}
