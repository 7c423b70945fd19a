/*
 * Sets up a plug-in processor through JUCE's host-side interface and runs audio through it
 * offline, block by block. Settings go in first; rendering then fixes the bus layout, prepares the
 * processor, settles it on silence and loops over the input. Both render overloads share that one
 * loop: the positional reader is wrapped as a stream that never ends early. Two counters steer the
 * loop, samples fed to the processor and samples written out, and they drift apart by the latency
 * being dropped.
 */
#include "Render.h"

#include "ExitCodes.h"
#include "ClipCurve.h"
#include "Meters.h"
#include "presets/Presets.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>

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
    // The parameter interface takes normalised values, so the real-unit value goes through the
    // parameter's own range first.
    p.setValueNotifyingHost(p.convertTo0to1(value));
}
} // namespace

std::unique_ptr<juce::AudioProcessor> createProcessor()
{
    // The entry point hands over a raw pointer that the caller owns, so it is wrapped at once.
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
        // A preset sets just these three; other parameters keep what the saved state, if there was
        // one, gave them.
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
    // Bound by reference because the address of the table's own entry is stored in the result.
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
    // Shared with the lambda by reference: it turns successive reads into start positions. As the
    // lambda returns n each time, setup.length alone decides where the input ends.
    std::int64_t position = 0;
    auto known = setup;
    known.untilInputEnds = false;
    return render(processor, known, ReadSome([&](float* const* channels, int n) {
                      read(channels, position, n);
                      position += n;
                      return n;
                  }),
                  write, progress);
}

RenderResult render(juce::AudioProcessor& processor, const RenderSetup& setup, const ReadSome& read,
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
    // Room for two pointers, so numChannels must be 1 or 2. They point into storage, whose vectors
    // must not be resized from here on.
    std::array<float*, 2> channels {};
    for (std::size_t ch = 0; ch < storage.size(); ++ch)
        channels[ch] = storage[ch].data();
    juce::MidiBuffer midi;

    const auto processBlock = [&](int n) {
        // Wraps the existing channel memory without copying, so the processor's output replaces
        // its input in place.
        juce::AudioBuffer<float> buffer(channels.data(), setup.numChannels, n);
        midi.clear();
        processor.processBlock(buffer, midi);
    };

    // At 48 kHz this is 9600 samples: with blocks of 512, eighteen full ones and a last one of
    // 384.
    for (auto remaining = prerollLength(setup.sampleRate); remaining > 0;)
    {
        const auto n = static_cast<int>(std::min<std::int64_t>(remaining, setup.blockSize));
        // Cleared anew for each block, since the previous call left its output here.
        for (auto& channel : storage)
            std::fill(channel.begin(), channel.end(), 0.0f);
        processBlock(n);
        remaining -= n;
    }

    // The input stage's gain, as the processor derives it from the parameter (the preroll has
    // ended its glide).
    auto& gain = parameter(processor, params::gain);
    const float inputGain = dsp::powerOfTen(gain.convertFrom0to1(gain.getValue()) / 20.0f);

    // The processor sees the input and then, with compensation, `drop` zeros; of its output the
    // first `drop` samples are discarded.
    const std::int64_t drop = setup.compensateLatency ? std::max(0, result.latency) : 0;
    // The input's length: a file's from the start, a stream's once it has ended. Until then
    // every block is whole; after, they are as a file of that length would have them.
    std::optional<std::int64_t> length;
    if (! setup.untilInputEnds)
        length = setup.length;
    std::int64_t fed = 0;
    std::int64_t written = 0;

    // With length 1000, drop 100 and blocks of 512, the loop feeds 512, 512 (488 of input, 24
    // zeros) and 76 zeros, and writes 412, 512 and 76: 1000 in all.
    while (! length || fed < *length + drop)
    {
        const auto n = static_cast<int>(length ? std::min<std::int64_t>(*length + drop - fed, setup.blockSize) : setup.blockSize);
        auto fromInput = static_cast<int>(length ? std::clamp<std::int64_t>(*length - fed, 0, n) : n);

        if (fromInput > 0)
        {
            const auto got = read(channels.data(), fromInput);
            if (got < fromInput)
            {
                fromInput = std::max(got, 0);
                // A short read fixes the length, but this block keeps its size n. A stream of 600
                // samples in blocks of 512 gives 88 on the second read; the rest is zeros, and
                // keep below comes to 88 when nothing is dropped.
                length = fed + fromInput;
            }
            // Measured before processBlock overwrites the input.
            const auto measured = finitePeak(channels.data(), setup.numChannels, fromInput, inputGain);
            result.inputPeak = std::max(result.inputPeak, measured.peak);
            result.nonfiniteInputSamples += measured.nonfinite;
            result.inputSamplesBeyondLimit += measured.beyondLimit;
        }
        for (auto& channel : storage)
            std::fill(channel.begin() + fromInput, channel.begin() + n, 0.0f);

        processBlock(n);

        // A latency longer than a block is dropped over several: 700 samples with blocks of 512
        // skip 512, then 188.
        const auto skip = static_cast<int>(std::clamp<std::int64_t>(drop - fed, 0, n));
        const auto realInput = length ? *length : fed + n; // where the output must end, as far as known
        // While the length is unknown the second term never limits, as written cannot exceed fed.
        // Once it is known, this cuts off output past the input's end, and zero or less means
        // there is nothing to write.
        const auto keep = static_cast<int>(std::min<std::int64_t>(n - skip, realInput - written));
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
        // Counts padding zeros too, so fed can pass the input's length while the latency is
        // flushed out.
        fed += n;
    }

    processor.releaseResources();
    // Holds a value by now: the loop cannot end without one.
    result.length = *length;
    // The clock started after prepareToPlay, so the preroll is included.
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return result;
}
} // namespace ondrel::render
