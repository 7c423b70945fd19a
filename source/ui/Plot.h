#pragma once

#include "DropShadow.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

// The clipping curve for the current Soft, Shape and Hard values, in a small rounded panel:
// input dB across (-12..+12), output dB up (-12..+3). The three parameters are polled every
// 16 ms and the plot repaints only when one of them has changed, so automation shows without
// any control being touched and an unchanged curve costs nothing.
class Plot final : public juce::Component, private juce::Timer
{
public:
    explicit Plot(juce::AudioProcessorValueTreeState& apvts);
    ~Plot() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // The curve of one setting (size in dB, shape, crop as a fraction 0..1) in the unit square,
    // x = (input dB + 12) / 24 to the right and y = 1 - (output dB + 12) / 15 down: a start at
    // (0, 1), then 129 points at inputs from -12 to +12 dB in steps of 3/16 dB.
    static juce::Path curvePath(float sizeDb, float shape, float cropFraction);

    static constexpr int pollIntervalMs = 16;

    // The poll's running interval in ms (0 while it is stopped).
    int getPollInterval() const noexcept { return getTimerInterval(); }

    // The glow under the curve; it keeps its blur while the curve and the scale stay the same.
    const melatonin::DropShadow& getCurveShadow() const noexcept { return curveShadow; }

private:
    void timerCallback() override;

    juce::AudioProcessorValueTreeState& apvts;
    float cachedCropFraction;
    float cachedSize;
    float cachedShape;
    melatonin::DropShadow curveShadow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Plot)
};
