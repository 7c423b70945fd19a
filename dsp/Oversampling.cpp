// The loops of process and processStereo live here, so that they are compiled once, with this
// library's flags, whatever the caller's 8x function is (it is called once per chunk, through a
// plain function). So does the wide (AVX) loop of processStereo, with its instruction set
// enabled for that one function and nothing else: the library itself stays at the x86-64
// baseline (SSE2), and the wide loop runs only where the machine reports AVX. This file also
// instantiates the one specialisation the plug-in uses, so that it is compiled (and warned
// about) with this library's flags.
//
// The wide loop does what TwoChannels::upAndDownOnce does, iteration for iteration, with the
// up and the down stage of each rate side by side in one eight-lane vector: lanes 0-3 hold the
// up stage's {left, right} x {path 0, path 1}, lanes 4-7 the down stage's {left, right} x
// {path 1, path 0}, exactly the FloatQuads of TwoChannels. Both stages of a rate have the same
// coefficients and the same number of invocations per iteration, so one eight-lane sequence of
// the allpass steps serves both. Every lane still performs the same IEEE single-precision
// operations in the same order (AVX without FMA, and this library is built with
// -ffp-contract=off), so the results are the same bits as the four-lane loop's.

#include "Oversampling.h"

#include "CpuFeatures.h"

#include <utility>

#if ONDREL_LANES_SSE2 && (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
    #define ONDREL_OVERSAMPLING_WIDE 1
    #include <immintrin.h>
#else
    #define ONDREL_OVERSAMPLING_WIDE 0
#endif

#if ONDREL_OVERSAMPLING_WIDE

namespace
{

// Only ever inlined into the wide loop below, which has the same target.
#if defined(ONDREL_HALFBAND_SANITIZED)
    #define ONDREL_WIDE_STEP __attribute__ ((target ("avx"))) inline
#else
    #define ONDREL_WIDE_STEP __attribute__ ((target ("avx"), always_inline)) inline
#endif

using ondrel::lanes::FloatQuad;

/** [up | down]: the up stage's quad in lanes 0-3, the down stage's in lanes 4-7. */
ONDREL_WIDE_STEP __m256 pack (FloatQuad up, FloatQuad down) noexcept
{
    return _mm256_insertf128_ps (_mm256_castps128_ps256 (up.v), down.v, 1);
}

ONDREL_WIDE_STEP FloatQuad upOf (__m256 v) noexcept { return { _mm256_castps256_ps128 (v) }; }
ONDREL_WIDE_STEP FloatQuad downOf (__m256 v) noexcept { return { _mm256_extractf128_ps (v, 1) }; }

/** {halfSumOfHalves (a) lanes 0, 1, halfSumOfHalves (b) lanes 0, 1}: the down stage outputs
    of two invocations, each sum path 0 (high half) + path 1 (low half), then halved. */
ONDREL_WIDE_STEP FloatQuad halfSumsOf (FloatQuad a, FloatQuad b) noexcept
{
    return { _mm_mul_ps (_mm_add_ps (_mm_movehl_ps (b.v, a.v), _mm_movelh_ps (a.v, b.v)), _mm_set1_ps (0.5f)) };
}

/** A rate's up and down stage state in eight lanes: c[j], m[j] as in QuadRunningState. */
template <int N>
struct WideStage
{
    static constexpr int numPairs = (N + 1) / 2;
    static constexpr bool lastPairIsSingle = (N % 2) != 0;
    __m256 c[static_cast<std::size_t> (numPairs)];
    __m256 m[static_cast<std::size_t> (numPairs) + 1];
};

template <int N, typename Up, typename Down, std::size_t... C, std::size_t... M>
ONDREL_WIDE_STEP WideStage<N> packStage (const Up& up, const Down& down, std::index_sequence<C...>, std::index_sequence<M...>) noexcept
{
    WideStage<N> w;
    ((w.c[C] = pack (up.c[C], down.c[C])), ...);
    ((w.m[M] = pack (up.m[M], down.m[M])), ...);
    return w;
}

template <int N, typename Up, typename Down>
ONDREL_WIDE_STEP WideStage<N> packStage (const Up& up, const Down& down) noexcept
{
    constexpr auto numPairs = static_cast<std::size_t> (WideStage<N>::numPairs);
    return packStage<N> (up, down, std::make_index_sequence<numPairs> {}, std::make_index_sequence<numPairs + 1> {});
}

template <int N, typename Up, typename Down, std::size_t... M>
ONDREL_WIDE_STEP void unpackStage (const WideStage<N>& w, Up& up, Down& down, std::index_sequence<M...>) noexcept
{
    ((up.m[M] = upOf (w.m[M])), ...);
    ((down.m[M] = downOf (w.m[M])), ...);
}

template <int N, typename Up, typename Down>
ONDREL_WIDE_STEP void unpackStage (const WideStage<N>& w, Up& up, Down& down) noexcept
{
    unpackStage<N> (w, up, down, std::make_index_sequence<static_cast<std::size_t> (WideStage<N>::numPairs) + 1> {});
}

/** Pairs J .. numPairs - 1 of one invocation (QuadRunningState::run, on both halves). */
template <int N, int J>
ONDREL_WIDE_STEP __m256 runFrom (WideStage<N>& w, __m256 v) noexcept
{
    constexpr int last = WideStage<N>::numPairs - 1;
    const __m256 y = _mm256_add_ps (w.m[J], _mm256_mul_ps (w.c[J], _mm256_sub_ps (v, w.m[J + 1])));
    w.m[J] = v;
    if constexpr (J < last)
    {
        return runFrom<N, J + 1> (w, y);
    }
    else
    {
        w.m[J + 1] = y;
        if constexpr (WideStage<N>::lastPairIsSingle)
            return _mm256_blend_ps (v, y, 0xC3); // path 0: lanes 0, 1 (up) and 6, 7 (down)
        else
            return y;
    }
}

template <int N>
ONDREL_WIDE_STEP __m256 run (WideStage<N>& w, __m256 v) noexcept
{
    return runFrom<N, 0> (w, v);
}

} // namespace

