#include "PluginProcessor.h"

#include "ChainStages.h"
#include "ClipCurve.h"
#include "PluginEditor.h"
#include "StateBlob.h"

#include <algorithm>
#include <atomic>
#include <cmath>

using ondrel::dsp::ClipCurve;

namespace
{
// Chunks are 512 samples at 44.1 kHz, about 11.6 ms at any rate.
constexpr double chunksPerSecond = 44100.0 / 512.0;

// Input peaks the level feed can hold for one block before any allocation would be needed.
constexpr size_t minimumChunkPeakCapacity = 32;

// Zero Guard's bound: the single-precision 0.99999 (0.9999899864196777), just below full scale.
constexpr float zeroGuardLimit = 0.99999f;

// Magnitude peak update that keeps the old peak for a magnitude that is not a number.
inline void raisePeak(float& peak, float magnitude) noexcept
{
    if (magnitude > peak)
        peak = magnitude;
}

// A parameter value that is not a finite number (a host can send anything) counts as the
// parameter's default for the block, so it can never poison the smoothing or the filters.
float loadFinite(const std::atomic<float>* value, const char* id) noexcept
{
    const float v = value->load(std::memory_order_relaxed);
    if (std::isfinite(v))
        return v;
    const auto* definition = ondrel::params::find(id);
    return definition != nullptr ? definition->defaultValue : 0.0f;
}

// Level ring slots are written by the audio thread and read by the meter. When the ring is full
// the audio thread drops the oldest pair and may then write the very slot the meter is reading
// (by design: one pair may be shown twice or skipped), so both sides access the two floats
// atomically. Relaxed is enough: the index stores and loads around them order everything else.
inline void storeSlot(LevelPair& slot, LevelPair pair) noexcept
{
    std::atomic_ref<float>(slot.input).store(pair.input, std::memory_order_relaxed);
    std::atomic_ref<float>(slot.output).store(pair.output, std::memory_order_relaxed);
}

inline LevelPair loadSlot(LevelPair& slot) noexcept
{
    return { std::atomic_ref<float>(slot.input).load(std::memory_order_relaxed),
             std::atomic_ref<float>(slot.output).load(std::memory_order_relaxed) };
}

// Gain factor of a level in decibels, in single precision, through the same 10^x as the curve.
float decibelsToGain(float decibels) noexcept
{
    return ondrel::dsp::powerOfTen(decibels / 20.0f);
}
} // namespace

OndrelAudioProcessor::OndrelAudioProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      apvts(*this, nullptr, "PARAMS", ondrel::params::createParameterLayout()),
      smoothedGain(decibelsToGain(apvts.getRawParameterValue(ondrel::params::gain)->load())),
      gainValue(apvts.getRawParameterValue(ondrel::params::gain)),
      shapeValue(apvts.getRawParameterValue(ondrel::params::shape)),
      sizeValue(apvts.getRawParameterValue(ondrel::params::size)),
      cropValue(apvts.getRawParameterValue(ondrel::params::crop)),
      gainCompensationValue(apvts.getRawParameterValue(ondrel::params::gainCompensation)),
      trimValue(apvts.getRawParameterValue(ondrel::params::trim)),
      digitalClipValue(apvts.getRawParameterValue(ondrel::params::digitalClip)),
      outValue(apvts.getRawParameterValue(ondrel::params::out))
{
    levelFifo.resize(static_cast<size_t>(levelFifoSize));
    chunkInputPeaks.reserve(minimumChunkPeakCapacity);
    setLatencySamples(latencySamples);
}

OndrelAudioProcessor::~OndrelAudioProcessor() = default;

const juce::String OndrelAudioProcessor::getName() const { return "Ondrel"; }

// Per-block values derived once from the parameters.
struct OndrelAudioProcessor::BlockSettings
{
    ClipCurve curve;
    float targetGain;
    float trimGain;
    float outGain;
    bool compensate;
    bool zeroGuard;
    int inputChannels;
};

void OndrelAudioProcessor::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    preparedBlockSize = std::max(maximumExpectedSamplesPerBlock, 1);
    for (auto& oversampler : oversamplers)
        oversampler.reset(preparedBlockSize);

    samplesPerChunk = std::max(1, static_cast<int>(std::lround(sampleRate / chunksPerSecond)));
    inputPeak = 0.0f;
    inputSampleCount = 0;
    outputPeak = 0.0f;
    outputSampleCount = 0;
    chunkSeconds.store(static_cast<double>(samplesPerChunk) / sampleRate);
    gainSmoothing = static_cast<float>(1.0 - std::exp(-1.0 / (sampleRate * static_cast<double>(0.01f))));

    // Room for the input peak of every chunk that can end within one (sub-)block, so no pair
    // is ever left without its own input peak and the audio thread never allocates.
    const auto chunkEndsPerBlock = static_cast<size_t>(preparedBlockSize / samplesPerChunk) + 2;
    chunkInputPeaks.clear();
    chunkInputPeaks.reserve(std::max(minimumChunkPeakCapacity, chunkEndsPerBlock));
}

