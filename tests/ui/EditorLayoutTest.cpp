// Where the window puts its parts, the caption fonts and the look properties of the sliders.

#include "UiTestSupport.h"
#include "../engine/TestProcessor.h"

#include "PluginEditor.h"
#include "ui/FontCompat.h"
#include "ui/BaseLook.h"

#include <gtest/gtest.h>

#include <memory>

using namespace ondrel::test;
using Editor = OndrelAudioProcessorEditor;
namespace props = ondrel::ui::lookProperties;

namespace
{
// Turns a member pointer into a function with one common signature. The editor's parts have
// different types, but each instantiation returns a plain Component reference, so the tables below
// can store them side by side. The editor is passed in at the call, which lets the tables exist
// before any editor does.
template <auto member>
juce::Component& part(Editor& editor)
{
    return editor.*member;
}

using Part = juce::Component& (*)(Editor&);

// The bounds are relative to the component's parent, as getBounds() reports them.
struct Placement
{
    const char* name;
    Part component;
    juce::Rectangle<int> bounds;
};

// Captions of the small knobs share their knob's area. The Soft knob starts at x 10 and its dial
// 80 pixels further in, at 90, which is just where the SOFT label ends (10 + 80). The Trim and Out
// captions have no row, because their position follows their field;
// FieldCaptionsStayBesideTheirFieldsAndNeverLeftOfTheWindow checks them instead.
const Placement placements[] = {
    { "Gain knob", part<&Editor::gainKnob>, { 225, 250, 150, 195 } },
    { "GAIN label", part<&Editor::gainLabel>, { 225, 205, 150, 40 } },
    { "Soft knob", part<&Editor::softKnob>, { 10, 85, 150, 70 } },
    { "SOFT label", part<&Editor::softLabel>, { 10, 88, 80, 30 } },
    { "Shape knob", part<&Editor::shapeKnob>, { 10, 185, 150, 70 } },
    { "SHAPE label", part<&Editor::shapeLabel>, { 10, 193, 80, 30 } },
    { "Hard knob", part<&Editor::hardKnob>, { 10, 285, 150, 70 } },
    { "HARD label", part<&Editor::hardLabel>, { 10, 293, 80, 30 } },
    { "Zero Guard toggle", part<&Editor::zeroGuardToggle>, { 180, 0, 95, 25 } },
    { "Gain Compensation toggle", part<&Editor::gainCompensationToggle>, { 290, 0, 145, 25 } },
    { "Show Output toggle", part<&Editor::showOutputToggle>, { 450, 0, 105, 25 } },
    { "Trim field", part<&Editor::trimField>, { 615, 0, 55, 25 } },
    { "Out field", part<&Editor::outField>, { 710, 0, 55, 25 } },
    { "plot", part<&Editor::plot>, { 200, 60, 200, 125 } },
    { "meter", part<&Editor::meter>, { 450, 25, 450, 450 } },
    { "preset chooser", part<&Editor::presetChooser>, { 25, 395, 200, 30 } },
};

// `label` must lead to a juce::Label: the users cast it by reference, and a failed cast throws
// instead of giving null.
struct CaptionFont
{
    const char* name;
    Part label;
    float height;
};

const CaptionFont captionFonts[] = {
    { "GAIN", part<&Editor::gainLabel>, 28.0f }, { "SOFT", part<&Editor::softLabel>, 22.0f },
    { "SHAPE", part<&Editor::shapeLabel>, 22.0f }, { "HARD", part<&Editor::hardLabel>, 22.0f },
    { "Trim:", part<&Editor::trimLabel>, 16.0f }, { "Out:", part<&Editor::outLabel>, 16.0f },
};

// The look properties a slider carries; an empty box means the property must be absent.
struct SliderProperties
{
    const char* name;
    Part slider;
    double fontSize;
    juce::Rectangle<int> knobBounds;
    juce::Rectangle<int> textBoxBounds;
    // Where the value box ends up once the look has laid the slider out.
    juce::Rectangle<int> valueBox;
};

// The boxes are in the slider's own coordinates. For Gain the dial ends at y 150 and the value box
// runs from 155 to 195, the full height of the component in `placements`. Trim and Out have
// neither box property, so their value box takes the whole 55 by 25 field.
const SliderProperties sliderProperties[] = {
    { "Gain knob", part<&Editor::gainKnob>, 28.0, { 0, 0, 150, 150 }, { 0, 155, 150, 40 }, { 0, 155, 150, 40 } },
    { "Soft knob", part<&Editor::softKnob>, 20.0, { 80, 0, 70, 70 }, { 0, 32, 80, 30 }, { 0, 32, 80, 30 } },
    { "Shape knob", part<&Editor::shapeKnob>, 20.0, { 80, 0, 70, 70 }, { 0, 32, 80, 30 }, { 0, 32, 80, 30 } },
    { "Hard knob", part<&Editor::hardKnob>, 20.0, { 80, 0, 70, 70 }, { 0, 32, 80, 30 }, { 0, 32, 80, 30 } },
    { "Trim field", part<&Editor::trimField>, 16.0, {}, {}, { 0, 0, 55, 25 } },
    { "Out field", part<&Editor::outField>, 16.0, {}, {}, { 0, 0, 55, 25 } },
};

juce::Rectangle<int> rectangleFrom(const juce::var& value)
{
    if (!value.isArray() || value.size() != 4)
        return { -1, -1, -1, -1 };
    for (int i = 0; i < 4; ++i)
        if (!value[i].isInt())
            return { -1, -1, -1, -1 };
    return { static_cast<int>(value[0]), static_cast<int>(value[1]), static_cast<int>(value[2]),
             static_cast<int>(value[3]) };
}

// Gives the first Label among the slider's direct children, or null if there is none, which the
// caller has to check.
juce::Label* valueBoxOf(juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            return label;
    return nullptr;
}

// GoogleTest builds a new fixture for each test, so a test may resize the window or move its parts
// without affecting the next one.
class EditorLayout : public ::testing::Test
{
protected:
    // Everything the layout decides, to compare one pass with another.
    struct Snapshot
    {
        // Kept in child order, so an added, removed or reordered child also makes two snapshots
        // differ.
        std::vector<juce::Rectangle<int>> bounds;
        std::vector<juce::String> properties;
        std::vector<juce::String> fonts;

