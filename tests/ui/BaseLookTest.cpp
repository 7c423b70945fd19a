/*
 * Checks what BaseLook, and in two tests DragButtonLook, draws and lays out. Drawing tests call a
 * look's method directly on a transparent Canvas and read pixels back, so alpha tells what was
 * painted. Layout tests attach the look to real sliders and labels and compare the resulting
 * bounds, fonts and editors, partly with a plain LookAndFeel_V4. The one state shared between
 * tests is the framework's default look, which tests that need it to resolve fonts install only
 * for a scope.
 */
#include "UiTestSupport.h"

#include "ui/BaseLook.h"
#include "ui/Colours.h"
#include "ui/DragButtonLook.h"
#include "ui/FontCompat.h"

#include <gtest/gtest.h>

#include <memory>

using namespace ondrel::test;
namespace props = ondrel::ui::lookProperties;

namespace
{
// Returns the first direct child that is a label, which for a slider is its value box, or null
// when it has none, so callers assert before using it. The slider owns the label and may replace
// it when its look or text box style changes, so fetch it after those calls.
juce::Label* valueBoxOf(juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            return label;
    return nullptr;
}

// Packs the numbers in order, as x, y, width and height for the bounds properties. The count is
// not checked, which lets a case build an array that is too short.
juce::var rectangleVar(std::initializer_list<int> values)
{
    juce::Array<juce::var> array;
    for (int v : values)
        array.add(v);
    return array;
}

// Does any pixel differ between two images of the same size?
bool sameImage(const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return false;
    // True means that no pixel differed. An image without rows or columns also ends here.
    return true;
}
} // namespace

TEST(BaseLook, BodyFontRendersInRegularEverythingElseInSemiBold)
{
    struct Case
    {
        // Null leaves the font's own name untouched, so the case covers a font nobody has named.
        const char* name;
        const char* style;
    };
    // The match on the name is exact: another letter case or one trailing space already gives
    // SemiBold.
    const Case cases[] = {
        { "BodyFont", "Regular" },
        { nullptr, "SemiBold" }, // the framework's default name
        { "Arial", "SemiBold" },
        { "bodyfont", "SemiBold" },
        { "BodyFont ", "SemiBold" },
    };

    BaseLook look;
    for (const auto& c : cases)
    {
        auto font = ondrel::ui::plainFont(16.0f);
        if (c.name != nullptr)
            font.setTypefaceName(c.name);
        SCOPED_TRACE(font.getTypefaceName());
        const auto typeface = look.getTypefaceForFont(font);
        // Asserted, not expected, because the next lines dereference it.
        ASSERT_NE(typeface, nullptr);
        EXPECT_EQ(typeface->getName(), "Poppins");
        EXPECT_EQ(typeface->getStyle(), c.style);
    }
    // One shared typeface per face.
    EXPECT_EQ(look.getTypefaceForFont(ondrel::ui::plainFont(20.0f)), look.getTypefaceForFont(ondrel::ui::styledFont(12.0f, juce::Font::bold)));
}

// Installed as the default look, the embedded faces render every font of the window. The
// framework caches typefaces by name, so the cache is cleared after the default changes.
TEST(BaseLook, AsDefaultLookRendersTheWindowsFontsInPoppins)
{
    BaseLook look;
    // Declared outside the block so the checks can run after the default look is restored. The
    // pointers are reference counted and keep the faces alive.
    juce::Typeface::Ptr face, bodyFace;
    {
        const ScopedDefaultLook installed(look);
        // A font is not told which look to use here: it asks the default one. Both faces must
        // therefore be resolved while the look is installed.
        face = ondrel::ui::plainFont(18.0f).getTypefacePtr();
        auto body = ondrel::ui::plainFont(18.0f);
        body.setTypefaceName("BodyFont");
        bodyFace = body.getTypefacePtr();
    }
    ASSERT_NE(face, nullptr);
    ASSERT_NE(bodyFace, nullptr);
    EXPECT_EQ(face->getName(), "Poppins");
    EXPECT_EQ(face->getStyle(), "SemiBold");
    EXPECT_EQ(bodyFace->getStyle(), "Regular");
}

