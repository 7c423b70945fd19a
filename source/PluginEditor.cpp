#include "PluginEditor.h"

#include "Parameters.h"
#include "presets/Presets.h"
#include "ui/BaseLook.h"
#include "ui/DragButtonLook.h"
#include "ui/FontCompat.h"

#include <OndrelBinaryData.h>

#include <cmath>

namespace
{
namespace id = ondrel::params;
namespace props = ondrel::ui::lookProperties;

// How far "size", "shape" and "crop" may be from a preset's values (strictly less) for the
// chooser to show that preset.
constexpr float sizeTolerance = 0.024f;
constexpr float shapeTolerance = 0.002f;
constexpr float cropTolerance = 0.1f;

// Pixels of mouse travel for a slider's full range.
constexpr int dragSensitivity = 500;

// The value text's suffix is the parameter's unit.
void configureSlider(juce::Slider& slider, juce::Slider::TextEntryBoxPosition textBox, int boxWidth, int boxHeight,
                     const char* parameterId)
{
    slider.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setMouseDragSensitivity(dragSensitivity);
    slider.setTextBoxStyle(textBox, false, boxWidth, boxHeight);
    slider.setTextValueSuffix(ondrel::params::unitSuffix(ondrel::params::find(parameterId)->unit));
}

juce::var rectangle(int x, int y, int width, int height)
{
    return juce::Array<juce::var> { x, y, width, height };
}

// The look properties of the Soft, Shape and Hard knobs: the value box on the left, the knob on
// the right.
void setSideKnobProperties(juce::Slider& knob)
{
    auto& properties = knob.getProperties();
    properties.set(props::knobBounds, rectangle(80, 0, 70, 70));
    properties.set(props::textBoxBounds, rectangle(0, 32, 80, 30));
    properties.set(props::fontSize, 20.0);
}

// A parameter's current plain value: what the store's raw value holds, or is about to hold. A
// change made on the message thread reaches the controls' attachments before the store updates
// its raw value, so reading the raw value from a knob's change hook could see the old value.
float currentValue(juce::AudioProcessorValueTreeState& apvts, const char* parameterId)
{
    const auto* parameter = apvts.getParameter(parameterId);
    return parameter->convertFrom0to1(parameter->getValue());
}

bool matches(const Preset& preset, float size, float shape, float crop)
{
    return std::abs(preset.size - size) < sizeTolerance && std::abs(preset.shape - shape) < shapeTolerance
           && std::abs(preset.crop - crop) < cropTolerance;
}
} // namespace

