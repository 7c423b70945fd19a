#include "Plot.h"

Plot::Plot(juce::AudioProcessorValueTreeState& state) : apvts(state) {}

Plot::~Plot() = default;

void Plot::paint(juce::Graphics& g)
{
    g.setColour(juce::Colour(0xff162233));
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 10.0f);
}

void Plot::resized() {}

void Plot::timerCallback() {}
