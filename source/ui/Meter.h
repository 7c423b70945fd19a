#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

class OndrelAudioProcessor;

// Scrolling level history (input, or output while showOutput is true) on a -12..+12 dB scale,
// with the clipping curve's knee, half-slope and ceiling levels marked.
class Meter final : public juce::AnimatedAppComponent
{
public:
    explicit Meter(OndrelAudioProcessor& processor);
    ~Meter() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void update() override;

    // The show-output value; the editor's Show Output toggle refers to it.
    juce::Value showOutput { juce::var(false) };

private:
    OndrelAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Meter)
};
