/*
 * Drives a slider that looks like a plain number field with simulated mouse input and checks its
 * layout, its double-click editor and how far a drag moves the value. Tests that click or drag
 * build a FieldWindow and then put a DesktopWindow on it, which sends the events in window
 * coordinates. No window is shared between tests or drag cases, so the expected values start from
 * the -1.5 dB set in the constructor.
 */
#include "UiTestSupport.h"

#include "ui/BaseLook.h"
#include "ui/DragButtonLook.h"
#include "ui/Sliders.h"

#include <gtest/gtest.h>

using namespace ondrel::test;

namespace
{
// A Trim-like field on a small window: range -3 to 0 dB, 500 pixels for the full range.
struct FieldWindow : juce::Component
{
    explicit FieldWindow(bool withTextBox = true)
    {
        field.setLookAndFeel(&look);
        field.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
        field.setMouseDragSensitivity(500);
        // No interval is given, so values are continuous: a drag can land on -1.53, although the
        // one-decimal text then shows -1.5.
        field.setRange(-3.0, 0.0);
        field.setNumDecimalPlacesToDisplay(1);
        field.setTextValueSuffix(" dB");
        // False keeps the box editable, which the double-click editor needs. The 60 by 20 size
        // does not last, since the look gives the box the whole field.
        field.setTextBoxStyle(withTextBox ? juce::Slider::TextBoxLeft : juce::Slider::NoTextBox, false, 60, 20);
        field.getProperties().set(ondrel::ui::lookProperties::fontSize, 16.0);
        field.setValue(-1.5, juce::dontSendNotification);
        // The framework's double-click action, which the field must not use.
        field.setDoubleClickReturnValue(true, 0.0);
        addAndMakeVisible(field);
        field.setBounds(60, 10, 55, 25);
        setSize(200, 50);
    }

    // Detaches the look while both objects are still alive; the field only refers to it and does
    // not own it.
    ~FieldWindow() override { field.setLookAndFeel(nullptr); }

    // Finds the slider's box by type among its children, as juce::Slider does not hand it out.
    // Null means the field was built without a text box.
    juce::Label* valueBox()
    {
        for (auto* child : field.getChildren())
            if (auto* label = dynamic_cast<juce::Label*>(child))
                return label;
        return nullptr;
    }

    bool editorOpen() { return valueBox() != nullptr && valueBox()->getCurrentTextEditor() != nullptr; }

    DragButtonLook look;
    TextSlider field;
};

// The field covers x 60 to 115 and y 10 to 35 of the window, so this point is (20, 12) inside it.
const juce::Point<float> onField { 80.0f, 22.0f };
} // namespace

TEST(DragField, ValueBoxFillsTheFieldAndNoKnobIsDrawn)
{
    FieldWindow window;
    auto* box = window.valueBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getBounds(), window.field.getLocalBounds());
    EXPECT_EQ(box->getJustificationType(), juce::Justification::centredLeft);
    EXPECT_EQ(box->getText(), "-1.5 dB");

    window.field.setSize(70, 30);
    EXPECT_EQ(box->getBounds(), juce::Rectangle<int>(0, 0, 70, 30));

    // Even with knob properties set, the layout is the whole field and the knob is invisible.
    window.field.getProperties().set(ondrel::ui::lookProperties::knobBounds, juce::Array<juce::var> { 0, 0, 10, 10 });
    const auto layout = window.look.getSliderLayout(window.field);
    EXPECT_EQ(layout.sliderBounds, window.field.getLocalBounds());
    EXPECT_EQ(layout.textBoxBounds, window.field.getLocalBounds());
    // The canvas starts fully transparent, so a non-zero alpha anywhere would mean that the look
    // had drawn something.
    Canvas canvas(70, 30, juce::Colours::transparentBlack);
    window.look.drawRotarySlider(canvas.g, 0, 0, 70, 30, 0.5f, 0.0f, 5.0f, window.field);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 70; ++x)
        {
            ASSERT_EQ(alphaAt(canvas.image, x, y), 0);
        }

    EXPECT_EQ(window.field.getMouseCursor(), juce::MouseCursor(juce::MouseCursor::UpDownResizeCursor));
}