TEST(BaseLook, LabelFontComesFromTheSlidersFontSizeOnlyForValueBoxes)
{
    BaseLook baseLook;
    DragButtonLook dragLook;
    // The cast gives both list elements the same type, without which the braced list could not be
    // deduced.
    for (BaseLook* look : { &baseLook, static_cast<BaseLook*>(&dragLook) })
    {
        SCOPED_TRACE(look == &baseLook ? "BaseLook" : "DragButtonLook");

        juce::Slider withSize;
        withSize.getProperties().set(props::fontSize, 28.0);
        withSize.setLookAndFeel(look);
        auto* box = valueBoxOf(withSize);
        ASSERT_NE(box, nullptr);
        // The height comes from the slider's property; the two checks after it show that name and
        // weight stay those of a plain font.
        EXPECT_FLOAT_EQ(look->getLabelFont(*box).getHeight(), 28.0f);
        EXPECT_EQ(look->getLabelFont(*box).getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
        EXPECT_FALSE(look->getLabelFont(*box).isBold());

        juce::Slider withoutSize;
        withoutSize.setLookAndFeel(look);
        auto* plainBox = valueBoxOf(withoutSize);
        ASSERT_NE(plainBox, nullptr);
        // An unusual height and an italic style, so a font the look made up itself would not match
        // by chance.
        plainBox->setFont(ondrel::ui::styledFont(13.5f, juce::Font::italic));
        EXPECT_EQ(look->getLabelFont(*plainBox), plainBox->getFont());

        // A caption beside a slider keeps its own font even when its parent carries a size.
        juce::Component parent;
        parent.getProperties().set(props::fontSize, 40.0);
        juce::Label caption;
        parent.addAndMakeVisible(caption);
        caption.setFont(ondrel::ui::plainFont(22.0f));
        EXPECT_EQ(look->getLabelFont(caption), caption.getFont());

        withSize.setLookAndFeel(nullptr);
        withoutSize.setLookAndFeel(nullptr);
    }
}

// Each slider's layout is computed by both looks. A bounds property replaces its own half of the
// result, and the half without a usable property must equal the framework's.
TEST(BaseLook, SliderLayoutTakesBoundsFromPropertiesOrFromTheFramework)
{
    struct Case
    {
        const char* what;
        juce::Slider::TextEntryBoxPosition textBox;
        juce::Rectangle<int> sliderBounds;
        juce::var knob, textBoxBounds;
        std::optional<juce::Rectangle<int>> expectedKnob, expectedTextBox; // empty: the framework's
    };
    // The two properties work independently, as "knob only" shows. Elements missing from an array
    // count as 0, so { 10, 20 } becomes a rectangle of no size at 10, 20, while a value that is no
    // array at all is ignored like a missing one.
    const Case cases[] = {
        { "gain knob", juce::Slider::TextBoxBelow, { 0, 0, 150, 195 }, rectangleVar({ 0, 0, 150, 150 }),
          rectangleVar({ 0, 155, 150, 40 }), juce::Rectangle<int>(0, 0, 150, 150), juce::Rectangle<int>(0, 155, 150, 40) },
        { "side knob", juce::Slider::TextBoxLeft, { 0, 0, 150, 70 }, rectangleVar({ 80, 0, 70, 70 }),
          rectangleVar({ 0, 32, 80, 30 }), juce::Rectangle<int>(80, 0, 70, 70), juce::Rectangle<int>(0, 32, 80, 30) },
        { "no properties", juce::Slider::TextBoxLeft, { 0, 0, 150, 70 }, {}, {}, std::nullopt, std::nullopt },
        { "no properties, box below", juce::Slider::TextBoxBelow, { 0, 0, 150, 195 }, {}, {}, std::nullopt, std::nullopt },
        { "knob only", juce::Slider::TextBoxLeft, { 0, 0, 150, 70 }, rectangleVar({ 80, 0, 70, 70 }), {},
          juce::Rectangle<int>(80, 0, 70, 70), std::nullopt },
        { "short array", juce::Slider::TextBoxLeft, { 0, 0, 150, 70 }, rectangleVar({ 10, 20 }), {},
          juce::Rectangle<int>(10, 20, 0, 0), std::nullopt },
        { "not an array", juce::Slider::TextBoxLeft, { 0, 0, 150, 70 }, juce::var(5), juce::var("x"), std::nullopt,
          std::nullopt },
    };

    BaseLook look;
    juce::LookAndFeel_V4 framework;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        juce::Slider slider(juce::Slider::RotaryHorizontalVerticalDrag, c.textBox);
        // The 200 by 40 size matters only to the framework's layout: with a property the box has
        // the property's size, such as 80 by 30 for the side knob.
        slider.setTextBoxStyle(c.textBox, false, 200, 40);
        slider.setBounds(c.sliderBounds);
        // A void value stands for a property that is not set at all, which differs from one set to
        // something unusable.
        if (!c.knob.isVoid())
            slider.getProperties().set(props::knobBounds, c.knob);
        if (!c.textBoxBounds.isVoid())
            slider.getProperties().set(props::textBoxBounds, c.textBoxBounds);

        const auto reference = framework.getSliderLayout(slider);
        const auto layout = look.getSliderLayout(slider);
        EXPECT_EQ(layout.sliderBounds, c.expectedKnob.value_or(reference.sliderBounds));
        EXPECT_EQ(layout.textBoxBounds, c.expectedTextBox.value_or(reference.textBoxBounds));

        // The slider puts its value box where the look says.
        slider.setLookAndFeel(&look);
        // Setting unchanged bounds does not call resized(), so the width goes one pixel out and
        // back to make the slider lay itself out at the size used above.
        slider.setBounds(c.sliderBounds.withWidth(c.sliderBounds.getWidth() + 1));
        slider.setBounds(c.sliderBounds);
        ASSERT_NE(valueBoxOf(slider), nullptr);
        EXPECT_EQ(valueBoxOf(slider)->getBounds(), layout.textBoxBounds);
        slider.setLookAndFeel(nullptr);
    }
}

