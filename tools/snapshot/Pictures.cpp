/*
 * Draws parts of the plug-in's window off screen, each in a fixed state, and writes them as PNG
 * files. writePictures installs the plug-in's look, runs the write functions one after another and
 * turns the result into an Outcome. Those functions build real widgets or call the look's drawing
 * methods, then hand their images to one shared PictureWriter. The writer remembers the first
 * failure and ignores later writes, so the functions need no checks between pictures. Only the
 * meters run audio: they feed a generated signal through a processor on a clock stepped by hand.
 */
#include "Pictures.h"

#include "PluginProcessor.h"
#include "ui/BaseLook.h"
#include "ui/DragButtonLook.h"
#include "ui/FontCompat.h"
#include "ui/Meter.h"
#include "ui/Plot.h"
#include "ui/Sliders.h"

#include <OndrelBinaryData.h>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cmath>
#include <initializer_list>
#include <memory>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace ondrel::snapshot
{
namespace
{
namespace props = ondrel::ui::lookProperties;

// The body shading's two colours, from the header's bottom edge (y = 25) to the window's (475).
const juce::Colour bodyTop { 0xff2d2d4d };
const juce::Colour bodyBottom { 0xff143c3c };

// Collects the files written and the first failure; later writes are skipped after one.
class PictureWriter
{
public:
    explicit PictureWriter(juce::File directory) : dir(std::move(directory)) {}

    // The extension is appended, not swapped in: names such as "meter-size12-shape-0.5-output"
    // contain a dot, and replacing what follows it would cut them short. A file is listed only
    // once writePng reports success.
    void write(const juce::String& name, const juce::Image& image)
    {
        if (!error.empty())
            return;
        const auto file = dir.getChildFile(name + ".png");
        if (writePng(image, file, error))
            written.add(file.getFileName());
    }

    void write(const juce::String& name, juce::Component& component, float scale = 1.0f)
    {
        write(name, component.createComponentSnapshot(component.getLocalBounds(), true, scale));
    }

    void fail(std::string message)
    {
        if (error.empty())
            error = std::move(message);
    }

    juce::StringArray written;
    std::string error;

private:
    juce::File dir;
};

// An ARGB image `scale` times the logical size, filled with `background`, and a context on it
// in logical pixels.
struct Canvas
{
    Canvas(int logicalWidth, int logicalHeight, juce::Colour background, float scale)
        : image(juce::Image::ARGB, juce::roundToInt(static_cast<float>(logicalWidth) * scale),
                juce::roundToInt(static_cast<float>(logicalHeight) * scale), true),
          g(image)
    {
        g.fillAll(background);
        g.addTransform(juce::AffineTransform::scale(scale));
    }

    // Declared before g on purpose: members are built in this order, and g needs a finished image
    // to draw on.
    juce::Image image;
    juce::Graphics g;
};

// `look` as every component's look while it lives.
struct DefaultLook
{
    // JUCE keeps only a pointer to the look, so the look must outlive this object. The
    // destructor's null brings JUCE's own default look back, and copying is deleted because a
    // copy's end would do that too early.
    explicit DefaultLook(juce::LookAndFeel& look) { juce::LookAndFeel::setDefaultLookAndFeel(&look); }
    ~DefaultLook() { juce::LookAndFeel::setDefaultLookAndFeel(nullptr); }
    DefaultLook(const DefaultLook&) = delete;
    DefaultLook& operator=(const DefaultLook&) = delete;
};

// Null when the factory's object is not an OndrelAudioProcessor, so callers test the result before
// using it.
std::unique_ptr<OndrelAudioProcessor> makeProcessor()
{
    return std::unique_ptr<OndrelAudioProcessor>(dynamic_cast<OndrelAudioProcessor*>(createPluginFilter()));
}

// The curve's three settings, in their own units.
struct Curve
{
    float size, shape, crop;
};

void setCurve(OndrelAudioProcessor& processor, const Curve& curve)
{
    setParameter(processor, "size", curve.size);
    setParameter(processor, "shape", curve.shape);
    setParameter(processor, "crop", curve.crop);
}

// The window's body shading behind the widgets; black above y = 25 when `header` is set.
struct Stage : juce::Component
{
    explicit Stage(bool withHeader) : header(withHeader) {}

    void paint(juce::Graphics& g) override
    {
        // The gradient keeps the window's coordinates whatever the stage's height. A 60 pixel high
        // stage therefore shows only the topmost part of the shading, not the whole range squeezed
        // into it.
        g.setGradientFill(juce::ColourGradient(bodyTop, 0.0f, 25.0f, bodyBottom, 0.0f, 475.0f, false));
        g.fillAll();
        if (header)
        {
            g.setColour(juce::Colours::black);
            g.fillRect(0, 0, getWidth(), 25);
        }
    }

    bool header;
};

// Packed as x, y, width, height in vars, because component properties hold a var, not a Rectangle.
juce::Array<juce::var> rect(int x, int y, int w, int h)
{
    return { x, y, w, h };
}

void configureKnob(ShadowSlider& knob, juce::Slider::TextEntryBoxPosition position, const juce::String& suffix)
{
    knob.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle(position, false, 200, 40);
    knob.setTextValueSuffix(suffix);
    knob.setNumDecimalPlacesToDisplay(1);
}

// A side knob (value box left of a 70 x 70 knob) at `bounds`, its caption `captionDrop` below its top.
void makeSideKnob(ShadowSlider& knob, juce::Label& caption, const juce::String& text, juce::Rectangle<int> bounds, int captionDrop)
{
    configureKnob(knob, juce::Slider::TextBoxLeft, " dB");
    // Both areas are relative to the knob component, 150 x 70 here: the value box fills the left
    // 80 pixels and the round knob the remaining 70, from x = 80 to 150.
    knob.getProperties().set(props::knobBounds, rect(80, 0, 70, 70));
    knob.getProperties().set(props::textBoxBounds, rect(0, 32, 80, 30));
    knob.getProperties().set(props::fontSize, 20.0);
    knob.setBounds(bounds);
    caption.setText(text, juce::dontSendNotification);
    caption.setJustificationType(juce::Justification::centred);
    caption.setFont(ondrel::ui::plainFont(22.0f));
    caption.setBounds(bounds.getX(), bounds.getY() + captionDrop, 80, 30);
}

// The Gain knob at both ends and in the middle, the three side knobs and a knob without glow;
// then with two value boxes being edited.
void writeKnobs(PictureWriter& writer)
{
    Stage stage(false);
    stage.setSize(700, 470);
    ShadowSlider gain[3];
    juce::Label gainCaption[3];
    const double values[] = { -24.0, 0.0, 24.0 };
    for (int i = 0; i < 3; ++i)
    {
        configureKnob(gain[i], juce::Slider::TextBoxBelow, " dB");
        // The range comes first: a slider clamps its value to its range, and JUCE starts with 0 to
        // 10, which would turn -24 into 0.
        gain[i].setRange(-24.0, 24.0);
        gain[i].setValue(values[i]);
        gain[i].getProperties().set(props::fontSize, 28.0);
        gain[i].getProperties().set(props::knobBounds, rect(0, 0, 150, 150));
        gain[i].getProperties().set(props::textBoxBounds, rect(0, 155, 150, 40));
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
    soft.setValue(3.34);
    shape.setRange(-1.0, 1.0);
    shape.setTextValueSuffix({});
    shape.setValue(0.0);
    hard.setRange(0.0, 100.0);
    hard.setTextValueSuffix("%");
    hard.setNumDecimalPlacesToDisplay(0);
    hard.setValue(10.0);
    for (juce::Component* c : std::initializer_list<juce::Component*> { &soft, &shape, &hard, &softCaption, &shapeCaption, &hardCaption })
        stage.addAndMakeVisible(c);

    // A plain juce::Slider instead of a ShadowSlider, hence no glow. It keeps JUCE's default range
    // of 0 to 10, so 0.5 sits a twentieth of the way up.
    juce::Slider plainKnob(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    plainKnob.setValue(0.5);
    plainKnob.setBounds(480, 270, 150, 150);
    stage.addAndMakeVisible(plainKnob);

    writer.write("knobs", stage);
    writer.write("knobs@2x", stage, 2.0f);

    // The editors are opened only after the normal pictures are taken. Passing true to hideTextBox
    // discards what the editor holds, so the values are left as they were.
    soft.showTextBox();
    gain[1].showTextBox();
    writer.write("knobs-editing", stage);
    soft.hideTextBox(true);
    gain[1].hideTextBox(true);
}

// The header bar (logos, the three toggles, the two drag fields, one being edited) and the
// logos alone, large.
void writeHeader(PictureWriter& writer, DragButtonLook& dragLook)
{
    Stage stage(true);
    stage.setSize(900, 60);
    auto logo = juce::Drawable::createFromImageData(OndrelBinaryData::logo_svg, OndrelBinaryData::logo_svgSize);
    auto productLogo = juce::Drawable::createFromImageData(OndrelBinaryData::product_logo_svg,
                                                           OndrelBinaryData::product_logo_svgSize);
    // createFromImageData gives null for data it cannot read. fail makes the writer skip every
    // later picture as well, so returning here loses nothing more.
    if (logo == nullptr || productLogo == nullptr)
        return writer.fail("the logos do not load");
    juce::DrawableButton logoButton("logo", juce::DrawableButton::ImageRaw);
    juce::DrawableButton productButton("product_logo", juce::DrawableButton::ImageRaw);
    // The buttons make their own copies of the drawables, so the same two logos can be used again
    // for the enlarged picture at the end.
    logoButton.setImages(logo.get());
    productButton.setImages(productLogo.get());
    logoButton.setBounds(8, 0, 98, 25);
    productButton.setBounds(815, 0, 77, 25);

    juce::ToggleButton zeroGuard("Zero Guard"), gainCompensation("Gain Compensation"), showOutput("Show Output");
    zeroGuard.setToggleState(true, juce::dontSendNotification);
    zeroGuard.setBounds(180, 0, 95, 25);
    gainCompensation.setBounds(290, 0, 145, 25);
    showOutput.setToggleState(true, juce::dontSendNotification);
    showOutput.setBounds(450, 0, 105, 25);

    TextSlider trim, out;
    juce::Label trimCaption, outCaption;
    // Holds references, since sliders and labels cannot be copied; the loop below thus sets up
    // trim and out themselves.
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
        // Places the caption to the left of its field and keeps it there, which is why the caption
        // gets no bounds of its own.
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
    // dragLook belongs to the caller. JUCE wants no component to refer to a look any more when the
    // look is deleted, so both fields let go of it here.
    trim.setLookAndFeel(nullptr);
    out.setLookAndFeel(nullptr);

    Stage logos(true);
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

// The preset chooser, closed and with a choice, beside its menu drawn item by item as the
// menu window draws it.
void writePresetMenu(PictureWriter& writer, BaseLook& baseLook)
{
    Stage stage(false);
    stage.setSize(480, 200);
    juce::ComboBox chooser;
    chooser.setTextWhenNothingSelected("Select Preset");
    chooser.addItemList({ "Default", "Gentle", "Brick", "Crush" }, 1);
    chooser.setBounds(25, 20, 200, 30);
    juce::ComboBox chosen;
    chosen.addItemList({ "Default", "Gentle", "Brick", "Crush" }, 1);
    chosen.setSelectedId(2, juce::dontSendNotification);
    chosen.setBounds(25, 70, 200, 30);
    stage.addAndMakeVisible(chooser);
    stage.addAndMakeVisible(chosen);
    // A popup menu opens in a window of its own and would be missing from a snapshot of the stage.
    // So the stage is turned into an image first, and the menu is painted onto that with the
    // look's methods.
    auto image = stage.createComponentSnapshot(stage.getLocalBounds());

    juce::Graphics g(image);
    const int border = baseLook.getPopupMenuBorderSize();
    const juce::StringArray items { "Default", "Gentle", "", "Brick", "Crush" };
    const int itemHeight = 30, width = 200;
    const int height = 2 * border + itemHeight * items.size();
    g.setOrigin(250, 10);
    baseLook.drawPopupMenuBackground(g, width, height);
    for (int i = 0; i < items.size(); ++i)
    {
        const juce::Rectangle<int> area(0, border + i * itemHeight, width, itemHeight);
        // The flags are, in order, separator, active, highlighted, ticked and submenu: the empty
        // text becomes a separator, "Crush" is disabled, "Brick" is highlighted and "Gentle"
        // ticked.
        baseLook.drawPopupMenuItem(g, area, items[i].isEmpty(), i != 4, i == 3, i == 1, false, items[i], {}, nullptr, nullptr);
    }
    writer.write("preset-menu", image);
}

// A tooltip in its corner of the window.
void writeTooltip(PictureWriter& writer, BaseLook& baseLook)
{
    Stage stage(true);
    stage.setSize(900, 475);
    auto image = stage.createComponentSnapshot(stage.getLocalBounds());
    juce::Graphics g(image);
    const juce::String text = "Soft: adjusts the softness of the curve";
    const auto bounds = baseLook.getTooltipBounds(text, { 100, 100 }, stage.getLocalBounds());
    g.setOrigin(bounds.getPosition());
    baseLook.drawTooltip(g, text, bounds.getWidth(), bounds.getHeight());
    writer.write("tooltip", image);
}

// A glowing curve in a plot-sized panel: the drop shadow on its own, at 1x and 2x.
void writeCurveGlow(PictureWriter& writer)
{
    for (float scale : { 1.0f, 2.0f })
    {
        Canvas canvas(200, 125, juce::Colours::transparentBlack, scale);
        auto& g = canvas.g;
        g.setGradientFill(juce::ColourGradient(juce::Colour(0xff162233), 0.0f, 0.0f, juce::Colour(0xff121924), 200.0f, 125.0f, false));
        g.fillRoundedRectangle(0.0f, 0.0f, 200.0f, 125.0f, 10.0f);
        g.setColour(juce::Colour(0x33ffffff));
        g.drawRoundedRectangle(1.0f, 1.0f, 198.0f, 123.0f, 10.0f, 2.0f);
        juce::Path curve;
        curve.startNewSubPath(0.0f, 125.0f);
        for (int i = 0; i <= 128; ++i)
        {
            const float x = static_cast<float>(i) / 128.0f;
            // tanh gives an S-curve, and y grows downwards. At x = 0 the bracket is 0.047 and y =
            // 0.962, or 120.3 pixels down; at x = 0.5 they are 0.5 and 0.6, or 75 pixels; at x = 1
            // they are 0.953 and 0.238, or 29.7 pixels.
            const float y = 1.0f - (std::tanh((x - 0.5f) * 3.0f) * 0.5f + 0.5f) * 0.8f;
            curve.lineTo(x * 200.0f, y * 125.0f);
        }
        juce::Path glow;
        // The shadow is cast by a filled shape and the curve is only a line, so the line is first
        // widened into a 10 pixel band. The curve is stroked afterwards to lie on top of its glow.
        juce::PathStrokeType(10.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt).createStrokedPath(glow, curve);
        melatonin::DropShadow shadow({ juce::Colour(0x8030c1ff), 10, {}, 0 });
        shadow.render(g, glow);
        g.setColour(juce::Colour(0xfffaffff));
        g.strokePath(curve, juce::PathStrokeType(3.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
        writer.write(scale == 1.0f ? "curve-glow" : "curve-glow@2x", canvas.image);
    }
}

// A drum-like signal at 44.1 kHz, sample `n` of it: a decaying 55 Hz thump every half second
// (its pitch falling from three times that), over a swelling 220 Hz tone and a little hiss.
float drumSample(long long n, juce::Random& random)
{
    constexpr double rate = 44100.0, twoPi = 6.283185307179586;
    const double t = static_cast<double>(n) / rate;
    // Restarts at 0 every 22050 samples. By then the thump's envelope has fallen to exp(-7), about
    // 0.0009, so one thump runs into the next without a jump.
    const double beat = std::fmod(t, 0.5);
    const double thump = std::exp(-beat * 14.0) * std::sin(twoPi * 55.0 * beat * (1.0 + 2.0 * std::exp(-beat * 30.0)));
    const double tone = 0.12 * std::sin(twoPi * 220.0 * t) * (1.0 + 0.5 * std::sin(t * 1.3));
    const double hiss = 0.03 * (random.nextDouble() * 2.0 - 1.0);
    // The parts peak at 0.7, 0.12 x 1.5 = 0.18 and 0.03, so the sum stays within 0.91, full scale
    // being 1, before the gain is applied.
    return static_cast<float>(0.7 * thump + tone + hiss);
}

// The meter after six seconds of the drum-like signal through the chain at +6 dB gain, in
// 512-sample blocks, shown at 60 frames a second on a clock stepped here, for several curves,
// showing the input or the output level.
void writeMeters(PictureWriter& writer)
{
    struct Picture
    {
        const char* name;
        Curve curve;
        bool output;
    };
    const Picture pictures[] = {
        { "meter-defaults-input", { 3.34f, 0.0f, 10.0f }, false },
        { "meter-defaults-output", { 3.34f, 0.0f, 10.0f }, true },
        { "meter-crop0-input", { 3.34f, 0.0f, 0.0f }, false },
        { "meter-crop100-input", { 3.34f, 0.0f, 100.0f }, false },
        { "meter-size12-shape-0.5-output", { 12.0f, -0.5f, 30.0f }, true },
        { "meter-size6-shape1-input", { 6.0f, 1.0f, 20.0f }, false },
        { "meter-size6-shape-1-input", { 6.0f, -1.0f, 0.0f }, false },
        { "meter-size1-crop0-input", { 1.0f, 0.0f, 0.0f }, false },
    };
    constexpr double rate = 44100.0;
    constexpr int block = 512, framesPerSecond = 60; // a frame lasts 16667 us
    // Each picture gets a new processor, a new meter and a random generator with the same seed, so
    // nothing carries over and every picture is fed the identical signal.
    for (const auto& picture : pictures)
    {
        auto processor = makeProcessor();
        if (processor == nullptr)
            return writer.fail("the plug-in made no processor");
        setCurve(*processor, picture.curve);
        setParameter(*processor, "gain", 6.0f);
        processor->prepareToPlay(rate, block);
        Meter meter(*processor);
        meter.setSize(450, 450);
        meter.showOutput = picture.output;
        // The clock is read once and from then on advanced by hand, so the times the meter is
        // given depend on the frame count and not on how fast this loop runs.
        auto now = Meter::Clock::now();
        meter.update(now);

        juce::AudioBuffer<float> buffer(2, block);
        juce::MidiBuffer midi;
        juce::Random random(7);
        long long sample = 0;
        for (int frame = 0; frame < framesPerSecond * 6; ++frame)
        {
            // The samples due by the end of this frame, 735 a frame. Whole blocks are rendered
            // until that is reached: frame 0 needs two (1024 samples), frame 1 one more (1536 for
            // 1470), so the audio runs ahead of the picture by at most 511 samples.
            const long long until = (frame + 1) * static_cast<long long>(rate) / framesPerSecond;
            while (sample < until)
            {
                // processBlock works in place, so the buffer holds the last block's output and has
                // to be filled completely again.
                for (int i = 0; i < block; ++i, ++sample)
                {
                    const float v = drumSample(sample, random);
                    buffer.setSample(0, i, v);
                    buffer.setSample(1, i, v);
                }
                processor->processBlock(buffer, midi);
            }
            now += std::chrono::microseconds(16667);
            meter.update(now);
        }

        // No update happens between the two scales, so both show the same moment.
        for (float scale : { 1.0f, 2.0f })
        {
            Canvas canvas(450, 450, juce::Colours::black, scale);
            meter.paintEntireComponent(canvas.g, true);
            writer.write(juce::String(picture.name) + (scale == 1.0f ? "" : "@2x"), canvas.image);
        }
        processor->releaseResources();
    }
}

// The curve plot for several curves, on the window's body shading as the editor shows it.
void writePlots(PictureWriter& writer)
{
    struct Picture
    {
        const char* name;
        Curve curve;
    };
    const Picture pictures[] = {
        { "plot-defaults", { 3.34f, 0.0f, 10.0f } }, { "plot-shape-1", { 3.34f, -1.0f, 10.0f } },
        { "plot-size0", { 0.0f, 0.5f, 30.0f } },     { "plot-crop100", { 6.0f, 0.0f, 100.0f } },
        { "plot-size12-shape1", { 12.0f, 1.0f, 0.0f } },
    };
    for (const auto& picture : pictures)
    {
        auto processor = makeProcessor();
        if (processor == nullptr)
            return writer.fail("the plug-in made no processor");
        setCurve(*processor, picture.curve);
        // The plot is given the parameter state, not the audio path, so setting the curve is
        // enough: nothing is prepared and no block is processed.
        Plot plot(processor->apvts);
        plot.setSize(200, 125);
        for (float scale : { 1.0f, 2.0f })
        {
            // The 200 x 125 plot gets a margin of 10 pixels on each side. paint is called
            // directly, so it draws only the plot itself, without children, and is not clipped to
            // its bounds.
            Canvas canvas(220, 145, bodyTop, scale);
            canvas.g.setOrigin(10, 10);
            plot.paint(canvas.g);
            writer.write(juce::String(picture.name) + (scale == 1.0f ? "" : "@2x"), canvas.image);
        }
    }
}
} // namespace

Outcome writePictures(const juce::File& directory)
{
    if (!directory.isDirectory() && !directory.createDirectory())
        return { false, "cannot make the directory " + directory.getFullPathName().toStdString() };

    PictureWriter writer(directory);
    {
        BaseLook baseLook;
        DragButtonLook dragLook;
        // Declared after baseLook so that it is destroyed before it: the default look is reset
        // while baseLook still exists.
        const DefaultLook installed(baseLook);
        writeKnobs(writer);
        writeHeader(writer, dragLook);
        writePresetMenu(writer, baseLook);
        writeTooltip(writer, baseLook);
        writeCurveGlow(writer);
        writeMeters(writer);
        writePlots(writer);
    }
    // The inner block has ended, so the looks and widgets are gone when the cached typefaces are
    // dropped.
    juce::Typeface::clearTypefaceCache();
    // Pictures written before the failure stay in the directory.
    if (!writer.error.empty())
        return { false, writer.error };
    return { true, "wrote " + std::to_string(writer.written.size()) + " pictures into " +
                       directory.getFullPathName().toStdString() + ": " +
                       writer.written.joinIntoString(" ").toStdString() };
}
} // namespace ondrel::snapshot