TEST(DragField, SingleClickOpensNothingAndChangesNothing)
{
    FieldWindow window;
    DesktopWindow desktop(window);
    ASSERT_TRUE(window.valueBox()->isEditable()) << "the box would open on a single click if it took clicks";

    desktop.click(onField);
    pumpBriefly();
    EXPECT_FALSE(window.editorOpen());
    EXPECT_DOUBLE_EQ(window.field.getValue(), -1.5);
}

TEST(DragField, DoubleClickOpensTheEditorAndReturnSetsTheValue)
{
    FieldWindow window;
    DesktopWindow desktop(window);

    // This click and the press and release after it, at the same point, form the double-click.
    desktop.click(onField);
    desktop.press(onField);
    desktop.release(onField);
    ASSERT_TRUE(window.editorOpen());
    EXPECT_DOUBLE_EQ(window.field.getValue(), -1.5);
    auto* editor = window.valueBox()->getCurrentTextEditor();
    EXPECT_EQ(editor->getText(), "-1.5 dB");
    EXPECT_EQ(editor->getJustificationType(), juce::Justification::centredLeft);
    EXPECT_EQ(editor->getTopIndent(), 0);

    // False suppresses the change message, so only the Return key commits the text. The suffix is
    // left out on purpose of the input and comes back in the box: "-0.5" is shown as "-0.5 dB".
    editor->setText("-0.5", false);
    editor->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_TRUE(pumpUntil([&] { return !window.editorOpen(); }));
    EXPECT_DOUBLE_EQ(window.field.getValue(), -0.5);
    EXPECT_EQ(window.valueBox()->getText(), "-0.5 dB");
}

TEST(DragField, DoubleClickWithoutTextBoxDoesNothing)
{
    FieldWindow window(false);
    DesktopWindow desktop(window);
    ASSERT_EQ(window.valueBox(), nullptr);
    // The constructor set a double-click return value of 0.0, so a field at 0 afterwards would
    // show that this action had fired.
    desktop.click(onField);
    desktop.click(onField);
    pumpBriefly();
    EXPECT_DOUBLE_EQ(window.field.getValue(), -1.5) << "no return to a preset value either";
}

TEST(DragField, DraggingAnywhereOnTheFieldChangesTheValue)
{
    // `by` is the whole travel in window pixels, with y growing downwards, so going up is
    // negative. The two axes add up: the diagonal case moves 10 right and 10 up, and 20 * 0.006
    // gives 0.12.
    struct Case
    {
        const char* what;
        juce::Point<float> from, by;
        double expected;
    };
    // 500 pixels for the 3 dB range: 0.006 dB a pixel, right and up count positive.
    const Case cases[] = {
        { "up", onField, { 0.0f, -10.0f }, -1.5 + 0.06 },
        { "down", onField, { 0.0f, 5.0f }, -1.5 - 0.03 },
        { "right", onField, { 25.0f, 0.0f }, -1.5 + 0.15 },
        { "left from the field's left edge", { 62.0f, 14.0f }, { -40.0f, 0.0f }, -1.5 - 0.24 },
        { "diagonal", onField, { 10.0f, -10.0f }, -1.5 + 0.12 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        FieldWindow window;
        DesktopWindow desktop(window);
        desktop.move(c.from);
        desktop.press(c.from);
        // Five equal moves, the last ending exactly on from + by. The "left" case travels from x
        // 62 to 22, so most of its drag lies outside the field and must still count.
        for (int step = 1; step <= 5; ++step)
            desktop.drag(c.from + c.by * (static_cast<float>(step) / 5.0f));
        desktop.release(c.from + c.by);
        EXPECT_NEAR(window.field.getValue(), c.expected, 1e-9);
        EXPECT_FALSE(window.editorOpen());
        desktop.pause();
    }
}