OndrelAudioProcessorEditor::OndrelAudioProcessorEditor(OndrelAudioProcessor& p)
    : juce::AudioProcessorEditor(p),
      audioProcessor(p),
      tooltipWindow(this, 0),
      plot(p.apvts),
      meter(p),
      logoButton("logo", juce::DrawableButton::ImageRaw),
      productLogoButton("product_logo", juce::DrawableButton::ImageRaw)
{
    setSize(900, 475);
    // Not resizable, and pinned: a host or window manager that imposes another size on the
    // plug-in's window (a maximised stand-alone window, say) still gets 900 x 475.
    setResizeLimits(900, 475, 900, 475);

    // One look for every window in the process, built by the first editor and never released.
    static BaseLook baseLook;
    juce::Desktop::getInstance().setDefaultLookAndFeel(&baseLook);

    auto& apvts = p.apvts;

    configureSlider(gainKnob, juce::Slider::TextBoxBelow, 200, 40, id::gain);
    addAndMakeVisible(gainKnob);
    addAndMakeVisible(gainLabel);
    gainLabel.setText("GAIN", juce::dontSendNotification);
    gainLabel.setJustificationType(juce::Justification::centred);
    gainAttachment = std::make_unique<SliderAttachment>(apvts, id::gain, gainKnob);
    gainKnob.setTooltip("Gain: adjusts the input gain level");

    // The three curve knobs re-match the preset menu whenever they move; the hooks are installed
    // after the attachments' first transfer.
    struct CurveKnob
    {
        ShadowSlider& knob;
        juce::Label& label;
        std::unique_ptr<SliderAttachment>& attachment;
        const char* parameter;
        const char* caption;
        const char* tooltip;
    };
    for (const auto& k : { CurveKnob { shapeKnob, shapeLabel, shapeAttachment, id::shape, "SHAPE",
                                       "Shape: adjusts curve from sharp to gentle" },
                           CurveKnob { softKnob, softLabel, softAttachment, id::size, "SOFT",
                                       "Soft: adjusts the softness of the curve" },
                           CurveKnob { hardKnob, hardLabel, hardAttachment, id::crop, "HARD",
                                       "Hard: adds hard clipping" } })
    {
        configureSlider(k.knob, juce::Slider::TextBoxLeft, 200, 40, k.parameter);
        addAndMakeVisible(k.knob);
        addAndMakeVisible(k.label);
        k.label.setText(k.caption, juce::dontSendNotification);
        k.label.setJustificationType(juce::Justification::centred);
        k.attachment = std::make_unique<SliderAttachment>(apvts, k.parameter, k.knob);
        k.knob.onValueChange = [this] { updatePresetMenu(); };
        k.knob.setTooltip(k.tooltip);
    }

    static DragButtonLook dragButtonLook;
    struct Field
    {
        TextSlider& field;
        juce::Label& label;
        std::unique_ptr<SliderAttachment>& attachment;
        const char* parameter;
        const char* caption;
        const char* tooltip;
    };
    for (const auto& f : { Field { trimField, trimLabel, trimAttachment, id::trim, "Trim:",
                                   "Trim: adjusts the gain level before the Zero Guard" },
                           Field { outField, outLabel, outAttachment, id::out, "Out:",
                                   "Out: adjusts the output gain level" } })
    {
        f.field.setLookAndFeel(&dragButtonLook);
        configureSlider(f.field, juce::Slider::TextBoxLeft, 60, 20, f.parameter);
        addAndMakeVisible(f.field);
        addAndMakeVisible(f.label);
        f.label.setText(f.caption, juce::dontSendNotification);
        f.label.attachToComponent(&f.field, true);
        f.attachment = std::make_unique<SliderAttachment>(apvts, f.parameter, f.field);
        f.field.setTooltip(f.tooltip);
    }

    gainCompensationToggle.setButtonText("Gain Compensation");
    addAndMakeVisible(gainCompensationToggle);
    gainCompensationAttachment = std::make_unique<ButtonAttachment>(apvts, id::gainCompensation, gainCompensationToggle);
    gainCompensationToggle.setTooltip("Gain Compensation: adjusts output gain to match input gain");

    showOutputToggle.setButtonText("Show Output");
    showOutputToggle.getToggleStateValue().referTo(meter.showOutput);
    addAndMakeVisible(showOutputToggle);
    showOutputToggle.setTooltip("Show Output: shows the output waveform");

    zeroGuardToggle.setButtonText("Zero Guard");
    addAndMakeVisible(zeroGuardToggle);
    zeroGuardAttachment = std::make_unique<ButtonAttachment>(apvts, id::digitalClip, zeroGuardToggle);
    zeroGuardToggle.setTooltip("Zero Guard: enables hard clipping at 0 dB");

    addAndMakeVisible(plot);
    addAndMakeVisible(meter);
    addAndMakeVisible(presetChooser);

    presetChooser.setTextWhenNothingSelected("Select Preset");
    for (size_t i = 0; i < presets.size(); ++i)
        presetChooser.addItem(juce::String::fromUTF8(presets[i].name.c_str()), static_cast<int>(i) + 1);
    presetChooser.onChange = [this] {
        const int chosen = presetChooser.getSelectedId();
        if (chosen <= 0 || chosen > static_cast<int>(presets.size()))
            return;
        // Each knob's attachment, then its hook (which re-matches the menu), runs later on the
        // message thread, in the order of these calls.
        const auto& preset = presets[static_cast<size_t>(chosen - 1)];
        softKnob.setValue(preset.size, juce::sendNotificationAsync);
        shapeKnob.setValue(preset.shape, juce::sendNotificationAsync);
        hardKnob.setValue(preset.crop, juce::sendNotificationAsync);
    };
    updatePresetMenu();
    presetChooser.setTooltip("Presets: change the curve settings");

    tooltipWindow.setOpaque(false);

    logoDrawable = juce::Drawable::createFromImageData(OndrelBinaryData::logo_svg, OndrelBinaryData::logo_svgSize);
    addAndMakeVisible(logoButton);
    logoButton.setImages(logoDrawable.get());
    productLogoDrawable = juce::Drawable::createFromImageData(OndrelBinaryData::product_logo_svg,
                                                              OndrelBinaryData::product_logo_svgSize);
    addAndMakeVisible(productLogoButton);
    productLogoButton.setImages(productLogoDrawable.get());

    // Everything but the meter (which changes every frame) repeats its last painting while it
    // has not been asked to repaint.
    for (auto* child : getChildren())
        if (child != &meter && child != &tooltipWindow)
            ondrel::ui::ComponentReplay::install(*child);
}

