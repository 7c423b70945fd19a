#include "PluginProcessor.h"

#include "ChainStages.h"
#include "ClipCurve.h"
#include "FlushDenormals.h"
#include "PluginEditor.h"
#include "StateBlob.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>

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

// A parameter's raw value for the block, as params::legalValue has it: a host can store
// anything there, and a NaN or a value out of range must never reach the smoothing or the
// filters. The definition is found at compile time.
template <std::size_t index>
float loadLegal(const std::atomic<float>* value) noexcept
{
    static_assert(index < ondrel::params::definitions.size(), "no such parameter");
    return ondrel::params::legalValue(ondrel::params::definitions[index], value->load(std::memory_order_relaxed));
}

// The per-sample stages at rest take runs of samples, and the level feed counts them: for each
// run, stage(start, length) processes it, then its samples are counted. A run reaches at most
// up to and including the sample that ends the current chunk (count reaching samplesPerChunk),
// or to the end of the block; where canEndChunk() says a chunk end would change nothing (no
// room left for another peak), it reaches to the end of the block. Invariant: of a run's
// samples only the last can end a chunk, so adding length - 1 to the count and then counting
// the last sample the usual way (countLast) gives what counting each in turn gives.
template <typename CanEndChunk, typename Stage, typename CountLast>
void inRunsToChunkEnds(int n, int samplesPerChunk, int& count, CanEndChunk&& canEndChunk, Stage&& stage, CountLast&& countLast)
{
    for (int i = 0; i < n;)
    {
        const int run = canEndChunk() ? std::min(n - i, std::max(1, samplesPerChunk - count)) : n - i;
        stage(i, run);
        count += run - 1;
        countLast();
        i += run;
    }
}

// history = the last history.size() samples of (history followed by x[0, n)), oldest first.
// Element by element (sample j of that sequence for each place), which for a few samples is
// cheaper than the overlapping copies it stands for.
template <size_t size>
void keepLastSamples(std::array<float, size>& history, const float* x, int n) noexcept
{
    const auto count = static_cast<size_t>(std::max(n, 0));
    std::array<float, size> kept;
    for (size_t i = 0; i < size; ++i)
    {
        const size_t j = i + count;
        kept[i] = j < size ? history[j] : x[j - size];
    }
    history = kept;
}

// Gain factor of a level in decibels, in single precision, through the same 10^x as the curve.
float decibelsToGain(float decibels) noexcept
{
    return ondrel::dsp::powerOfTen(decibels / 20.0f);
}

// One step of the input gain's glide, a one-pole towards the target: the chain's only form
// of it, so that every place that steps the gain lands on the same values.
inline float glideStep(float g, float target, float smoothing) noexcept
{
    return g + (target - g) * smoothing;
}

// The gain the glide from g towards target comes to rest at: the first value that one more step
// leaves unchanged. The steps stop short of the target once (target - g) x smoothing is below
// half a unit in the last place of g, up to about 1 / (2 smoothing) such units away (2.6e-5 of
// the gain at 44.1 kHz); between any two gains in range that takes at most about 17 time
// constants of steps (7500 at 44.1 kHz). It is where the gain stands after the glide has ended, so starting
// there sounds exactly like an instance that has glided there on silence. The steps are capped
// at 2^20 (more than any rate up to 384 kHz needs) so the loop is bounded whatever it is given.
float restingGain(float g, float target, float smoothing) noexcept
{
    for (int step = 0; step < (1 << 20); ++step)
    {
        const float next = glideStep(g, target, smoothing);
        if (next == g || ! std::isfinite(next))
            break;
        g = next;
    }
    return g;
}

std::uint32_t bitsOf(float v) noexcept
{
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}
} // namespace

float OndrelAudioProcessor::DerivedGain::of(float decibels) noexcept
{
    if (const auto bits = bitsOf(decibels); bits != key)
    {
        factor = decibelsToGain(decibels);
        key = bits;
    }
    return factor;
}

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
    chunkInputPeaks.reserve(minimumChunkPeakCapacity);
    setLatencySamples(latencySamples);
}

