#pragma once

#include "Oversampling.h"
#include "Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <vector>

// One chunk's peak magnitudes, linear (1.0 = full scale): the input after the input gain and
// before the curve, the output after trim and Zero Guard, before compensation and output gain.
struct LevelPair
{
    float input = 0.0f;
    float output = 0.0f;
};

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

    // Level feed, consumer side (message thread): takes the oldest pair, if any.
    bool popLevelPair(LevelPair& out);

    // Level feed, producer side: audio thread only (called at every chunk end). Public so the
    // ring's overflow policy can be exercised directly.
    void pushLevelPair(LevelPair pair);

    // Seconds of audio one level pair stands for; stored by prepareToPlay, read by the meter.
    double getChunkSeconds() const noexcept { return chunkSeconds.load(); }

    int getSamplesPerChunk() const noexcept { return samplesPerChunk; }

    juce::AudioProcessorValueTreeState apvts;

private:
    struct BlockSettings;
    void processSubBlock(float* const* channels, int numChannels, int numSamples, const BlockSettings& settings);
    void countInputSample() noexcept;
    void countOutputSample(size_t& chunkReadPosition) noexcept;

    std::vector<float> chunkInputPeaks;
    const int levelFifoSize = 128;
    std::atomic<int> levelFifoRead { 0 };
    std::atomic<int> levelFifoWrite { 0 };
    std::vector<LevelPair> levelFifo;
    int samplesPerChunk = 512;
    float inputPeak = 0.0f;
    int inputSampleCount = 0;
    float outputPeak = 0.0f;
    int outputSampleCount = 0;
    std::atomic<double> chunkSeconds { 512.0 / 44100.0 };

    std::array<ondrel::dsp::Oversampling<float>, 2> oversamplers;
    float smoothedGain;
    float gainSmoothing = 0.0f;
    int preparedBlockSize = 0;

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