void OndrelAudioProcessorEditor::paint(juce::Graphics& g)
{
    logoButton.setBounds(8, 0, 98, 25);
    productLogoButton.setBounds(getWidth() - 85, 0, 77, 25);

    backdrop.paint(g, getWidth(), getHeight(), [this](juce::Graphics& c) { paintBackdrop(c); });
}

void OndrelAudioProcessorEditor::paintBackdrop(juce::Graphics& g)
{
    shading.fill(g, juce::ColourGradient(juce::Colour(0xff2d2d4d), 0.0f, 25.0f, juce::Colour(0xff143c3c), 0.0f, 475.0f, false),
                 getWidth(), getHeight());

    g.setColour(juce::Colour(0xff000000));
    g.fillRect(0, 0, getWidth(), 25);

    g.setColour(juce::Colour(0x0dffffff));
    g.fillRect(449, 25, 1, 450);
}

void OndrelAudioProcessorEditor::resized()
{
    using ondrel::ui::plainFont;

    gainKnob.setBounds(225, 250, 150, 195);
    gainKnob.getProperties().set(props::fontSize, 28.0);
    gainKnob.getProperties().set(props::knobBounds, rectangle(0, 0, 150, 150));
    gainKnob.getProperties().set(props::textBoxBounds, rectangle(0, 155, 150, 40));
    gainLabel.setBounds(225, 205, 150, 40);
    gainLabel.setFont(plainFont(28.0f));

    softKnob.setBounds(10, 85, 150, 70);
    setSideKnobProperties(softKnob);
    softLabel.setBounds(10, 88, 80, 30);
    softLabel.setFont(plainFont(22.0f));

    shapeKnob.setBounds(10, 185, 150, 70);
    setSideKnobProperties(shapeKnob);
    shapeLabel.setBounds(10, 193, 80, 30);
    shapeLabel.setFont(plainFont(22.0f));

    hardKnob.setBounds(10, 285, 150, 70);
    setSideKnobProperties(hardKnob);
    hardLabel.setBounds(10, 293, 80, 30);
    hardLabel.setFont(plainFont(22.0f));

    zeroGuardToggle.setBounds(180, 0, 95, 25);
    gainCompensationToggle.setBounds(290, 0, 145, 25);
    showOutputToggle.setBounds(450, 0, 105, 25);

    // The captions are attached to the left of their fields: the framework places them.
    trimField.setBounds(615, 0, 55, 25);
    trimField.getProperties().set(props::fontSize, 16.0);
    trimLabel.setFont(plainFont(16.0f));
    outField.setBounds(710, 0, 55, 25);
    outField.getProperties().set(props::fontSize, 16.0);
    outLabel.setFont(plainFont(16.0f));

    plot.setBounds(200, 60, 200, 125);
    meter.setBounds(450, 25, 450, 450);
    presetChooser.setBounds(25, 395, 200, 30);
}

void OndrelAudioProcessorEditor::updatePresetMenu()
{
    auto& apvts = audioProcessor.apvts;
    const float size = currentValue(apvts, id::size);
    const float shape = currentValue(apvts, id::shape);
    const float crop = currentValue(apvts, id::crop);

    for (size_t i = 0; i < presets.size(); ++i)
    {
        if (matches(presets[i], size, shape, crop))
        {
            presetChooser.setSelectedId(static_cast<int>(i) + 1, juce::dontSendNotification);
            return;
        }
    }
    presetChooser.setSelectedId(0, juce::dontSendNotification);
}
