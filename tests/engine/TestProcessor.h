#pragma once

#include "PluginProcessor.h"
#include "ReferenceChain.h"

#include <memory>
#include <random>
#include <vector>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace ondrel::test
{
// A processor made through the plug-in entry point, exactly as a host makes one.
inline std::unique_ptr<OndrelAudioProcessor> makeProcessor()
{
    auto* processor = dynamic_cast<OndrelAudioProcessor*>(createPluginFilter());
    return std::unique_ptr<OndrelAudioProcessor>(processor);
}

inline juce::RangedAudioParameter& parameter(OndrelAudioProcessor& processor, const char* id)
{
    auto* p = processor.apvts.getParameter(id);
    if (p == nullptr)
        throw std::runtime_error(std::string("no parameter ") + id);
    return *p;
}

// Sets a parameter from a real-unit value through the framework, as a host or the editor would.
inline void setReal(OndrelAudioProcessor& processor, const char* id, float value)
{
    auto& p = parameter(processor, id);
    p.setValueNotifyingHost(p.convertTo0to1(value));
}

// Sets all eight parameters as the settings say, through the framework.
inline void setAll(OndrelAudioProcessor& processor, const ChainSettings& s)
{
    setReal(processor, "gain", s.gainDb);
    setReal(processor, "shape", s.shape);
    setReal(processor, "size", s.sizeDb);
    setReal(processor, "crop", s.cropPercent);
    setReal(processor, "gain_compensation", s.compensate ? 1.0f : 0.0f);
    setReal(processor, "trim", s.trimDb);
    setReal(processor, "digital_clip", s.zeroGuard ? 1.0f : 0.0f);
    setReal(processor, "out", s.outDb);
}

// Switches the instance to mono in and out (1) or stereo in and out (2), as a host would.
inline bool setChannels(OndrelAudioProcessor& processor, int channels)
{
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(set);
    layout.outputBuses.add(set);
    return processor.setBusesLayout(layout);
}

inline float raw(OndrelAudioProcessor& processor, const char* id)
{
    return processor.apvts.getRawParameterValue(id)->load();
}

// Uniform noise in [-amplitude, amplitude], the same for a seed on every run: one vector per channel.
inline std::vector<std::vector<float>> noise(int channels, size_t length, float amplitude, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    std::vector<std::vector<float>> data(static_cast<size_t>(channels), std::vector<float>(length));
    for (auto& c : data)
        for (auto& v : c)
            v = dist(rng);
    return data;
}
} // namespace ondrel::test
