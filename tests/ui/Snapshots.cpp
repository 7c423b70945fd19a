// Writes PNG pictures of the widgets in each of their states, for a person to look at, when
// ONDREL_SNAPSHOT_DIR names a directory; otherwise skipped.

#include "UiTestSupport.h"

#include "ui/BaseLook.h"
#include "ui/DragButtonLook.h"
#include "ui/FontCompat.h"
#include "ui/Sliders.h"

#include <OndrelBinaryData.h>

#include <gtest/gtest.h>

#include <memory>

using namespace ondrel::test;
namespace props = ondrel::ui::lookProperties;

namespace
{
// Packs a rectangle as x, y, width, height in an array, a form that a component's property set can
// hold as a var.
juce::Array<juce::var> rect(int x, int y, int w, int h)
{
    return { x, y, w, h };
}

// The window's body shading behind the widgets; black above y = 25 when `header` is set.
struct Stage : juce::Component
{
    explicit Stage(bool withHeader) : header(withHeader) {}

    void paint(juce::Graphics& g) override
    {
        // Both ends have x = 0, so the shading is vertical. It runs from y = 25 to y = 475
        // whatever the stage's height: a stage 60 high shows just the first 35 of those 450 units.
        g.setGradientFill(juce::ColourGradient(juce::Colour(0xff2d2d4d), 0.0f, 25.0f, juce::Colour(0xff143c3c), 0.0f,
                                               475.0f, false));
        g.fillAll();
        if (header)
        {
            g.setColour(juce::Colours::black);
            g.fillRect(0, 0, getWidth(), 25);
        }
    }

    bool header;
};

// Saves images as PNG files in one directory and remembers the paths of those that were written
// completely.
class SnapshotWriter
{
public:
    explicit SnapshotWriter(juce::File directory) : dir(std::move(directory)) { dir.createDirectory(); }

    void write(const juce::String& name, const juce::Image& image)
    {
        const auto file = dir.getChildFile(name + ".png");
        // FileOutputStream appends to a file that exists, so without this a second run would put
        // the new PNG after the old one's bytes.
        file.deleteFile();
        juce::FileOutputStream out(file);
        // ASSERT_TRUE returns from this function, not from the test: the failure is recorded, the
        // path stays out of `written`, and the test goes on to its next picture.
        ASSERT_TRUE(out.openedOk()) << file.getFullPathName();
        ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(image, out));
        written.add(file.getFullPathName());
    }

    void write(const juce::String& name, juce::Component& component, float scale = 1.0f)
    {
        // The component is painted again at the given scale rather than enlarged afterwards, so a
        // 700 x 470 stage at 2.0 gives a sharp 1400 x 940 image.
        write(name, component.createComponentSnapshot(component.getLocalBounds(), true, scale));
    }

    juce::StringArray written;

private:
    juce::File dir;
};

// Settings shared by the large and the small knobs. Range, value and look properties are left to
// the caller, who may also replace the suffix and the decimals afterwards.
void configureKnob(ShadowSlider& knob, juce::Slider::TextEntryBoxPosition position, const juce::String& suffix)
{
    knob.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle(position, false, 200, 40);
    knob.setTextValueSuffix(suffix);
    knob.setNumDecimalPlacesToDisplay(1);
}

// Lays out a 150 x 70 knob with the dial on the right and the value box in the 80 units on its
// left. The caption is a sibling of the knob, not its child, so its place is worked out in stage
// coordinates: bounds at (10, 260) with a drop of 3 put it at (10, 263).
void makeSideKnob(ShadowSlider& knob, juce::Label& caption, const juce::String& text, juce::Rectangle<int> bounds, int captionDrop)
{
    configureKnob(knob, juce::Slider::TextBoxLeft, " dB");
    knob.getProperties().set(props::knobBounds, rect(80, 0, 70, 70));
    knob.getProperties().set(props::textBoxBounds, rect(0, 32, 80, 30));
    knob.getProperties().set(props::fontSize, 20.0);
    knob.setBounds(bounds);
    caption.setText(text, juce::dontSendNotification);
    caption.setJustificationType(juce::Justification::centred);
    caption.setFont(ondrel::ui::plainFont(22.0f));
    caption.setBounds(bounds.getX(), bounds.getY() + captionDrop, 80, 30);
}
} // namespace