template <>
bool Oversampling<float>::machineHasWidePath() noexcept
{
    return ondrel::dsp::cpu::hasAvx();
}

namespace
{

template <typename State>
__attribute__ ((target ("avx"))) void runWideLoop (State& s, float* left8, float* right8, const float* inLeft, const float* inRight,
                                                  float* outLeft, float* outRight, int tu, int td, int iterations) noexcept
{
    using namespace ondrel::lanes;
    using O = Oversampling<float>;

    WideStage<3> w3 = packStage<3> (s.up3, s.down1);
    WideStage<4> w4 = packStage<4> (s.up2, s.down2);
    WideStage<8> w8 = packStage<8> (s.up1, s.down3);
    FloatQuad y1 = s.y1, y2a = s.y2a, y2b = s.y2b, d2a = s.d2a, d2b = s.d2b, d3 = s.d3;

    for (int i = 0; i < iterations; ++i, ++tu, ++td)
    {
        // 4x <-> 8x: up3 on sample tu - 2, down1 on sample td.
        const int upAt = O::offset8x (tu - 2), downAt = O::offset8x (td);
        const FloatQuad l0 = loadQuad (left8 + downAt), l1 = loadQuad (left8 + downAt + 4);
        const FloatQuad r0 = loadQuad (right8 + downAt), r1 = loadQuad (right8 + downAt + 4);
        const __m256 a = run (w3, pack (lowHalves (y2a, y2a), interleaveLow (l0, r0)));
        const __m256 b = run (w3, pack (highHalves (y2a, y2a), interleaveHigh (l0, r0)));
        const __m256 c = run (w3, pack (lowHalves (y2b, y2b), interleaveLow (l1, r1)));
        const __m256 d = run (w3, pack (highHalves (y2b, y2b), interleaveHigh (l1, r1)));
        storeQuad (left8 + upAt, evenLanes (upOf (a), upOf (b)));
        storeQuad (left8 + upAt + 4, evenLanes (upOf (c), upOf (d)));
        storeQuad (right8 + upAt, oddLanes (upOf (a), upOf (b)));
        storeQuad (right8 + upAt + 4, oddLanes (upOf (c), upOf (d)));

        // 2x <-> 4x: up2 on sample tu - 1, down2 on sample td - 1.
        const __m256 p = run (w4, pack (lowHalves (y1, y1), d2a));
        const __m256 q = run (w4, pack (highHalves (y1, y1), d2b));
        y2a = upOf (p);
        y2b = upOf (q);
        d2a = halfSumsOf (downOf (a), downOf (b));
        d2b = halfSumsOf (downOf (c), downOf (d));

        // host rate <-> 2x: up1 on sample tu, down3 on sample td - 2.
        const __m256 e = run (w8, pack (makeQuad (inLeft[tu], inRight[tu], inLeft[tu], inRight[tu]), d3));
        y1 = upOf (e);
        d3 = halfSumsOf (downOf (p), downOf (q));
        const FloatQuad u = halfSumOfHalves (downOf (e));
        storeLane0 (outLeft + td - 2, u);
        storeLane1 (outRight + td - 2, u);
    }

    unpackStage (w3, s.up3, s.down1);
    unpackStage (w4, s.up2, s.down2);
    unpackStage (w8, s.up1, s.down3);
    s.y1 = y1;
    s.y2a = y2a;
    s.y2b = y2b;
    s.d2a = d2a;
    s.d2b = d2b;
    s.d3 = d3;
}

} // namespace

template <>
void Oversampling<float>::runWide (const TwoChannels& channels, TwoChannels::State& state, int tu, int td, int iterations) noexcept
{
    runWideLoop (state, channels.left.buffer8x.data(), channels.right.buffer8x.data(), channels.inLeft, channels.inRight, channels.outLeft,
                 channels.outRight, tu, td, iterations);
}

#else

template <>
bool Oversampling<float>::machineHasWidePath() noexcept
{
    return false;
}

template <>
void Oversampling<float>::runWide (const TwoChannels&, TwoChannels::State&, int, int, int) noexcept
{
}

#endif

template <>
void Oversampling<float>::processOne (const float* input, float* output, int count, At8xFunction at8x) noexcept
{
    runPipeline (OneChannel { *this, input, output }, count, at8x);
}

template <>
void Oversampling<float>::processTwo (Oversampling& left, Oversampling& right, const float* inLeft, const float* inRight, float* outLeft,
                                      float* outRight, int count, At8xFunction at8x) noexcept
{
    runPipeline (TwoChannels { left, right, inLeft, inRight, outLeft, outRight }, count, at8x);
}

template class HalfBandUpsampler<8>;
template class HalfBandUpsampler<4>;
template class HalfBandUpsampler<3>;
template class HalfBandDownsampler<3>;
template class HalfBandDownsampler<4>;
template class HalfBandDownsampler<8>;
template class Oversampling<float>;
