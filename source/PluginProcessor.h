#pragma once

#include "ClipCurve.h"
#include "LatencyBypass.h"
#include "LevelFeed.h"
#include "Oversampling.h"
#include "Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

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
    // The two entries a host calls, block by block: processBlock while the plug-in is active,
    // processBlockBypassed while the host's bypass is on (the VST3 and LV2 wrappers choose
    // between them). Which one is called is the bypass state: switching between them crossfades
    // over bypassFadeSeconds between the chain's output and the input delayed by
    // latencySamples, and the chain keeps running on a copy of the input while bypassed, so it
    // is warm when the host turns the bypass off. Fully bypassed, the output is the input
    // delayed by exactly latencySamples (a non-finite sample as 0), and the level feed sends
    // nothing. Only single precision is supported, so hosts never call the double forms.
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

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

    static constexpr int latencySamples = LatencyBypass::latencySamples;
    // Length of the crossfade at a bypass switch (LatencyBypass.h says why this long).
    static constexpr double bypassFadeSeconds = LatencyBypass::fadeSeconds;

    // Level feed, consumer side (message thread): takes the oldest pair, if any (LevelRing.h
    // has the rules).
    bool popLevelPair(LevelPair& out);

    // Level feed, producer side: audio thread only (called at every chunk end). Public so the
    // ring's overflow policy can be exercised directly.
    void pushLevelPair(LevelPair pair);

    // Seconds of audio one level pair stands for; stored by prepareToPlay, read by the meter.
    double getChunkSeconds() const noexcept { return levelFeed.getChunkSeconds(); }

    int getSamplesPerChunk() const noexcept { return levelFeed.getSamplesPerChunk(); }

    juce::AudioProcessorValueTreeState apvts;

private:
    struct BlockSettings;
    // A host block: cut into pieces of at most the prepared length, each through the bypass,
    // which runs the chain on it.
    void process(juce::AudioBuffer<float>& buffer, bool bypassed);
    // The chain on one piece of n samples, in place: input gain, the curve at eight times the
    // rate, trim, Zero Guard, compensation, output gain, with the level feed counting along;
    // feedLevels false leaves the chunks' level pairs unsent (their peaks and counts go on).
    void runChain(float* const* channels, int numChannels, int n, const BlockSettings& settings, bool feedLevels);

    LevelFeed levelFeed;
    std::array<ondrel::dsp::Oversampling<float>, 2> oversamplers;
    float smoothedGain;
    float gainSmoothing = 0.0f;
    int preparedBlockSize = 0;
    LatencyBypass bypass;
    // Whether a block with samples has been processed since prepareToPlay: the first one
    // starts settled (process says how).
    bool startedSincePrepare = false;

    // What the parameters' values give, kept from block to block (audio thread only): each is
    // derived again only when the values it comes from change, compared bit for bit, so a
    // block computes exactly what deriving it afresh would. The keys start as a NaN, which
    // the finite parameter values of a block never are.
    struct DerivedGain
    {
        std::uint32_t key = 0x7fc00000u;
        float factor = 1.0f;
        float of(float decibels) noexcept;
    };
    DerivedGain inputGain, trimGain, outGain;
    std::array<std::uint32_t, 3> curveKey { 0x7fc00000u, 0x7fc00000u, 0x7fc00000u };
    ondrel::dsp::ClipCurve clipCurve { 0.0f, 0.0f, 0.0f };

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
