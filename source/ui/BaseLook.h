#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Names of the per-slider layout properties (in the slider's getProperties()) that the editor
// writes and the looks read.
namespace ondrel::ui::lookProperties
{
// A number: height of the value text in the slider's text box.
inline constexpr const char* fontSize = "fontSize";
// Arrays of four numbers, x, y, width, height in the slider's own coordinates.
inline constexpr const char* knobBounds = "knobBounds";
inline constexpr const char* textBoxBounds = "textBoxBounds";
} // namespace ondrel::ui::lookProperties

// The look of the whole window: the embedded Poppins faces, the knob (a shaded disc with a short
// white pointer whose glow comes from ShadowSlider::shadow), property-driven slider layout, and
// flat translucent white-on-dark toggles, text editors, combo box, pop-up menu and tooltip.
// Everything else is LookAndFeel_V4's dark scheme.
class BaseLook : public juce::LookAndFeel_V4
{
public:
    BaseLook();
    ~BaseLook() override;

    // "BodyFont" renders in Poppins Regular, every other typeface name in Poppins SemiBold.
    juce::Typeface::Ptr getTypefaceForFont(const juce::Font& font) override;

    // A pill behind the text when on; no tick box. Hover and press change nothing.
    void drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool shouldDrawButtonAsHighlighted,
                          bool shouldDrawButtonAsDown) override;

    void fillTextEditorBackground(juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;
    void drawTextEditorOutline(juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;

    void drawPopupMenuBackground(juce::Graphics& g, int width, int height) override;
    // Draws only the text, a highlight and separators: no ticks, arrows, shortcuts or icons.
    void drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                           bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                           const juce::String& shortcutKeyText, const juce::Drawable* icon,
                           const juce::Colour* textColour) override;
    int getPopupMenuBorderSize() override;

    // An outline only: no fill, no arrow.
    void drawComboBox(juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                      int buttonW, int buttonH, juce::ComboBox& box) override;
    void positionComboBoxText(juce::ComboBox& box, juce::Label& label) override;

    // A slider's value box takes its height from the slider's "fontSize"; other labels keep their font.
    juce::Font getLabelFont(juce::Label& label) override;

    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;
    juce::Label* createSliderTextBox(juce::Slider& slider) override;
    // The framework's layout, with "knobBounds" and "textBoxBounds" taking over where present.
    juce::Slider::SliderLayout getSliderLayout(juce::Slider& slider) override;

    // Always a 400 x 40 box 10 pixels in from the left and 8 up from the bottom of the parent.
    juce::Rectangle<int> getTooltipBounds(const juce::String& tipText, juce::Point<int> screenPos,
                                          juce::Rectangle<int> parentArea) override;
    // Bare white text at the bottom left: no background, no border.
    void drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height) override;

protected:
    // Makes the label's text editor, whenever it opens, use `justification` and no top indent.
    static void alignEditorWhenShown(juce::Label& label, juce::Justification justification);

private:
    juce::Typeface::Ptr semiBoldTypeface;
    juce::Typeface::Ptr regularTypeface;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(BaseLook)
};