TEST(BaseLook, TooltipSitsInTheLowerLeftCornerWhateverTheTipAndPointer)
{
    struct Case
    {
        juce::String text;
        juce::Point<int> mouse;
        juce::Rectangle<int> parent, expected;
    };
    const juce::Rectangle<int> editor(0, 0, 900, 475);
    // The box is 400 by 40, 10 pixels from the parent's left and 8 above its bottom: 475 - 8 - 40
    // = 427. For the parent at 100, 50 that gives 110 and 50 + 427 = 477, so the parent's position
    // counts too.
    const Case cases[] = {
        { "Gain: adjusts the input gain level", { 300, 300 }, editor, { 10, 427, 400, 40 } },
        { "x", { 890, 5 }, editor, { 10, 427, 400, 40 } },
        { juce::String().paddedRight('w', 300), { 0, 470 }, editor, { 10, 427, 400, 40 } },
        { "on a screen", { 700, 500 }, { 100, 50, 900, 475 }, { 110, 477, 400, 40 } },
    };
    BaseLook look;
    for (const auto& c : cases)
    {
        EXPECT_EQ(look.getTooltipBounds(c.text, c.mouse, c.parent), c.expected) << c.text;
    }
}

TEST(BaseLook, TooltipIsBareWhiteTextAtTheBottomLeft)
{
    BaseLook look;
    const ScopedDefaultLook installed(look);
    Canvas canvas(400, 40, juce::Colours::transparentBlack);
    look.drawTooltip(canvas.g, "Gain: adjusts the input gain level", 400, 40);

    juce::Rectangle<int> ink;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 400; ++x)
            if (const auto colour = canvas.image.getPixelAt(x, y); colour.getAlpha() > 0)
            {
                // The first painted pixel starts the rectangle and later ones widen it, which
                // leaves the bounds of everything drawn.
                ink = ink.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1) : ink.getUnion({ x, y, 1, 1 });
                // Glyph edges are antialiased and only partly opaque, so just the fully covered
                // pixels are held to exact white.
                if (colour.getAlpha() == 255)
                {
                    EXPECT_EQ(colour, juce::Colours::white);
                }
            }
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_LE(ink.getX(), 3) << "starts at the left edge";
    EXPECT_GE(ink.getBottom(), 33) << "sits at the bottom";
    EXPECT_GE(ink.getY(), 15) << "one line, no background or border";

    // A tip too long for the box ends in an ellipsis inside it.
    const auto longTip = juce::String().paddedRight('m', 100);
    // Twice as wide as the box, so text running past x = 400 would show instead of being cut off
    // by the image.
    Canvas wide(800, 40, juce::Colours::transparentBlack);
    look.drawTooltip(wide.g, longTip, 400, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 400; x < 800; ++x)
        {
            ASSERT_EQ(alphaAt(wide.image, x, y), 0);
        }
    // The same tip in the same font and box, but drawn without an ellipsis. Equal images would
    // mean that the look merely cut the text.
    Canvas ellipsis(800, 40, juce::Colours::transparentBlack);
    ellipsis.g.setFont(ondrel::ui::plainFont(18.0f));
    ellipsis.g.setColour(juce::Colours::white);
    ellipsis.g.drawText(longTip, 0, 0, 400, 40, juce::Justification::bottomLeft, false);
    EXPECT_FALSE(sameImage(wide.image, ellipsis.image));
}

