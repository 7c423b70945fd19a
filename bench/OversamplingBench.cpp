// Cost of one channel's trip up to 8x and back down (no curve in between),
// in 512-sample blocks, for the vectorised oversampler and for the plain
// scalar model of the same recurrences. "per_sample" is the time per
// host-rate sample.

#include "Oversampling.h"
#include "ReferenceOversampler.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#if defined(__SSE__) || defined(_M_X64)
    #include <xmmintrin.h>
#endif

namespace
{

constexpr int blockSize = 512;

std::vector<float> noiseBlock()
{
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);
    std::vector<float> v (blockSize);
    for (auto& x : v)
        x = d (rng);
    return v;
}

/** The processor runs with flush-to-zero and denormals-are-zero on. */
struct FlushDenormals
{
#if defined(__SSE__) || defined(_M_X64)
    FlushDenormals() : saved (_mm_getcsr()) { _mm_setcsr (saved | 0x8040u); }
    ~FlushDenormals() { _mm_setcsr (saved); }
    unsigned int saved;
#endif
};

void setCounters (benchmark::State& state)
{
    const auto samples = static_cast<double> (state.iterations()) * blockSize;
    state.counters["per_sample"] = benchmark::Counter (samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed (static_cast<std::int64_t> (samples));
}

template <typename Chain>
void runBlocks (benchmark::State& state, Chain& chain)
{
    const FlushDenormals flush;
    const auto input = noiseBlock();
    std::vector<float> output (blockSize);

    for (auto _ : state)
    {
        chain.upsample (input.data(), blockSize);
        benchmark::ClobberMemory();
        chain.downsample (output.data(), blockSize);
        benchmark::DoNotOptimize (output.data());
        benchmark::ClobberMemory();
    }
    setCounters (state);
}

void upAndDownVectorised (benchmark::State& state)
{
    Oversampling<float> os;
    os.reset (blockSize);
    runBlocks (state, os);
}

void upAndDownScalarModel (benchmark::State& state)
{
    reference::Oversampler os (blockSize);
    runBlocks (state, os);
}

} // namespace

BENCHMARK (upAndDownVectorised);
BENCHMARK (upAndDownScalarModel);
