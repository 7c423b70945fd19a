#pragma once

// Audio runs shared by the host tests and the direct renderer: the same input, the same block
// sizes and the same parameter changes at the same block boundaries, whether the plug-in is
// driven through a host wrapper or as a bare processor; and the bit-for-bit comparison of
// outputs (the host tests', and ondrel_wav_equal's for lv2apply's files).

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace ondrel::hosttest
{
// Normalised values in host order (gain, shape, size, crop, gain_compensation, trim,
// digital_clip, out). Every value is a multiple of 1/64, so that a wrapper that carries the
// real value instead (LV2 does) converts it back to exactly the same normalised float.
using Settings = std::array<float, 8>;

struct RenderCase
{
    const char* name;
    int channels;
    double sampleRate;
    int maximumBlockSize;
    std::vector<int> blockSizes; // cycled; none larger than maximumBlockSize
    int length;                  // samples per channel
    std::vector<Settings> settings;
    int samplesPerSettings; // the next settings apply from the first block starting after this many samples
};

inline const std::vector<RenderCase>& renderCases()
{
    // 0.5 on "gain" is 0 dB, 0.75 is +12 dB; "size" 0.25 is 3 dB; "crop" 0.125 is 12.5 %.
    static const std::vector<RenderCase> cases {
        { "stereo_44k_512", 2, 44100.0, 512, { 512 }, 44100,
          { { 0.5f, 0.5f, 0.25f, 0.125f, 0.0f, 1.0f, 1.0f, 1.0f } }, 44100 },
        { "stereo_48k_mixed_blocks", 2, 48000.0, 1024, { 1, 17, 64, 480, 1024, 3, 333 }, 48000,
          { { 0.75f, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f },
            { 0.875f, 0.25f, 0.5f, 0.5f, 1.0f, 0.5f, 1.0f, 0.75f },
            { 0.625f, 1.0f, 1.0f, 0.0f, 0.0f, 0.75f, 1.0f, 0.5f },
            { 1.0f, 0.0f, 0.125f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f } },
          12000 },
        { "mono_96k", 1, 96000.0, 256, { 128, 7, 256, 64 }, 48000,
          { { 0.75f, 0.5f, 0.5f, 0.125f, 0.0f, 1.0f, 1.0f, 1.0f },
            { 0.5625f, 0.75f, 0.25f, 0.25f, 1.0f, 0.5f, 0.0f, 0.5f } },
          24000 },
        { "stereo_22k_large_blocks", 2, 22050.0, 4096, { 4096, 2048, 1000 }, 22050,
          { { 0.8125f, 0.375f, 0.75f, 0.25f, 0.0f, 0.25f, 1.0f, 0.875f } }, 22050 },
        { "mono_48k_one_setting", 1, 48000.0, 2048, { 2048, 300 }, 24000,
          { { 0.6875f, 0.625f, 0.375f, 0.0625f, 1.0f, 0.75f, 0.0f, 0.5f } }, 24000 },
    };
    return cases;
}

// A deterministic test signal: a sine per channel plus uniform noise from a fixed generator,
// peaking near 0.9.
inline juce::AudioBuffer<float> inputSignal(const RenderCase& c)
{
    juce::AudioBuffer<float> input(c.channels, c.length);
    std::uint32_t state = 0x12345678u;
    const double pi = 3.14159265358979323846;
    for (int i = 0; i < c.length; ++i)
    {
        for (int ch = 0; ch < c.channels; ++ch)
        {
            state = state * 1664525u + 1013904223u;
            const float noise = static_cast<float>(state >> 8) / 16777216.0f * 2.0f - 1.0f;
            const double hz = 220.0 * (ch + 1) + 37.0;
            const float tone = static_cast<float>(std::sin(2.0 * pi * hz * i / c.sampleRate));
            input.setSample(ch, i, 0.6f * tone + 0.3f * noise);
        }
    }
    return input;
}

// Feeds signal, in place, through process(block) in blocks of blockSize(b) samples for the b-th
// block (none larger than maximumBlockSize), calling beforeBlock(b, position) ahead of each.
template <typename BlockSize, typename BeforeBlock, typename Process>
void processInBlocks(juce::AudioBuffer<float>& signal, int maximumBlockSize, BlockSize&& blockSize, BeforeBlock&& beforeBlock,
                     Process&& process)
{
    juce::AudioBuffer<float> block(signal.getNumChannels(), maximumBlockSize);
    int position = 0;
    for (size_t b = 0; position < signal.getNumSamples(); ++b)
    {
        beforeBlock(b, position);
        const int n = std::min(blockSize(b), signal.getNumSamples() - position);
        block.setSize(signal.getNumChannels(), n, false, false, true);
        for (int ch = 0; ch < signal.getNumChannels(); ++ch)
            block.copyFrom(ch, 0, signal, ch, position, n);
        process(block);
        for (int ch = 0; ch < signal.getNumChannels(); ++ch)
            signal.copyFrom(ch, position, block, ch, 0, n);
        position += n;
    }
}

// Runs one case: setParameter(index, normalised) is called for all eight parameters before the
// first block and whenever the settings change; process(buffer) is called once per block with a
// buffer of the block's size that holds the input and receives the output.
template <typename SetParameter, typename Process>
juce::AudioBuffer<float> render(const RenderCase& c, SetParameter&& setParameter, Process&& process)
{
    auto signal = inputSignal(c);
    size_t settingsIndex = 0;
    processInBlocks(
        signal, c.maximumBlockSize, [&](size_t b) { return c.blockSizes[b % c.blockSizes.size()]; },
        [&](size_t b, int position)
        {
            const auto wanted = static_cast<size_t>(position / c.samplesPerSettings);
            if (b == 0 || (wanted != settingsIndex && wanted < c.settings.size()))
            {
                settingsIndex = std::min(wanted, c.settings.size() - 1);
                for (int p = 0; p < 8; ++p)
                    setParameter(p, c.settings[settingsIndex][static_cast<size_t>(p)]);
            }
        },
        process);
    return signal;
}

// How two outputs of the same shape differ: the samples whose bits differ, and the first of them.
struct Comparison
{
    long mismatches = 0;
    std::string first;
};

inline Comparison compareBits(const juce::AudioBuffer<float>& expected, const juce::AudioBuffer<float>& actual)
{
    Comparison result;
    for (int ch = 0; ch < expected.getNumChannels(); ++ch)
        for (int i = 0; i < expected.getNumSamples(); ++i)
        {
            const float e = expected.getSample(ch, i), a = actual.getSample(ch, i);
            if (std::memcmp(&e, &a, sizeof(float)) == 0)
                continue;
            if (result.mismatches++ == 0)
                result.first = "channel " + std::to_string(ch) + ", sample " + std::to_string(i) + ": expected "
                             + std::to_string(e) + ", got " + std::to_string(a);
        }
    return result;
}

// Planar float32 files: every channel's samples in turn, native byte order.
inline bool writeRaw(const juce::File& file, const juce::AudioBuffer<float>& audio)
{
    juce::MemoryBlock data;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        data.append(audio.getReadPointer(ch), sizeof(float) * static_cast<size_t>(audio.getNumSamples()));
    return file.replaceWithData(data.getData(), data.getSize());
}

inline bool readRaw(const juce::File& file, juce::AudioBuffer<float>& audio)
{
    juce::MemoryBlock data;
    const auto bytes = sizeof(float) * static_cast<size_t>(audio.getNumSamples());
    if (! file.loadFileAsData(data) || data.getSize() != bytes * static_cast<size_t>(audio.getNumChannels()))
        return false;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        std::memcpy(audio.getWritePointer(ch), static_cast<const char*>(data.getData()) + bytes * static_cast<size_t>(ch), bytes);
    return true;
}
} // namespace ondrel::hosttest
