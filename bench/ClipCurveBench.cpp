// Cost per sample of the clipping curve, one sample at a time versus the block
// path, on a 4096-sample buffer (one 512-sample block at 8x): "block" is what
// the chain runs (eight at a time where the machine has AVX-512 or AVX2),
// "avx2" the same with AVX-512 switched off, "fourAtATime" with both (the
// x86-64 baseline). The label names the loop that ran.
//
//   quiet: noise at 0.1 peak, always below the knee (no transcendental at all)
//   hot:   noise with magnitudes in [0.5, 3], nearly all in the soft region
//
// for the default settings (size 3.34, shape 0, crop 10: exponential limb) and
// a power-limb setting (size 6, shape -0.3339, crop 0). The "per_sample"
// counter is the time per sample.

#include "ClipCurve.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{

using ondrel::dsp::ClipCurve;

constexpr int bufferLength = 4096;

struct Setting
{
    float size, shape, crop;
};

constexpr Setting defaults{3.34f, 0.0f, 10.0f};
constexpr Setting powerLimb{6.0f, -0.3339f, 0.0f};

std::vector<float> makeSignal(bool hot)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> quiet(-0.1f, 0.1f);
    std::uniform_real_distribution<float> magnitude(0.5f, 3.0f);
    std::bernoulli_distribution negative(0.5);
    std::vector<float> v(bufferLength);
    for (float& x : v)
        x = hot ? (negative(rng) ? -magnitude(rng) : magnitude(rng)) : quiet(rng);
    return v;
}

void report(benchmark::State& state)
{
    // Samples per second, inverted: seconds per sample (shown as e.g. "2.9ns").
    state.counters["per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * bufferLength,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void oneAtATime(benchmark::State& state, Setting s, bool hot)
{
    const ClipCurve curve(s.size, s.shape, s.crop);
    const std::vector<float> in = makeSignal(hot);
    std::vector<float> out(bufferLength);
    for (auto _ : state)
    {
        for (int i = 0; i < bufferLength; ++i)
            out[static_cast<std::size_t>(i)] = curve.apply(in[static_cast<std::size_t>(i)]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    report(state);
}

void blockPath(benchmark::State& state, Setting s, bool hot, ClipCurve::VectorPath widest)
{
    ClipCurve::limitVectorPath(widest);
    const ClipCurve curve(s.size, s.shape, s.crop);
    const std::vector<float> in = makeSignal(hot);
    std::vector<float> out(bufferLength);
    for (auto _ : state)
    {
        curve.apply(in.data(), out.data(), bufferLength);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(ClipCurve::vectorPathName());
    ClipCurve::limitVectorPath(ClipCurve::VectorPath::avx512);
    report(state);
}

void block(benchmark::State& state, Setting s, bool hot) { blockPath(state, s, hot, ClipCurve::VectorPath::avx512); }
void avx2(benchmark::State& state, Setting s, bool hot) { blockPath(state, s, hot, ClipCurve::VectorPath::avx2); }
void fourAtATime(benchmark::State& state, Setting s, bool hot) { blockPath(state, s, hot, ClipCurve::VectorPath::fourLanes); }

} // namespace

BENCHMARK_CAPTURE(oneAtATime, defaults_quiet, defaults, false);
BENCHMARK_CAPTURE(fourAtATime, defaults_quiet, defaults, false);
BENCHMARK_CAPTURE(avx2, defaults_quiet, defaults, false);
BENCHMARK_CAPTURE(block, defaults_quiet, defaults, false);
BENCHMARK_CAPTURE(oneAtATime, defaults_hot, defaults, true);
BENCHMARK_CAPTURE(fourAtATime, defaults_hot, defaults, true);
BENCHMARK_CAPTURE(avx2, defaults_hot, defaults, true);
BENCHMARK_CAPTURE(block, defaults_hot, defaults, true);
BENCHMARK_CAPTURE(oneAtATime, power_quiet, powerLimb, false);
BENCHMARK_CAPTURE(fourAtATime, power_quiet, powerLimb, false);
BENCHMARK_CAPTURE(avx2, power_quiet, powerLimb, false);
BENCHMARK_CAPTURE(block, power_quiet, powerLimb, false);
BENCHMARK_CAPTURE(oneAtATime, power_hot, powerLimb, true);
BENCHMARK_CAPTURE(fourAtATime, power_hot, powerLimb, true);
BENCHMARK_CAPTURE(avx2, power_hot, powerLimb, true);
BENCHMARK_CAPTURE(block, power_hot, powerLimb, true);

BENCHMARK_MAIN();
