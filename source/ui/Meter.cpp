#include "Meter.h"

#include "PluginProcessor.h"

Meter::Meter(OndrelAudioProcessor& p) : processor(p)
{
    setOpaque(true);
}

Meter::~Meter() = default;

void Meter::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff1f2629));
}

void Meter::resized() {}

void Meter::update()
{
    LevelPair pair;
    while (processor.popLevelPair(pair)) {}
}
