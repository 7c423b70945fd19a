#pragma once

#include "Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// The object a host instantiates once per plug-in instance: host contract, parameters, the
// processing chain, the level feed for the editor, and saved state.
class OndrelAudioProcessor final : public juce::AudioProcessor
{
public:
    OndrelAudioProcessor();
    ~OndrelAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    static constexpr int latencySamples = 5;

    juce::AudioProcessorValueTreeState apvts;

private:
    float smoothedGain;
    float gainSmoothing = 0.0f;

    std::atomic<float>* gainValue;
    std::atomic<float>* shapeValue;
    std::atomic<float>* sizeValue;
    std::atomic<float>* cropValue;
    std::atomic<float>* gainCompensationValue;
    std::atomic<float>* trimValue;
    std::atomic<float>* digitalClipValue;
    std::atomic<float>* outValue;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(OndrelAudioProcessor)
};