TEST(BaseLook, TogglePillOnlyWhenOnAtEveryHeight)
{
    BaseLook look;
    const ScopedDefaultLook installed(look);
    // Lower than the pill, exactly its height, an odd height that centres it on half pixels, and
    // one with room to spare.
    for (int height : { 10, 18, 25, 40 })
        for (bool on : { false, true })
        {
            SCOPED_TRACE(testing::Message() << "height " << height << (on ? " on" : " off"));
            juce::ToggleButton button("On");
            button.setSize(120, height);
            button.setToggleState(on, juce::dontSendNotification);

            // Each call paints onto a fresh canvas. The returned image shares its
            // reference-counted pixels, so it stays valid after the canvas is gone.
            auto draw = [&](bool highlighted, bool down) {
                Canvas canvas(120, height, juce::Colours::transparentBlack);
                look.drawToggleButton(canvas.g, button, highlighted, down);
                return canvas.image;
            };
            const auto image = draw(false, false);
            EXPECT_TRUE(sameImage(image, draw(true, false))) << "hover changes nothing";
            EXPECT_TRUE(sameImage(image, draw(true, true))) << "press changes nothing";

            // Left of the text: an 18 pixel pill (with its 1 pixel outline) centred on the
            // button when on, nothing when off.
            std::vector<int> rows;
            for (int y = 0; y < height; ++y)
                if (alphaAt(image, 10, y) > 0)
                    rows.push_back(y);
            if (!on)
            {
                EXPECT_TRUE(rows.empty());
                continue;
            }
            // The outline adds half a pixel on each side. At height 25 the pill covers 3 to 22, so
            // rows 3 to 21; at 40 it covers 10.5 to 29.5, and the partly covered rows 10 and 29
            // count too. At height 10 it would run from -4.5 to 14.5 and is cut to rows 0 to 9.
            const double top = (height - 18) / 2.0 - 0.5, bottom = (height + 18) / 2.0 + 0.5;
            ASSERT_FALSE(rows.empty());
            EXPECT_EQ(rows.front(), std::max(0, static_cast<int>(std::floor(top))));
            EXPECT_EQ(rows.back(), std::min(height - 1, static_cast<int>(std::ceil(bottom)) - 1));
            // As many rows as the span from first to last means there is no gap in the pill.
            EXPECT_EQ(static_cast<int>(rows.size()), rows.back() - rows.front() + 1);
            const auto fill = image.getPixelAt(10, height / 2);
            EXPECT_EQ(fill.getAlpha(), 0x33);
            // Pixels are stored premultiplied in 8 bits. At alpha 0x33, which is 51, one stored
            // step is 5 levels of colour, so 0x8f (143) can come back as 145; hence the tolerance.
            EXPECT_NEAR(fill.getRed(), 0x8f, 3);
            EXPECT_NEAR(fill.getBlue(), 0xfd, 3);
        }

    // The text is brighter when on.
    for (bool on : { false, true })
    {
        juce::ToggleButton button("Zero Guard");
        button.setSize(95, 25);
        button.setToggleState(on, juce::dontSendNotification);
        Canvas canvas(95, 25, juce::Colours::transparentBlack);
        look.drawToggleButton(canvas.g, button, false, false);
        // The highest alpha is that of the text, since the pill's fill of 0x33 lies well below
        // both expected values.
        int brightest = 0;
        for (int y = 0; y < 25; ++y)
            for (int x = 0; x < 95; ++x)
                brightest = std::max(brightest, alphaAt(canvas.image, x, y));
        EXPECT_EQ(brightest, on ? 255 : 0x80);
    }
}