TEST(UiSnapshots, WriteWidgetPictures)
{
    const auto dirName = juce::SystemStats::getEnvironmentVariable("ONDREL_SNAPSHOT_DIR", {});
    // An unset variable and an empty one both end here, before a directory or a component is made.
    if (dirName.isEmpty())
        GTEST_SKIP() << "set ONDREL_SNAPSHOT_DIR to write the pictures";

    // A relative name is resolved against the working directory; getChildFile returns an absolute
    // path as it is.
    SnapshotWriter writer(juce::File::getCurrentWorkingDirectory().getChildFile(dirName));
    BaseLook baseLook;
    DragButtonLook dragLook;
    // Declared after baseLook so that it is destroyed first and the default look is reset while
    // baseLook still exists.
    const ScopedDefaultLook installed(baseLook);

    // Knobs: the Gain knob at both ends and in the middle, and the three side knobs.
    {
        // The stage does not own the widgets added to it. They are declared after it, so they are
        // destroyed first and detach themselves.
        Stage stage(false);
        stage.setSize(700, 470);
        ShadowSlider gain[3];
        juce::Label gainCaption[3];
        const double values[] = { -24.0, 0.0, 24.0 };
        for (int i = 0; i < 3; ++i)
        {
            configureKnob(gain[i], juce::Slider::TextBoxBelow, " dB");
            // setValue clamps to the range in force, so the range has to be set before the value.
            gain[i].setRange(-24.0, 24.0);
            gain[i].setValue(values[i]);
            gain[i].getProperties().set(props::fontSize, 28.0);
            gain[i].getProperties().set(props::knobBounds, rect(0, 0, 150, 150));
            gain[i].getProperties().set(props::textBoxBounds, rect(0, 155, 150, 40));
            // The height of 195 takes in the 150-high dial and the value box from 155 to 195. The
            // step of 220 places the knobs at x = 25, 245 and 465.
            gain[i].setBounds(25 + i * 220, 50, 150, 195);
            gainCaption[i].setText("GAIN", juce::dontSendNotification);
            gainCaption[i].setJustificationType(juce::Justification::centred);
            gainCaption[i].setFont(ondrel::ui::plainFont(28.0f));
            gainCaption[i].setBounds(25 + i * 220, 5, 150, 40);
            stage.addAndMakeVisible(gain[i]);
            stage.addAndMakeVisible(gainCaption[i]);
        }
        ShadowSlider soft, shape, hard;
        juce::Label softCaption, shapeCaption, hardCaption;
        makeSideKnob(soft, softCaption, "SOFT", { 10, 260, 150, 70 }, 3);
        makeSideKnob(shape, shapeCaption, "SHAPE", { 10, 360, 150, 70 }, 8);
        makeSideKnob(hard, hardCaption, "HARD", { 250, 260, 150, 70 }, 8);
        soft.setRange(0.0, 12.0);
        // More digits than the one decimal place set in configureKnob, so the value box has to
        // shorten it.
        soft.setValue(3.34);
        shape.setRange(-1.0, 1.0);
        // Clears the " dB" that makeSideKnob has set, so it must come after that call.
        shape.setTextValueSuffix({});
        shape.setValue(0.0);
        hard.setRange(0.0, 100.0);
        hard.setTextValueSuffix("%");
        hard.setNumDecimalPlacesToDisplay(0);
        hard.setValue(10.0);
        // The list type is spelled out because sliders and labels give different pointer types,
        // from which no common one would be deduced.
        for (juce::Component* c : std::initializer_list<juce::Component*> { &soft, &shape, &hard, &softCaption, &shapeCaption, &hardCaption })
            stage.addAndMakeVisible(c);

        // A knob given no glow, for comparison.
        juce::Slider plainKnob(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        plainKnob.setValue(0.5);
        plainKnob.setBounds(480, 270, 150, 150);
        stage.addAndMakeVisible(plainKnob);

        writer.write("knobs", stage);
        writer.write("knobs@2x", stage, 2.0f);

        // Value boxes being edited.
        soft.showTextBox();
        gain[1].showTextBox();
        writer.write("knobs-editing", stage);
        // `true` discards what is in the editor, so the knob keeps its value.
        soft.hideTextBox(true);
        gain[1].hideTextBox(true);
    }

    // The header bar: logos, the three toggles and the two drag fields.
    {
        Stage stage(true);
        stage.setSize(900, 60);
        auto logo = juce::Drawable::createFromImageData(OndrelBinaryData::logo_svg, OndrelBinaryData::logo_svgSize);
        auto productLogo = juce::Drawable::createFromImageData(OndrelBinaryData::product_logo_svg,
                                                               OndrelBinaryData::product_logo_svgSize);
        ASSERT_NE(logo, nullptr);
        ASSERT_NE(productLogo, nullptr);
        // ImageRaw draws the artwork at its own size and position without fitting it to the
        // button, so the bounds below have to match the logo sizes.
        juce::DrawableButton logoButton("logo", juce::DrawableButton::ImageRaw);
        juce::DrawableButton productButton("product_logo", juce::DrawableButton::ImageRaw);
        // The button makes its own copy of the drawable, which leaves the original free for the
        // large logos further down.
        logoButton.setImages(logo.get());
        productButton.setImages(productLogo.get());
        logoButton.setBounds(8, 0, 98, 25);
        // Ends at 815 + 77 = 892, which leaves the same margin of 8 on the right of the 900-wide
        // stage as the other logo has on the left.
        productButton.setBounds(815, 0, 77, 25);

        juce::ToggleButton zeroGuard("Zero Guard"), gainCompensation("Gain Compensation"), showOutput("Show Output");
        // Two toggles are on and the middle one stays off, so both states are in the picture.
        zeroGuard.setToggleState(true, juce::dontSendNotification);
        zeroGuard.setBounds(180, 0, 95, 25);
        gainCompensation.setBounds(290, 0, 145, 25);
        showOutput.setToggleState(true, juce::dontSendNotification);
        showOutput.setBounds(450, 0, 105, 25);

        TextSlider trim, out;
        juce::Label trimCaption, outCaption;
        // Holds references, so the loop below configures the outer sliders and labels although the
        // Field objects themselves are temporary.
        struct Field
        {
            TextSlider& slider;
            juce::Label& caption;
            const char* text;
            int x;
            double value;
        };
        for (const auto& f : { Field { trim, trimCaption, "Trim:", 615, -1.2 }, Field { out, outCaption, "Out:", 710, 0.0 } })
        {
            // Set on the slider itself, this look takes precedence over the default one; the
            // caption keeps the default.
            f.slider.setLookAndFeel(&dragLook);
            f.slider.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
            f.slider.setTextBoxStyle(juce::Slider::TextBoxLeft, false, 60, 20);
            f.slider.setRange(-6.0, 0.0);
            f.slider.setNumDecimalPlacesToDisplay(1);
            f.slider.setTextValueSuffix(" dB");
            f.slider.getProperties().set(props::fontSize, 16.0);
            f.slider.setValue(f.value);
            f.slider.setBounds(f.x, 0, 55, 25);
            f.caption.setText(f.text, juce::dontSendNotification);
            f.caption.setFont(ondrel::ui::plainFont(16.0f));
            // `true` attaches the caption on the left: it takes its bounds from the slider's
            // position, which is why none are set here.
            f.caption.attachToComponent(&f.slider, true);
            stage.addAndMakeVisible(f.slider);
            stage.addAndMakeVisible(f.caption);
        }
        for (juce::Component* c : std::initializer_list<juce::Component*> { &logoButton, &productButton, &zeroGuard, &gainCompensation, &showOutput })
            stage.addAndMakeVisible(c);

        writer.write("header", stage);
        writer.write("header@2x", stage, 2.0f);
        trim.showTextBox();
        writer.write("header-trim-editing@2x", stage, 2.0f);
        trim.hideTextBox(true);
        // A look must have no users left when it is destroyed, so both fields let go of dragLook
        // here.
        trim.setLookAndFeel(nullptr);
        out.setLookAndFeel(nullptr);

        // The logos alone, large.
        Stage logos(true);
        // At 25 high the black header band covers the whole stage. The picture comes out at 1200 x
        // 150.
        logos.setSize(200, 25);
        juce::DrawableButton a("logo", juce::DrawableButton::ImageRaw), b("product_logo", juce::DrawableButton::ImageRaw);
        a.setImages(logo.get());
        b.setImages(productLogo.get());
        a.setBounds(0, 0, 98, 25);
        b.setBounds(110, 0, 77, 25);
        logos.addAndMakeVisible(a);
        logos.addAndMakeVisible(b);
        writer.write("logos@6x", logos, 6.0f);
    }

    // The preset chooser, closed, and its menu drawn item by item as the menu window does.
    {
        Stage stage(false);
        stage.setSize(480, 200);
        juce::ComboBox chooser;
        chooser.setTextWhenNothingSelected("Select Preset");
        // Ids count up from 1, since 0 stands for no selection. This box is left without one to
        // show its placeholder text.
        chooser.addItemList({ "Default", "Gentle", "Brick", "Crush" }, 1);
        chooser.setBounds(25, 20, 200, 30);
        juce::ComboBox chosen;
        chosen.addItemList({ "Default", "Gentle", "Brick", "Crush" }, 1);
        // Id 2 is "Gentle", the entry that is also ticked in the menu drawn below.
        chosen.setSelectedId(2, juce::dontSendNotification);
        chosen.setBounds(25, 70, 200, 30);
        stage.addAndMakeVisible(chooser);
        stage.addAndMakeVisible(chosen);
        auto image = stage.createComponentSnapshot(stage.getLocalBounds());

        // An open menu would have a window of its own and be missing from the snapshot, so it is
        // painted onto the finished image.
        juce::Graphics g(image);
        const int border = baseLook.getPopupMenuBorderSize();
        // The empty string marks the separator.
        const juce::StringArray items { "Default", "Gentle", "", "Brick", "Crush" };
        const int itemHeight = 30, width = 200;
        // The separator takes a full row here, so the five entries need 150 plus the two borders.
        const int height = 2 * border + itemHeight * items.size();
        // Moves the menu to the right of the two boxes, which end at x = 225.
        g.setOrigin(250, 10);
        baseLook.drawPopupMenuBackground(g, width, height);
        for (int i = 0; i < items.size(); ++i)
        {
            const juce::Rectangle<int> area(0, border + i * itemHeight, width, itemHeight);
            const auto ticked = i == 1;
            // Puts one state in each row after the first: "Gentle" is ticked, then come the
            // separator, "Brick" highlighted and "Crush" disabled.
            baseLook.drawPopupMenuItem(g, area, items[i].isEmpty(), i != 4, i == 3, ticked, false, items[i], {}, nullptr,
                                       nullptr);
        }
        writer.write("preset-menu", image);
    }

    // A tooltip in its corner of the window.
    {
        Stage stage(true);
        stage.setSize(900, 475);
        auto image = stage.createComponentSnapshot(stage.getLocalBounds());
        juce::Graphics g(image);
        const auto bounds = baseLook.getTooltipBounds("Soft: adjusts the softness of the curve", { 100, 100 }, stage.getLocalBounds());
        // drawTooltip is given a size but no position and paints from the origin, so the origin
        // moves to the computed corner first.
        g.setOrigin(bounds.getPosition());
        baseLook.drawTooltip(g, "Soft: adjusts the softness of the curve", bounds.getWidth(), bounds.getHeight());
        writer.write("tooltip", image);
    }

    // A glowing curve in a plot-sized panel: the shadow the curve plot will use.
    for (float scale : { 1.0f, 2.0f })
    {
        // Cleared to transparent, so the corners outside the rounded panel stay empty. The size is
        // 200 x 125, or 400 x 250 at scale 2.
        juce::Image image(juce::Image::ARGB, juce::roundToInt(200 * scale), juce::roundToInt(125 * scale), true);
        juce::Graphics g(image);
        // Lets the drawing code below use the same 200 x 125 coordinates at both scales.
        g.addTransform(juce::AffineTransform::scale(scale));
        g.setGradientFill(juce::ColourGradient(juce::Colour(0xff162233), 0.0f, 0.0f, juce::Colour(0xff121924), 200.0f, 125.0f, false));
        g.fillRoundedRectangle(0.0f, 0.0f, 200.0f, 125.0f, 10.0f);
        g.setColour(juce::Colour(0x33ffffff));
        // A stroke is centred on its outline, so insetting by 1 puts the outer edge of the 2-wide
        // border on the panel's edge.
        g.drawRoundedRectangle(1.0f, 1.0f, 198.0f, 123.0f, 10.0f, 2.0f);
        juce::Path curve;
        // Starts in the bottom left corner, so the path first rises straight up to the curve's
        // first point at about y = 120.
        curve.startNewSubPath(0.0f, 125.0f);
        for (int i = 0; i <= 128; ++i)
        {
            const float x = static_cast<float>(i) / 128.0f;
            // An S-curve flipped to y pointing down: at x = 0.5 tanh is 0, so y = 1 - 0.5 * 0.8 =
            // 0.6, which is 75 of the 125 units.
            const float y = 1.0f - (std::tanh((x - 0.5f) * 3.0f) * 0.5f + 0.5f) * 0.8f;
            curve.lineTo(x * 200.0f, y * 125.0f);
        }
        juce::Path glow;
        // The shadow is made from a filled shape. Filling the open curve would close it across the
        // panel, so a band 10 wide along the line is outlined instead.
        juce::PathStrokeType(10.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt).createStrokedPath(glow, curve);
        // With no offset and no spread the blur of radius 10 reaches equally far on every side of
        // the band.
        melatonin::DropShadow shadow({ juce::Colour(0x8030c1ff), 10, {}, 0 });
        shadow.render(g, glow);
        // The line goes on after the glow, which would otherwise tint it.
        g.setColour(juce::Colour(0xfffaffff));
        g.strokePath(curve, juce::PathStrokeType(3.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
        writer.write(scale == 1.0f ? "curve-glow" : "curve-glow@2x", image);
    }

    // Lists just the pictures that were saved; one that failed is reported by its assertion.
    for (const auto& path : writer.written)
        std::cout << "wrote " << path << "\n";
}
