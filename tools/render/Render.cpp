#include "Render.h"

#include "ExitCodes.h"
#include "Meters.h"
#include "presets/Presets.h"

#include <algorithm>
#include <chrono>
#include <cmath>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace ondrel::render
{
namespace
{
juce::RangedAudioParameter& parameter(juce::AudioProcessor& processor, const char* id)
{
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p); ranged != nullptr && ranged->getParameterID() == id)
            return *ranged;
    throw Failure(Exit::internalError, std::string("the processor has no parameter ") + id);
}

void setReal(juce::AudioProcessor& processor, const char* id, float value)
{
    auto& p = parameter(processor, id);
    p.setValueNotifyingHost(p.convertTo0to1(value));
}
} // namespace

std::unique_ptr<juce::AudioProcessor> createProcessor()
{
    std::unique_ptr<juce::AudioProcessor> processor(createPluginFilter());
    if (processor == nullptr)
        throw Failure(Exit::internalError, "the plug-in made no processor");
    return processor;
}

void applySettings(juce::AudioProcessor& processor, const juce::MemoryBlock* state,
                   const std::optional<std::string>& preset, const std::vector<ParameterSetting>& settings)
{
    if (state != nullptr)
        processor.setStateInformation(state->getData(), static_cast<int>(state->getSize()));

    if (preset)
    {
        const auto entry = std::find_if(presets.begin(), presets.end(), [&](const Preset& p) { return p.name == *preset; });
        if (entry == presets.end())
            throw Failure(Exit::unknownPreset, "unknown preset '" + *preset + "'");
        setReal(processor, params::size, entry->size);
        setReal(processor, params::shape, entry->shape);
        setReal(processor, params::crop, entry->crop);
    }

    for (const auto& setting : settings)
        setReal(processor, setting.definition->id, setting.value);
}

std::vector<ParameterSetting> parameterValues(juce::AudioProcessor& processor)
{
    std::vector<ParameterSetting> values;
    for (const auto& definition : params::definitions)
    {
        auto& p = parameter(processor, definition.id);
        values.push_back({ &definition, p.convertFrom0to1(p.getValue()) });
    }
    return values;
}

juce::MemoryBlock saveState(juce::AudioProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation(blob);
    return blob;
}

std::int64_t prerollLength(double sampleRate)
{
    // Twenty time constants of the gain smoothing: the glide has ended to within rounding.
    return static_cast<std::int64_t>(std::ceil(sampleRate * 0.2));
}

RenderResult render(juce::AudioProcessor& processor, const RenderSetup& setup, const ReadBlock& read,
                    const WriteBlock& write, const Progress& progress)
{
    const auto channelSet = setup.numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(channelSet);
    layout.outputBuses.add(channelSet);
    if (! processor.setBusesLayout(layout))
        throw Failure(Exit::internalError, "the processor refused a " + std::to_string(setup.numChannels) + "-channel layout");

    processor.setNonRealtime(true);
    processor.setRateAndBufferSizeDetails(setup.sampleRate, setup.blockSize);
    processor.prepareToPlay(setup.sampleRate, setup.blockSize);

    const auto started = std::chrono::steady_clock::now();
    RenderResult result;
    result.latency = processor.getLatencySamples();

    const auto blockSize = static_cast<std::size_t>(setup.blockSize);
    std::vector<std::vector<float>> storage(static_cast<std::size_t>(setup.numChannels), std::vector<float>(blockSize));
    std::array<float*, 2> channels {};
    for (std::size_t ch = 0; ch < storage.size(); ++ch)
        channels[ch] = storage[ch].data();
    juce::MidiBuffer midi;

    const auto processBlock = [&](int n) {
        juce::AudioBuffer<float> buffer(channels.data(), setup.numChannels, n);
        midi.clear();
        processor.processBlock(buffer, midi);
    };

    for (auto remaining = prerollLength(setup.sampleRate); remaining > 0;)
    {
        const auto n = static_cast<int>(std::min<std::int64_t>(remaining, setup.blockSize));
        for (auto& channel : storage)
            std::fill(channel.begin(), channel.end(), 0.0f);
        processBlock(n);
        remaining -= n;
    }

    // The processor sees the input and then, with compensation, `drop` zeros; of its output the
    // first `drop` samples are discarded.
    const std::int64_t drop = setup.compensateLatency ? std::max(0, result.latency) : 0;
    const std::int64_t toFeed = setup.length + drop;
    std::int64_t fed = 0;
    std::int64_t written = 0;

    while (fed < toFeed)
    {
        const auto n = static_cast<int>(std::min<std::int64_t>(toFeed - fed, setup.blockSize));
        const auto fromInput = static_cast<int>(std::clamp<std::int64_t>(setup.length - fed, 0, n));

        if (fromInput > 0)
        {
            read(channels.data(), fed, fromInput);
            const auto measured = finitePeak(channels.data(), setup.numChannels, fromInput);
            result.inputPeak = std::max(result.inputPeak, measured.peak);
            result.nonfiniteInputSamples += measured.nonfinite;
        }
        for (auto& channel : storage)
            std::fill(channel.begin() + fromInput, channel.begin() + n, 0.0f);

        processBlock(n);

        const auto skip = static_cast<int>(std::clamp<std::int64_t>(drop - fed, 0, n));
        const auto keep = static_cast<int>(std::min<std::int64_t>(n - skip, setup.length - written));
        if (keep > 0)
        {
            std::array<float*, 2> out {};
            for (std::size_t ch = 0; ch < storage.size(); ++ch)
                out[ch] = channels[ch] + skip;
            write(out.data(), keep);
            written += keep;
            if (progress)
                progress(written);
        }
        fed += n;
    }

    processor.releaseResources();
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return result;
}
} // namespace ondrel::render