        bool operator==(const Snapshot&) const = default;
    };

    Snapshot snapshot()
    {
        Snapshot s;
        for (auto* child : editor->getChildren())
            s.bounds.push_back(child->getBounds());
        for (const auto& p : sliderProperties)
        {
            // Walks through whatever the slider holds, not a list of known names, so a property
            // that a later pass adds is noticed too. Name and value become one string, with the
            // value as JSON, so array contents are compared as text.
            const auto& set = p.slider(*editor).getProperties();
            for (int i = 0; i < set.size(); ++i)
                s.properties.push_back(set.getName(i).toString() + "=" + juce::JSON::toString(set.getValueAt(i), true));
        }
        for (const auto& f : captionFonts)
            s.fonts.push_back(dynamic_cast<juce::Label&>(f.label(*editor)).getFont().toString());
        return s;
    }

    // The editor is built on a reference to the processor, so the processor must be declared
    // first: it is then created before the editor and destroyed after it.
    std::unique_ptr<OndrelAudioProcessor> processor = makeProcessor();
    std::unique_ptr<Editor> editor = std::make_unique<Editor>(*processor);
};
} // namespace

// Nothing here calls resized() or runs the message loop, so constructing the editor must be enough
// to put each part in its place.
TEST_F(EditorLayout, EveryPartSitsAtItsPlace)
{
    for (const auto& p : placements)
        EXPECT_EQ(p.component(*editor).getBounds(), p.bounds) << p.name;
}

TEST_F(EditorLayout, CaptionsArePlainDefaultFontsOfTheirHeight)
{
    for (const auto& f : captionFonts)
    {
        const auto font = dynamic_cast<juce::Label&>(f.label(*editor)).getFont();
        EXPECT_EQ(font.getHeight(), f.height) << f.name;
        EXPECT_EQ(font.getStyleFlags(), juce::Font::plain) << f.name;
        EXPECT_EQ(font.getTypefaceName(), juce::Font::getDefaultSansSerifFontName()) << f.name;
    }
}