TEST(BaseLook, ComboBoxIsOnlyAnOutlineWithCentredTextBesideIt)
{
    BaseLook look;
    juce::ComboBox box;
    box.setSize(200, 30);
    Canvas canvas(200, 30, juce::Colours::transparentBlack);
    // Passed as pressed and with a button area at the right, whose centre is the point checked for
    // an arrow.
    look.drawComboBox(canvas.g, 200, 30, true, 170, 0, 30, 30, box);

    EXPECT_EQ(alphaAt(canvas.image, 100, 15), 0) << "no fill";
    EXPECT_EQ(alphaAt(canvas.image, 185, 15), 0) << "no arrow";
    EXPECT_EQ(alphaAt(canvas.image, 0, 0), 0) << "rounded corner";
    // One pixel in from the top, bottom, left and right edges, in that order.
    for (auto p : { juce::Point<int>(100, 1), juce::Point<int>(100, 28), juce::Point<int>(1, 15), juce::Point<int>(198, 15) })
    {
        const auto colour = canvas.image.getPixelAt(p.x, p.y);
        EXPECT_EQ(colour.getAlpha(), 0x33) << p.toString();
        EXPECT_NEAR(colour.getRed(), 255, 3) << p.toString();
    }

    juce::Label label;
    // Starts with another justification, so the look has to set the centred one itself.
    label.setJustificationType(juce::Justification::topRight);
    look.positionComboBoxText(box, label);
    // 6 pixels are kept free on each side: 200 - 12 = 188.
    EXPECT_EQ(label.getBounds(), juce::Rectangle<int>(6, 0, 188, 30));
    EXPECT_EQ(label.getFont(), ondrel::ui::plainFont(18.0f));
    EXPECT_EQ(label.getJustificationType(), juce::Justification::centred);
}

TEST(BaseLook, PopupItemsShowTextAndHighlightOnly)
{
    BaseLook look;
    const ScopedDefaultLook installed(look);
    const juce::Rectangle<int> area(0, 0, 200, 30);
    auto draw = [&](bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& shortcut,
                    const juce::Colour* textColour) {
        Canvas canvas(200, 30, juce::Colours::transparentBlack);
        look.drawPopupMenuItem(canvas.g, area, false, isActive, isHighlighted, isTicked, hasSubMenu, "Preset",
                               shortcut, nullptr, textColour);
        return canvas.image;
    };
    const juce::Colour red(juce::Colours::red);
    for (bool highlighted : { false, true })
    {
        SCOPED_TRACE(highlighted ? "highlighted" : "plain");
        // The other drawings change flags against this one and must give the same pixels; only the
        // highlight may alter an item.
        const auto reference = draw(true, highlighted, false, false, {}, nullptr);
        EXPECT_TRUE(sameImage(reference, draw(true, highlighted, true, false, {}, nullptr))) << "no tick";
        EXPECT_TRUE(sameImage(reference, draw(false, highlighted, false, false, {}, nullptr))) << "inactive looks active";
        EXPECT_TRUE(sameImage(reference, draw(true, highlighted, false, true, "Ctrl+P", &red))) << "no arrow, shortcut or colour";

        EXPECT_EQ(alphaAt(reference, 3, 15), 0) << "6 pixels clear at the edges";
        EXPECT_EQ(alphaAt(reference, 180, 15), highlighted ? 0x33 : 0);
        // Starts at the full width, so an item without any text fails the upper limit below. Only
        // alpha above 0x80 counts, which leaves out the highlight's 0x33; the limits of 12 to 15
        // allow for the blank space before the first letter.
        int firstInk = 200;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 100; ++x)
                if (alphaAt(reference, x, y) > 0x80)
                    firstInk = std::min(firstInk, x);
        EXPECT_GE(firstInk, 12);
        EXPECT_LE(firstInk, 15);
    }

    Canvas separator(200, 30, juce::Colours::transparentBlack);
    // Every other flag is set and a text is given, to show that a separator ignores them all.
    look.drawPopupMenuItem(separator.g, area, true, true, true, true, true, "ignored", {}, nullptr, nullptr);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 200; ++x)
        {
            // Row 12 alone is painted, from x = 12 to 187, which leaves 12 pixels free on both
            // sides.
            ASSERT_EQ(alphaAt(separator.image, x, y), (y == 12 && x >= 12 && x < 188) ? 0x33 : 0) << x << ", " << y;
        }

    EXPECT_EQ(look.getPopupMenuBorderSize(), 6);
    Canvas background(160, 100, juce::Colours::transparentBlack);
    look.drawPopupMenuBackground(background.g, 160, 100);
    EXPECT_EQ(alphaAt(background.image, 0, 0), 0) << "rounded corners show what is behind";
    EXPECT_EQ(background.image.getPixelAt(80, 50), baseGray);
    // The framework makes the menu's window opaque when this colour is, and the rounded corners
    // could then show nothing behind them.
    EXPECT_FALSE(look.findColour(juce::PopupMenu::backgroundColourId).isOpaque());
}

