#pragma once

// What every benchmark of the signal path shares: the instance it stands for (stereo, 48 kHz,
// 512-sample blocks), the two test signals, flush-to-zero as the processor runs it, and the
// "per_ch_sample" counter: time per host-rate sample per channel.
//
// Two loads, the same for every row so that the rows compare:
//   busy:  uniform noise at full scale driven by +12 dB of input gain, so that about four in
//          five of the 8x samples lie past the default knee (the soft region is busy);
//   quiet: uniform noise at -20 dBFS with no gain, never reaching the knee.
// The oversampler rows take the signal after the input gain, the chain rows the signal before
// it together with that gain as the "gain" parameter.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#if defined(__SSE__) || defined(_M_X64)
    #include <xmmintrin.h>
#endif

namespace bench
{

constexpr int blockSize = 512;
constexpr double sampleRate = 48000.0;
constexpr int numChannels = 2;

enum class Load
{
    busy,
    quiet
};

/** One second of input per channel; blocks are taken from it in turn, so the filters see a
    continuous stream rather than the same block again and again. */
constexpr std::size_t signalLength = 48000;

/** The "gain" parameter for a load, in dB. */
inline float inputGainDb (Load load) { return load == Load::busy ? 12.0f : 0.0f; }

/** Input level of a load (peak of the uniform noise), before the input gain. */
inline float inputLevel (Load load) { return load == Load::busy ? 1.0f : 0.1f; }

/** Host-rate input for the chain, channel by channel; each channel has its own noise. */
inline std::vector<std::vector<float>> chainInput (Load load, int channels = numChannels)
{
    std::vector<std::vector<float>> data (static_cast<std::size_t> (channels), std::vector<float> (signalLength));
    std::mt19937 rng (2024);
    std::uniform_real_distribution<float> noise (-inputLevel (load), inputLevel (load));
    for (auto& channel : data)
        for (auto& x : channel)
            x = noise (rng);
    return data;
}

/** The same signal after the input gain: what the oversampler rows run on. */
inline std::vector<std::vector<float>> oversamplerInput (Load load, int channels = numChannels)
{
    auto data = chainInput (load, channels);
    const auto gain = static_cast<float> (std::pow (10.0, static_cast<double> (inputGainDb (load)) / 20.0));
    for (auto& channel : data)
        for (auto& x : channel)
            x *= gain;
    return data;
}

/** The position of block b in the one-second signals. */
inline std::size_t blockStart (std::size_t b) { return (b * blockSize) % (signalLength - blockSize); }

/** Flush-to-zero and denormals-are-zero, as the processor runs the chain. */
struct FlushDenormals
{
#if defined(__SSE__) || defined(_M_X64)
    FlushDenormals() : saved (_mm_getcsr()) { _mm_setcsr (saved | 0x8040u); }
    ~FlushDenormals() { _mm_setcsr (saved); }
    FlushDenormals (const FlushDenormals&) = delete;
    FlushDenormals& operator= (const FlushDenormals&) = delete;
    unsigned int saved;
#endif
};

/** Sets "per_ch_sample" (seconds per host sample per channel, shown inverted as a time) after
    the loop of a benchmark that processed one block of `channels` channels per iteration. */
inline void reportPerChannelSample (benchmark::State& state, int channels)
{
    const auto channelSamples = static_cast<double> (state.iterations()) * blockSize * channels;
    state.counters["per_ch_sample"] = benchmark::Counter (channelSamples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed (static_cast<std::int64_t> (channelSamples));
}

/** For benchmarks of drawing, per displayed frame: sets "per_frame" (seconds per frame, shown
    inverted as a time) after a loop that drew `framesPerIteration` frames per iteration. The
    table's editor rows read it from benchmarks named editorMeter, editorPaint/1x and
    editorPaint/2x. */
inline void reportPerFrame (benchmark::State& state, int framesPerIteration = 1)
{
    const auto frames = static_cast<double> (state.iterations()) * framesPerIteration;
    state.counters["per_frame"] = benchmark::Counter (frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace bench
