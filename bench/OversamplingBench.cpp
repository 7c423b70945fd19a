// One block's trip up to 8x and back down, no curve in between, for two channels of the same
// signal in 512-sample blocks: our oversampler (its stereo routine, with and without its AVX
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
BENCHMARK_CAPTURE (oversamplerOursStereoSse2, busy, Load::busy);
BENCHMARK_CAPTURE (oversamplerOursMono, busy, Load::busy);
BENCHMARK_CAPTURE (oversamplerScalar, busy, Load::busy);
BENCHMARK_CAPTURE (oversamplerOursStereo, quiet, Load::quiet);
BENCHMARK_CAPTURE (oversamplerOursStereoSse2, quiet, Load::quiet);
BENCHMARK_CAPTURE (oversamplerOursMono, quiet, Load::quiet);
BENCHMARK_CAPTURE (oversamplerScalar, quiet, Load::quiet);
