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
// Zero Guard's bound: the single-precision 0.99999 (0.9999899864196777), just below full scale.
constexpr float zeroGuardLimit = 0.99999f;

// A parameter's raw value for the block, as params::legalValue has it: a host can store
// anything there, and a NaN or a value out of range must never reach the smoothing or the
// filters. The parameter's definition is found by its ID at compile time.
template <const char* const& id>
float loadLegal(const std::atomic<float>* value) noexcept
{
    constexpr auto index = ondrel::params::indexOf(id);
    static_assert(index < ondrel::params::definitions.size(), "no such parameter");
    return ondrel::params::legalValue(ondrel::params::definitions[index], value->load(std::memory_order_relaxed));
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
// constants of steps (7500 at 44.1 kHz). It is where the gain stands after the glide has
// ended, so starting there sounds exactly like an instance that has glided there on silence.
// A step costs about 2 ns, so this is at most about 15 us at 48 kHz and 100 us at 384 kHz, once
// after each prepareToPlay. The steps are capped at 2^20 (more than any rate up to 384 kHz
// needs), so the loop is bounded whatever it is given.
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

    levelFeed.prepare(sampleRate, preparedBlockSize);
    gainSmoothing = static_cast<float>(1.0 - std::exp(-1.0 / (sampleRate * static_cast<double>(0.01f))));
    bypass.prepare(sampleRate, preparedBlockSize);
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
    const float size = loadLegal<id::size>(sizeValue), shape = loadLegal<id::shape>(shapeValue), crop = loadLegal<id::crop>(cropValue);
    if (bitsOf(size) != curveKey[0] || bitsOf(shape) != curveKey[1] || bitsOf(crop) != curveKey[2])
    {
        clipCurve = ClipCurve(size, shape, crop);
        curveKey = { bitsOf(size), bitsOf(shape), bitsOf(crop) };
    }
    const BlockSettings settings {
        clipCurve,
        inputGain.of(loadLegal<id::gain>(gainValue)),
        trimGain.of(loadLegal<id::trim>(trimValue)),
        outGain.of(loadLegal<id::out>(outValue)),
        id::isOn(loadLegal<id::gainCompensation>(gainCompensationValue)),
        id::isOn(loadLegal<id::digitalClip>(digitalClipValue)),
        std::min(getTotalNumInputChannels(), buffer.getNumChannels()),
    };

    // The first block after prepareToPlay with samples in it starts settled in the state the
    // host asks for: nothing has been heard yet that a fade or a glide would have to lead away
    // from (an empty block, as a host sends to pass on parameter changes, is heard by no one).
    // So the bypass starts at the host's choice, and the input gain where its glide towards
    // "gain" comes to rest; every later change of either glides.
    if (! startedSincePrepare && numSamples > 0)
    {
        bypass.settle(bypassed);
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
        const int n = std::min(preparedBlockSize, numSamples - start);
        bypass.process(piece.data(), numChannels, n, bypassed,
                       [&](float* const* data, bool feedLevels) { runChain(data, numChannels, n, settings, feedLevels); });
    }
}

void OndrelAudioProcessor::runChain(float* const* channels, int numChannels, int n, const BlockSettings& settings, bool feedLevels)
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
        levelFeed.countInputRuns(n, [&](int start, int run, float& peak) {
            for (int ch = 0; ch < inputChannels; ++ch)
                peak = ondrel::dsp::gainWithPeak(channels[ch] + start, run, g0, peak);
        });
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            g = glideStep(g, target, smoothing);
            float magnitude = 0.0f;
            for (int ch = 0; ch < inputChannels; ++ch)
            {
                const float v = ondrel::dsp::inputSample(channels[ch][i], g);
                magnitude = std::max(magnitude, std::abs(v));
                channels[ch][i] = v;
            }
            levelFeed.countInputSample(magnitude);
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
    g = g0;
    if (steady)
    {
        levelFeed.countOutputRuns(n, feedLevels, [&](int start, int run, float& peak) {
            for (int ch = 0; ch < numChannels; ++ch)
                peak = ondrel::dsp::finishWithPeak(channels[ch] + start, run, gains, peak);
        });
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            g = glideStep(g, target, smoothing);
            gains.h = settings.trimGain * g;
            float magnitude = 0.0f;
            for (int ch = 0; ch < numChannels; ++ch)
                channels[ch][i] = ondrel::dsp::finishSample(channels[ch][i], gains, magnitude);
            levelFeed.countOutputSample(magnitude, feedLevels);
        }
    }

    levelFeed.endPiece();
    if (n > 0)
        smoothedGain = std::isfinite(g) ? g : target;
}

void OndrelAudioProcessor::pushLevelPair(LevelPair pair)
{
    levelFeed.push(pair);
}

bool OndrelAudioProcessor::popLevelPair(LevelPair& out)
{
    return levelFeed.pop(out);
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