void OndrelAudioProcessor::releaseResources() {}

void OndrelAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    for (int ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear(ch, 0, numSamples);

    if (preparedBlockSize == 0)
        return; // not prepared: a host must call prepareToPlay first

    namespace id = ondrel::params;
    const BlockSettings settings {
        ClipCurve(loadFinite(sizeValue, id::size), loadFinite(shapeValue, id::shape), loadFinite(cropValue, id::crop)),
        decibelsToGain(loadFinite(gainValue, id::gain)),
        decibelsToGain(loadFinite(trimValue, id::trim)),
        decibelsToGain(loadFinite(outValue, id::out)),
        id::isOn(loadFinite(gainCompensationValue, id::gainCompensation)),
        id::isOn(loadFinite(digitalClipValue, id::digitalClip)),
        std::min(getTotalNumInputChannels(), buffer.getNumChannels()),
    };

    // Two oversamplers: a buffer never carries more than two channels with the layouts we accept.
    const int numChannels = std::min(buffer.getNumChannels(), static_cast<int>(oversamplers.size()));
    float* const* channels = buffer.getArrayOfWritePointers();

    // Blocks longer than prepared are processed in pieces; every stage runs strictly forward in
    // time, so the result equals one long block.
    for (int start = 0; start < numSamples; start += preparedBlockSize)
    {
        std::array<float*, 2> piece {};
        for (int ch = 0; ch < numChannels; ++ch)
            piece[static_cast<size_t>(ch)] = channels[ch] + start;
        processSubBlock(piece.data(), numChannels, std::min(preparedBlockSize, numSamples - start), settings);
    }
}

void OndrelAudioProcessor::processSubBlock(float* const* channels, int numChannels, int n, const BlockSettings& settings)
{
    const float target = settings.targetGain;
    const float smoothing = gainSmoothing;
    const int inputChannels = std::min(settings.inputChannels, numChannels);

    // The smoothing is at rest when one more step leaves the gain where it is: every step of
    // this block then gives that same gain, and the per-sample stages can take whole runs of
    // samples at a time. (That is the usual case; a change of "gain" glides for a fraction of
    // a second, and those blocks take the samples one at a time.)
    const float g0 = smoothedGain;
    const bool steady = g0 + (target - g0) * smoothing == g0;

    // For runs of samples, the level feed's chunk accounting: a run reaches up to and including
    // the sample that ends the current chunk (or to the end of the block), so of its samples
    // only the last can end a chunk, and counting the others first and then the last one in the
    // usual way gives what counting each in turn gives. When the feed has no room left for
    // another input peak in this block, no input chunk can end in it.
    const auto inputRunLength = [this](int remaining)
    {
        if (chunkInputPeaks.size() >= chunkInputPeaks.capacity())
            return remaining;
        return std::min(remaining, std::max(1, samplesPerChunk - inputSampleCount));
    };
    const auto outputRunLength = [this](int remaining)
    {
        return std::min(remaining, std::max(1, samplesPerChunk - outputSampleCount));
    };

    // 1. Smoothed input gain, input meter.
    float g = g0;
    if (steady)
    {
        for (int i = 0; i < n;)
        {
            const int run = inputRunLength(n - i);
            for (int ch = 0; ch < inputChannels; ++ch)
                inputPeak = ondrel::dsp::gainWithPeak(channels[ch] + i, run, g0, inputPeak);
            inputSampleCount += run - 1;
            countInputSample();
            i += run;
        }
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            g = g + (target - g) * smoothing;
            for (int ch = 0; ch < inputChannels; ++ch)
            {
                const float v = g * channels[ch][i];
                raisePeak(inputPeak, std::abs(v));
                channels[ch][i] = v;
            }
            countInputSample();
        }
    }

    // 2. The curve at eight times the rate: both channels through one routine, which keeps
    // their filters apart but runs them side by side.
    if (numChannels > 0)
    {
        const auto curve = [&settings](float* data, int count) { settings.curve.applyInPlace(data, count); };
        if (numChannels == 2)
            ondrel::dsp::Oversampling<float>::processStereo(oversamplers[0], oversamplers[1], channels[0], channels[1], n, curve);
        else
            oversamplers[0].process(channels[0], n, curve);

        // A non-finite sample leaves the recursive filters non-finite for ever; start them
        // afresh so the channel recovers with the next finite input.
        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto& oversampler = oversamplers[static_cast<size_t>(ch)];
            if (! oversampler.memoriesAreFinite())
                oversampler.clearMemories();
        }
    }

    // 3. Trim, Zero Guard, output meter, compensation, output gain.
    const float trimGain = settings.trimGain;
    const float outGain = settings.outGain;
    size_t chunkReadPosition = 0;
    if (steady)
    {
        const ondrel::dsp::OutputGains gains { trimGain, trimGain * g0, outGain, zeroGuardLimit, settings.zeroGuard, settings.compensate };
        for (int i = 0; i < n;)
        {
            const int run = outputRunLength(n - i);
            for (int ch = 0; ch < numChannels; ++ch)
                outputPeak = ondrel::dsp::finishWithPeak(channels[ch] + i, run, gains, outputPeak);
            outputSampleCount += run - 1;
            countOutputSample(chunkReadPosition);
            i += run;
        }
        g = g0;
    }
    else
    {
        g = g0;
        for (int i = 0; i < n; ++i)
        {
            g = g + (target - g) * smoothing;
            const float h = trimGain * g;
            for (int ch = 0; ch < numChannels; ++ch)
            {
                const float t = trimGain * channels[ch][i];
                if (settings.zeroGuard)
                {
                    const float z = t < -zeroGuardLimit ? -zeroGuardLimit : (t > zeroGuardLimit ? zeroGuardLimit : t);
                    raisePeak(outputPeak, std::abs(z));
                    channels[ch][i] = (settings.compensate ? z / h : z) * outGain;
                }
                else
                {
                    raisePeak(outputPeak, std::abs(t));
                    channels[ch][i] = settings.compensate ? (t / h) * outGain : outGain * t;
                }
            }
            countOutputSample(chunkReadPosition);
        }
    }

    chunkInputPeaks.clear();
    if (n > 0)
        smoothedGain = std::isfinite(g) ? g : target;
}