OndrelAudioProcessor::~OndrelAudioProcessor() = default;

const juce::String OndrelAudioProcessor::getName() const { return "Ondrel"; }

// Per-block values derived from the parameters.
struct OndrelAudioProcessor::BlockSettings
{
    const ClipCurve& curve;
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

    // The bypass: silence as the input before the first block, which settles the fade.
    wetScratch.assign(oversamplers.size() * static_cast<size_t>(preparedBlockSize), 0.0f);
    for (auto& history : dryHistory)
        history.fill(0.0f);
    fadeSamples = std::max(1, static_cast<int>(std::lround(sampleRate * bypassFadeSeconds)));
    fadePosition = 0;
    startedSincePrepare = false;
}

void OndrelAudioProcessor::releaseResources() {}

void OndrelAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process(buffer, false);
}

void OndrelAudioProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process(buffer, true);
}

void OndrelAudioProcessor::process(juce::AudioBuffer<float>& buffer, bool bypassed)
{
    // Flushing on for the oversampler (Oversampling.h), a write of the control register only
    // where the host has not turned it on already.
    using FlushDenormals = std::conditional_t<ondrel::dsp::ScopedFlushDenormals::controllable, ondrel::dsp::ScopedFlushDenormals, juce::ScopedNoDenormals>;
    const FlushDenormals flushDenormals;

    const int numSamples = buffer.getNumSamples();
    for (int ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear(ch, 0, numSamples);

    if (preparedBlockSize == 0)
        return; // not prepared: a host must call prepareToPlay first

    namespace id = ondrel::params;
    const float size = loadLegal<id::indexOf(id::size)>(sizeValue), shape = loadLegal<id::indexOf(id::shape)>(shapeValue),
                crop = loadLegal<id::indexOf(id::crop)>(cropValue);
    if (bitsOf(size) != curveKey[0] || bitsOf(shape) != curveKey[1] || bitsOf(crop) != curveKey[2])
    {
        clipCurve = ClipCurve(size, shape, crop);
        curveKey = { bitsOf(size), bitsOf(shape), bitsOf(crop) };
    }
    const BlockSettings settings {
        clipCurve,
        inputGain.of(loadLegal<id::indexOf(id::gain)>(gainValue)),
        trimGain.of(loadLegal<id::indexOf(id::trim)>(trimValue)),
        outGain.of(loadLegal<id::indexOf(id::out)>(outValue)),
        id::isOn(loadLegal<id::indexOf(id::gainCompensation)>(gainCompensationValue)),
        id::isOn(loadLegal<id::indexOf(id::digitalClip)>(digitalClipValue)),
        std::min(getTotalNumInputChannels(), buffer.getNumChannels()),
    };

    // The first block after prepareToPlay with samples in it starts settled in the state the
    // host asks for: nothing has been heard yet that a fade or a glide would have to lead away
    // from (an empty block, as a host sends to pass on parameter changes, is heard by no one).
    // So the bypass starts at the host's choice, and the input gain where its glide towards
    // "gain" comes to rest; every later change of either glides.
    if (! startedSincePrepare && numSamples > 0)
    {
        fadePosition = bypassed ? fadeSamples : 0;
        smoothedGain = restingGain(smoothedGain, settings.targetGain, gainSmoothing);
        startedSincePrepare = true;
    }

    // Two oversamplers: a buffer never carries more than two channels with the layouts we accept.
    const int numChannels = std::min(buffer.getNumChannels(), static_cast<int>(oversamplers.size()));
    float* const* channels = buffer.getArrayOfWritePointers();

    // Blocks longer than prepared are processed in pieces; every stage (the bypass's delay and
    // fade too) runs strictly forward in time, so the result equals one long block.
    for (int start = 0; start < numSamples; start += preparedBlockSize)
    {
        std::array<float*, 2> piece {};
        for (int ch = 0; ch < numChannels; ++ch)
            piece[static_cast<size_t>(ch)] = channels[ch] + start;
        processPiece(piece.data(), numChannels, std::min(preparedBlockSize, numSamples - start), settings, bypassed);
    }
}

void OndrelAudioProcessor::processPiece(float* const* channels, int numChannels, int n, const BlockSettings& settings, bool bypassed)
{
    if (! bypassed && fadePosition == 0)
    {
        // Processing only, the usual case: the chain in place, and the input's last samples
        // kept for the delayed dry signal a bypass would start with.
        rememberInput(channels, numChannels, n);
        processSubBlock(channels, numChannels, n, settings, true);
        return;
    }

    // Bypassed or fading: the chain runs on a copy of the input, so that its filters and the
    // gain smoothing follow the signal, while the buffer becomes the delayed input.
    std::array<float*, 2> wet {};
    for (int ch = 0; ch < numChannels; ++ch)
    {
        wet[static_cast<size_t>(ch)] = wetScratch.data() + static_cast<size_t>(ch) * static_cast<size_t>(preparedBlockSize);
        std::copy(channels[ch], channels[ch] + n, wet[static_cast<size_t>(ch)]);
    }
    const bool fullyBypassed = bypassed && fadePosition == fadeSamples;
    // A bypassed plug-in shows what a stopped host shows: no level pairs.
    processSubBlock(wet.data(), numChannels, n, settings, ! fullyBypassed);
    delayInPlace(channels, numChannels, n);
    if (fullyBypassed)
        return;

    // The fade: one step per sample towards the host's choice, the weights summing to one; at
    // either end the output is exactly that end's signal (the chain's output at 0, the delayed
    // input at fadeSamples).
    const int step = bypassed ? 1 : -1;
    const auto steps = static_cast<float>(fadeSamples);
    for (int i = 0; i < n; ++i)
    {
        fadePosition = std::clamp(fadePosition + step, 0, fadeSamples);
        const float dry = static_cast<float>(fadePosition) / steps;
        for (int ch = 0; ch < numChannels; ++ch)
        {
            float& y = channels[ch][i];
            const float processed = wet[static_cast<size_t>(ch)][i];
            if (fadePosition == 0)
                y = processed;
            else if (fadePosition < fadeSamples)
                y = (1.0f - dry) * processed + dry * y;
        }
    }
}

void OndrelAudioProcessor::rememberInput(const float* const* channels, int numChannels, int n) noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
        keepLastSamples(dryHistory[static_cast<size_t>(ch)], channels[ch], n);
}