TEST(BaseLook, TextEditorBackgroundAndOutlineCoverTheEditor)
{
    BaseLook look;
    juce::TextEditor editor;
    editor.setSize(80, 30);
    Canvas canvas(80, 30, juce::Colours::transparentBlack);
    look.fillTextEditorBackground(canvas.g, 10, 10, editor); // the size arguments are not used
    // This point lies outside the 10 by 10 passed in, so the fill must take its size from the
    // editor. Black stays 0 when premultiplied, so the colour can be compared exactly.
    EXPECT_EQ(canvas.image.getPixelAt(60, 20), juce::Colour(0x33000000));
    EXPECT_EQ(alphaAt(canvas.image, 0, 0), 0);

    Canvas outline(80, 30, juce::Colours::transparentBlack);
    look.drawTextEditorOutline(outline.g, 80, 30, editor);
    const auto colour = outline.image.getPixelAt(40, 1);
    EXPECT_EQ(colour.getAlpha(), 0x66);
    EXPECT_NEAR(colour.getRed(), 255, 3);
    EXPECT_EQ(alphaAt(outline.image, 40, 15), 0);
}

TEST(BaseLook, ValueBoxHasNoOutlineAndItsEditorIsCentredWithoutTopIndent)
{
    struct Case
    {
        const char* what;
        std::unique_ptr<BaseLook> look;
        juce::Justification expected;
    };
    Case cases[] = { { "BaseLook", std::make_unique<BaseLook>(), juce::Justification::centred },
                     { "DragButtonLook", std::make_unique<DragButtonLook>(), juce::Justification::centredLeft } };
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        juce::Slider slider(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxLeft);
        slider.setLookAndFeel(c.look.get());
        slider.setTextBoxStyle(juce::Slider::TextBoxLeft, false, 80, 30);
        slider.setBounds(0, 0, 150, 70);
        // Fetched after the look and the text box style are set, since either may replace the
        // label.
        auto* box = valueBoxOf(slider);
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->findColour(juce::Label::outlineColourId).isTransparent());

        // Opens the label's editor, which does not exist until then.
        slider.showTextBox();
        auto* editor = box->getCurrentTextEditor();
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->getJustificationType(), c.expected);
        EXPECT_EQ(editor->getTopIndent(), 0);
        // Compared with an untouched editor, so that only the top indent may differ from the
        // framework's.
        EXPECT_EQ(editor->getLeftIndent(), juce::TextEditor().getLeftIndent());
        // Discards the edit and closes the editor while the look is still attached.
        slider.hideTextBox(true);
        slider.setLookAndFeel(nullptr);
    }
}
