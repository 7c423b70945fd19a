// One block's trip up to 8x and back down, no curve in between, for two channels of the same
// signal in 512-sample blocks (and the stereo routine in 1- to 512-sample blocks): our oversampler (its stereo routine, with and without its AVX
// loop, and its one-channel routine once per channel), and the plain scalar model of the same stages that the fast
// paths must equal bit for bit. The framework's oversampler runs on the same input in
// PeerOversamplingBench.cpp. "per_ch_sample" is the time per host-rate sample per channel.

#include "BenchSupport.h"

#include "Oversampling.h"
#include "ReferenceOversampler.h"

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

namespace
{

using bench::Load;

template <typename Block>
void runBlocks (benchmark::State& state, Load load, Block&& block)
{
    const bench::FlushDenormals flush;
    const auto input = bench::oversamplerInput (load);
    std::array<std::vector<float>, 2> io { std::vector<float> (bench::blockSize), std::vector<float> (bench::blockSize) };

    std::size_t b = 0;
    for (auto _ : state)
    {
        const auto start = bench::blockStart (b++);
        for (std::size_t ch = 0; ch < 2; ++ch)
            std::copy_n (input[ch].data() + start, bench::blockSize, io[ch].data());
        block (io[0].data(), io[1].data());
        benchmark::DoNotOptimize (io[0].data());
        benchmark::DoNotOptimize (io[1].data());
        benchmark::ClobberMemory();
    }
    bench::reportPerChannelSample (state, 2);
}

void oversamplerOursStereo (benchmark::State& state, Load load)
{
    std::array<ondrel::dsp::Oversampling<float>, 2> os;
    for (auto& o : os)
        o.reset (bench::blockSize);
    runBlocks (state, load, [&] (float* left, float* right)
    {
        ondrel::dsp::Oversampling<float>::processStereo (os[0], os[1], left, right, bench::blockSize, [] (float* data, int) { benchmark::DoNotOptimize (data); });
    });
}

/** The same with the wide loop switched off: what machines without AVX run (the baseline). */
void oversamplerOursStereoSse2 (benchmark::State& state, Load load)
{
    ondrel::dsp::Oversampling<float>::allowWidePath (false);
    oversamplerOursStereo (state, load);
    ondrel::dsp::Oversampling<float>::allowWidePath (true);
}

/** The stereo routine on the same 512 samples per iteration, taken as host blocks of n samples
    each (as hosts at low latency call it): what a call costs besides its samples. */
void stereoInBlocks (benchmark::State& state, Load load, int n)
{
    std::array<ondrel::dsp::Oversampling<float>, 2> os;
    for (auto& o : os)
        o.reset (n);
    runBlocks (state, load, [&] (float* left, float* right)
    {
        for (int at = 0; at < bench::blockSize; at += n)
            ondrel::dsp::Oversampling<float>::processStereo (os[0], os[1], left + at, right + at, n, [] (float* data, int) { benchmark::DoNotOptimize (data); });
    });
}

void oversamplerStereoBlocks1 (benchmark::State& state, Load load) { stereoInBlocks (state, load, 1); }
void oversamplerStereoBlocks8 (benchmark::State& state, Load load) { stereoInBlocks (state, load, 8); }
void oversamplerStereoBlocks32 (benchmark::State& state, Load load) { stereoInBlocks (state, load, 32); }
void oversamplerStereoBlocks64 (benchmark::State& state, Load load) { stereoInBlocks (state, load, 64); }
void oversamplerStereoBlocks512 (benchmark::State& state, Load load) { stereoInBlocks (state, load, 512); }

void oversamplerOursMono (benchmark::State& state, Load load)
{
    std::array<ondrel::dsp::Oversampling<float>, 2> os;
    for (auto& o : os)
        o.reset (bench::blockSize);
    runBlocks (state, load, [&] (float* left, float* right)
    {
        const auto nothing = [] (float* data, int) { benchmark::DoNotOptimize (data); };
        os[0].process (left, bench::blockSize, nothing);
        os[1].process (right, bench::blockSize, nothing);
    });
}

void oversamplerScalar (benchmark::State& state, Load load)
{
    std::array<reference::Oversampler, 2> os { reference::Oversampler (bench::blockSize), reference::Oversampler (bench::blockSize) };
    runBlocks (state, load, [&] (float* left, float* right)
    {
        float* channels[] = { left, right };
        for (std::size_t ch = 0; ch < 2; ++ch)
        {
            os[ch].upsample (channels[ch], bench::blockSize);
            benchmark::ClobberMemory();
            os[ch].downsample (channels[ch], bench::blockSize);
        }
    });
}

} // namespace

BENCHMARK_CAPTURE (oversamplerOursStereo, busy, Load::busy);
BENCHMARK_CAPTURE (oversamplerStereoBlocks1, busy, Load::busy);
BENCHMARK_CAPTURE (oversamplerStereoBlocks8, busy, Load::busy);
BENCHMARK_CAPTURE (oversamplerStereoBlocks32, busy, Load::busy);
BENCHMARK_CAPTURE (oversamplerStereoBlocks64, busy, Load::busy);
BENCHMARK_CAPTURE (oversamplerStereoBlocks512, busy, Load::busy);
BENCHMARK_CAPTURE (oversamplerStereoBlocks1, quiet, Load::quiet);
BENCHMARK_CAPTURE (oversamplerStereoBlocks8, quiet, Load::quiet);
BENCHMARK_CAPTURE (oversamplerStereoBlocks32, quiet, Load::quiet);
BENCHMARK_CAPTURE (oversamplerStereoBlocks64, quiet, Load::quiet);
BENCHMARK_CAPTURE (oversamplerStereoBlocks512, quiet, Load::quiet);
BENCHMARK_CAPTURE (oversamplerOursStereoSse2, busy, Load::busy);
BENCHMARK_CAPTURE (oversamplerOursMono, busy, Load::busy);
BENCHMARK_CAPTURE (oversamplerScalar, busy, Load::busy);
BENCHMARK_CAPTURE (oversamplerOursStereo, quiet, Load::quiet);
BENCHMARK_CAPTURE (oversamplerOursStereoSse2, quiet, Load::quiet);
BENCHMARK_CAPTURE (oversamplerOursMono, quiet, Load::quiet);
BENCHMARK_CAPTURE (oversamplerScalar, quiet, Load::quiet);
