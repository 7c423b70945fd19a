#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

// The clipping curve for the current Soft, Shape and Hard values, in a small rounded panel:
// input dB across (-12..+12), output dB up (-12..+3).
class Plot final : public juce::Component, private juce::Timer
{
public:
    explicit Plot(juce::AudioProcessorValueTreeState& apvts);
    ~Plot() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    void timerCallback() override;

    juce::AudioProcessorValueTreeState& apvts;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Plot)
};