// x[i] becomes the input latencySamples earlier: the kept history for the first samples, then
// x[i - latencySamples]; a sample that is not finite becomes 0. (The chain's input stage zeroes
// those too, and also finite ones beyond inputLimit, which only its filters cannot take: the dry
// signal passes them on.)
void OndrelAudioProcessor::delayInPlace(float* const* channels, int numChannels, int n) noexcept
{
    constexpr int delay = latencySamples;
    const auto finiteOrZero = [](float v) { return std::isfinite(v) ? v : 0.0f; };
    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto& history = dryHistory[static_cast<size_t>(ch)];
        const auto earlier = history;
        float* x = channels[ch];
        keepLastSamples(history, x, n);
        for (int i = n - 1; i >= delay; --i)
            x[i] = finiteOrZero(x[i - delay]);
        for (int i = std::min(n, delay) - 1; i >= 0; --i)
            x[i] = finiteOrZero(earlier[static_cast<size_t>(i)]);
    }
}

void OndrelAudioProcessor::processSubBlock(float* const* channels, int numChannels, int n, const BlockSettings& settings, bool feedLevels)
{
    const float target = settings.targetGain;
    const float smoothing = gainSmoothing;
    const int inputChannels = std::min(settings.inputChannels, numChannels);

    // The smoothing is at rest when one more step leaves the gain where it is: every step of
    // this block then gives that same gain, and the per-sample stages can take whole runs of
    // samples at a time. (That is the usual case; a change of "gain" glides for a fraction of
    // a second, and those blocks take the samples one at a time.)
    const float g0 = smoothedGain;
    const bool steady = glideStep(g0, target, smoothing) == g0;

    // 1. Smoothed input gain, input meter.
    float g = g0;
    if (steady)
    {
        const auto inputCanEnd = [this] { return chunkInputPeaks.size() < chunkInputPeaks.capacity(); };
        inRunsToChunkEnds(n, samplesPerChunk, inputSampleCount, inputCanEnd,
                          [&](int start, int run)
                          {
                              for (int ch = 0; ch < inputChannels; ++ch)
                                  inputPeak = ondrel::dsp::gainWithPeak(channels[ch] + start, run, g0, inputPeak);
                          },
                          [this] { countInputSample(); });
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            g = glideStep(g, target, smoothing);
            for (int ch = 0; ch < inputChannels; ++ch)
            {
                const float v = ondrel::dsp::inputSample(channels[ch][i], g);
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
        const bool finite = numChannels == 2
                                ? ondrel::dsp::Oversampling<float>::processStereo(oversamplers[0], oversamplers[1], channels[0], channels[1], n, curve)
                                : oversamplers[0].process(channels[0], n, curve);

        // Nothing the input stage passes on can make the recursive filters non-finite (see
        // ondrel::dsp::inputLimit); should they ever be, they would stay so for ever, so they
        // start afresh and the channel recovers. (The routines above report it from the
        // memories in registers; only then is each channel looked at on its own.)
        if (! finite)
        {
            for (int ch = 0; ch < numChannels; ++ch)
            {
                auto& oversampler = oversamplers[static_cast<size_t>(ch)];
                if (! oversampler.memoriesAreFinite())
                    oversampler.clearMemories();
            }
        }
    }

    // 3. Trim, Zero Guard, output meter, compensation, output gain: the one form of
    // ondrel::dsp::finishSample, for runs at one gain or sample by sample while it glides.
    ondrel::dsp::OutputGains gains { settings.trimGain, settings.trimGain * g0, settings.outGain, zeroGuardLimit,
                                     settings.zeroGuard, settings.compensate };
    size_t chunkReadPosition = 0;
    g = g0;
    if (steady)
    {
        inRunsToChunkEnds(n, samplesPerChunk, outputSampleCount, [] { return true; },
                          [&](int start, int run)
                          {
                              for (int ch = 0; ch < numChannels; ++ch)
                                  outputPeak = ondrel::dsp::finishWithPeak(channels[ch] + start, run, gains, outputPeak);
                          },
                          [&] { countOutputSample(chunkReadPosition, feedLevels); });
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            g = glideStep(g, target, smoothing);
            gains.h = settings.trimGain * g;
            for (int ch = 0; ch < numChannels; ++ch)
                channels[ch][i] = ondrel::dsp::finishSample(channels[ch][i], gains, outputPeak);
            countOutputSample(chunkReadPosition, feedLevels);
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

void OndrelAudioProcessor::countOutputSample(size_t& chunkReadPosition, bool send) noexcept
{
    if (++outputSampleCount < samplesPerChunk)
        return;

    float in = 0.0f;
    if (chunkReadPosition < chunkInputPeaks.size())
        in = chunkInputPeaks[chunkReadPosition++];
    if (send)
        pushLevelPair({ in, outputPeak });
    outputPeak = 0.0f;
    outputSampleCount = 0;
}

void OndrelAudioProcessor::pushLevelPair(LevelPair pair)
{
    levelRing.push(pair);
}

bool OndrelAudioProcessor::popLevelPair(LevelPair& out)
{
    return levelRing.pop(out);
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
