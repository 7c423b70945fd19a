#pragma once

#include "PluginProcessor.h"
#include "ui/Meter.h"
#include "ui/Plot.h"
#include "ui/RepaintCache.h"
#include "ui/Sliders.h"
#include "ui/VerticalShading.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>

// The plug-in window, a fixed 900 x 475: a black header bar with the logos, the three switches
// and the Trim and Out fields; on the left the Soft, Shape and Hard knobs, the curve plot, the
// Gain knob and the preset chooser; the level meter on the right half.
//
// Every control is bound to its parameter by an attachment; apart from the Show Output toggle
// (which shares the meter's showOutput value) and the chooser's selection (derived from "size",
// "shape" and "crop") the window keeps no state of its own.
class OndrelAudioProcessorEditor final : public juce::AudioProcessorEditor
{
public:
    explicit OndrelAudioProcessorEditor(OndrelAudioProcessor& processor);

    // Body gradient, header bar, the logos' places and the divider left of the meter.
    void paint(juce::Graphics& g) override;
    // Fixed places, caption fonts and the sliders' look properties; the editor's size is ignored.
    void resized() override;

    // Selects the first factory preset that the current "size", "shape" and "crop" match, or
    // nothing ("Select Preset"), without notifying the chooser's change handler.
    void updatePresetMenu();

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    // The window's parts, open to tests and tools. Each attachment is declared right after its
    // control so that it is destroyed first.
    OndrelAudioProcessor& audioProcessor;

    ShadowSlider gainKnob;
    juce::Label gainLabel;
    std::unique_ptr<SliderAttachment> gainAttachment;

    ShadowSlider shapeKnob;
    juce::Label shapeLabel;
    std::unique_ptr<SliderAttachment> shapeAttachment;

    ShadowSlider hardKnob;
    juce::Label hardLabel;
    std::unique_ptr<SliderAttachment> hardAttachment;

    ShadowSlider softKnob;
    juce::Label softLabel;
    std::unique_ptr<SliderAttachment> softAttachment;

    TextSlider trimField;
    juce::Label trimLabel;
    std::unique_ptr<SliderAttachment> trimAttachment;

    TextSlider outField;
    juce::Label outLabel;
    std::unique_ptr<SliderAttachment> outAttachment;

    juce::ToggleButton gainCompensationToggle;
    std::unique_ptr<ButtonAttachment> gainCompensationAttachment;

    juce::ToggleButton zeroGuardToggle;
    std::unique_ptr<ButtonAttachment> zeroGuardAttachment;

    juce::ComboBox presetChooser;
    juce::ToggleButton showOutputToggle;
    juce::TooltipWindow tooltipWindow;

    Plot plot;
    Meter meter;

    juce::DrawableButton logoButton;
    juce::DrawableButton productLogoButton;
    std::unique_ptr<juce::Drawable> logoDrawable;
    std::unique_ptr<juce::Drawable> productLogoDrawable;

private:
    // The background, the header bar and the divider: what paint() draws, kept as an image.
    void paintBackdrop(juce::Graphics& g);

    // The window's background gradient, drawn as bands (see VerticalShading).
    ondrel::ui::VerticalShading shading;
    ondrel::ui::OpaqueBackdrop backdrop;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(OndrelAudioProcessorEditor)
};