TEST_F(EditorLayout, SlidersCarryTheirLookPropertiesAndAreLaidOutByThem)
{
    for (const auto& p : sliderProperties)
    {
        auto& slider = dynamic_cast<juce::Slider&>(p.slider(*editor));
        const auto& set = slider.getProperties();
        ASSERT_TRUE(set.contains(props::fontSize)) << p.name;
        // The stored type matters as well as the number: an int 28 would pass the next comparison
        // but fail here.
        EXPECT_TRUE(set[props::fontSize].isDouble()) << p.name;
        EXPECT_EQ(static_cast<double>(set[props::fontSize]), p.fontSize) << p.name;

        // An empty knobBounds in the row marks a field. Both box properties must then be absent,
        // and for a knob both must be present.
        const bool isKnob = !p.knobBounds.isEmpty();
        EXPECT_EQ(set.contains(props::knobBounds), isKnob) << p.name;
        EXPECT_EQ(set.contains(props::textBoxBounds), isKnob) << p.name;
        if (isKnob)
        {
            EXPECT_EQ(rectangleFrom(set[props::knobBounds]), p.knobBounds) << p.name;
            EXPECT_EQ(rectangleFrom(set[props::textBoxBounds]), p.textBoxBounds) << p.name;
        }

        // The text-box style set after the first layout made the slider lay itself out again
        // with the properties in place.
        auto* box = valueBoxOf(slider);
        ASSERT_NE(box, nullptr) << p.name;
        EXPECT_EQ(box->getBounds(), p.valueBox) << p.name;
    }
}

TEST_F(EditorLayout, FurtherPassesChangeNothing)
{
    const auto first = snapshot();
    for (int i = 0; i < 3; ++i)
    {
        editor->resized();
        // The layout done during construction counts as the first pass, so i = 0 reports "after 2
        // passes".
        EXPECT_TRUE(snapshot() == first) << "after " << i + 2 << " passes";
    }

    // The layout is absolute: a different size (forced past the window's limits) moves nothing.
    editor->setSize(1200, 700);
    EXPECT_TRUE(snapshot() == first);
}

TEST_F(EditorLayout, MeterFillsTheRightHalfBelowTheHeader)
{
    const auto meter = editor->meter.getBounds();
    EXPECT_EQ(meter, juce::Rectangle<int>(450, 25, 450, 450));
    // Ties the window size to the meter: 450 + 450 makes it 900 wide, and 25 + 450 makes it 475
    // high.
    EXPECT_EQ(meter.getRight(), editor->getWidth());
    EXPECT_EQ(meter.getBottom(), editor->getHeight());
}

TEST_F(EditorLayout, FieldCaptionsStayBesideTheirFieldsAndNeverLeftOfTheWindow)
{
    // Holds references into the live editor, so a moved field stays moved for the later rows. The
    // two rows that use the original layout therefore have to come first.
    struct Case
    {
        const char* name;
        TextSlider& field;
        juce::Label& caption;
        int fieldX;
    };
    // A marker for "leave the field where it is"; the rows that move a field use x values of 0 or
    // more.
    const int laidOut = -1;
    for (const auto& c : { Case { "Trim", editor->trimField, editor->trimLabel, laidOut },
                           Case { "Out", editor->outField, editor->outLabel, laidOut },
                           Case { "Trim", editor->trimField, editor->trimLabel, 20 },
                           Case { "Out", editor->outField, editor->outLabel, 5 },
                           Case { "Trim", editor->trimField, editor->trimLabel, 0 } })
    {
        // No layout pass follows the move, so the caption has to follow its field by itself.
        if (c.fieldX != laidOut)
            c.field.setTopLeftPosition(c.fieldX, 0);
        const auto field = c.field.getBounds();
        const auto caption = c.caption.getBounds();
        const auto textWidth = ondrel::ui::stringWidth(c.caption.getFont(), c.caption.getText());
        SCOPED_TRACE(juce::String(c.name) + " field at x " + juce::String(field.getX()));

        EXPECT_GE(caption.getX(), 0);
        EXPECT_EQ(caption.getRight(), field.getX());
        EXPECT_EQ(caption.getY(), field.getY());
        EXPECT_EQ(caption.getHeight(), field.getHeight());
        // Separates the laid-out fields, at x 615 and 710, from the moved ones at 20, 5 and 0. For
        // the latter the caption gets just the space left of the field, down to a width of 0.
        if (field.getX() > 60)
            EXPECT_GE(static_cast<float>(caption.getWidth()), textWidth); // room for the whole text
        else
            EXPECT_EQ(caption.getWidth(), field.getX()); // squeezed against the window's edge
    }
}