void OndrelAudioProcessor::countInputSample() noexcept
{
    if (++inputSampleCount >= samplesPerChunk && chunkInputPeaks.size() < chunkInputPeaks.capacity())
    {
        chunkInputPeaks.push_back(inputPeak);
        inputPeak = 0.0f;
        inputSampleCount = 0;
    }
}

void OndrelAudioProcessor::countOutputSample(size_t& chunkReadPosition) noexcept
{
    if (++outputSampleCount < samplesPerChunk)
        return;

    float in = 0.0f;
    if (chunkReadPosition < chunkInputPeaks.size())
        in = chunkInputPeaks[chunkReadPosition++];
    pushLevelPair({ in, outputPeak });
    outputPeak = 0.0f;
    outputSampleCount = 0;
}

void OndrelAudioProcessor::pushLevelPair(LevelPair pair)
{
    const int size = levelFifoSize;
    const int r = levelFifoRead.load();
    const int w = levelFifoWrite.load();
    int free = r - w;
    if (free <= 0)
        free += size;

    int slot = w;
    if (free < 2 || w == size)
    {
        // Full: drop the oldest pair so the reader always finds the most recent ones.
        const int oldest = levelFifoRead.load();
        levelFifoRead.store(oldest + 1 < size ? oldest + 1 : 0);

        const int r2 = levelFifoRead.load();
        const int w2 = levelFifoWrite.load();
        int free2 = r2 - w2;
        if (free2 <= 0)
            free2 += size;
        slot = free2 < 2 ? 0 : w2;
    }

    storeSlot(levelFifo[static_cast<size_t>(slot)], pair);
    const int written = levelFifoWrite.load();
    levelFifoWrite.store(written + 1 < size ? written + 1 : 0);
}

bool OndrelAudioProcessor::popLevelPair(LevelPair& out)
{
    const int size = levelFifoSize;
    const int r = levelFifoRead.load();
    const int w = levelFifoWrite.load();
    int available = w - r;
    if (available < 0)
        available += size;
    if (available <= 0 || r >= size)
        return false;

    out = loadSlot(levelFifo[static_cast<size_t>(r)]);
    const int again = levelFifoRead.load();
    levelFifoRead.store(again + 1 < size ? again + 1 : 0);
    return true;
}

double OndrelAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool OndrelAudioProcessor::acceptsMidi() const { return false; }
bool OndrelAudioProcessor::producesMidi() const { return false; }
bool OndrelAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* OndrelAudioProcessor::createEditor()
{
    return new OndrelAudioProcessorEditor(*this);
}

bool OndrelAudioProcessor::hasEditor() const { return true; }

int OndrelAudioProcessor::getNumPrograms() { return 1; }
int OndrelAudioProcessor::getCurrentProgram() { return 0; }
void OndrelAudioProcessor::setCurrentProgram(int) {}
const juce::String OndrelAudioProcessor::getProgramName(int) { return {}; }
void OndrelAudioProcessor::changeProgramName(int, const juce::String&) {}

void OndrelAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    destData.reset();
    if (auto xml = apvts.copyState().createXml())
        copyXmlToBinary(*xml, destData);
}

// A blob that is not acceptable changes nothing (StateBlob.h has the rules).
void OndrelAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    auto state = ondrel::state::readTree(data, sizeInBytes);
    if (state.isValid() && ondrel::state::prepareForLoad(state, apvts))
        apvts.replaceState(state);
}

bool OndrelAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainInputChannelSet() == out;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new OndrelAudioProcessor();
}
