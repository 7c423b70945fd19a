#pragma once

// The one- and two-channel paths of Oversampling::process and processStereo: what each
// iteration of the scheduler (OversamplingPipeline.h) does to the stages' state, at the edges
// of a block stage by stage and in between with every stage at once. The two-channel full
// iterations are written once (stereoFullIterations) over the vector type that holds the up
// and the down stage of a rate side by side: two F32x4 on the baseline backend, one F32x8 with
// AVX (OversamplingAvx.cpp). Internal to the library: included by Oversampling.cpp and
// OversamplingAvx.cpp only.

#include "Oversampling.h"

#include <cstddef>
#include <utility>

namespace ondrel::dsp::oversampling_detail
{

// One channel. At the edges of a block the two-lane stages run (up, down); the full
// iterations in between pack the up and the down stage of each rate into one four-lane
// vector (upAndDown). Between iterations the state carries what up1 and up2 handed on
// (y1, y2a, y2b) and what down1 and down2 handed on (d2a, d2b, d3), each arranged as the
// next stage's input lanes.
struct OneChannel
{
    Oversampling<float>& os;
    const float* in;
    float* out;

    using F32x2 = simd::F32x2;
    using F32x4 = simd::F32x4;

    struct State
    {
        typename HalfBandUpsampler<8>::RunningState up1;
        typename HalfBandUpsampler<4>::RunningState up2;
        typename HalfBandUpsampler<3>::RunningState up3;
        typename HalfBandDownsampler<3>::RunningState down1;
        typename HalfBandDownsampler<4>::RunningState down2;
        typename HalfBandDownsampler<8>::RunningState down3;
        F32x2 y1 {}, y2a {}, y2b {}, d2a {}, d2b {}, d3 {};
    };

    ONDREL_HALFBAND_STEP State begin() const noexcept
    {
        return { os.up1.beginRun(), os.up2.beginRun(), os.up3.beginRun(),
                 os.down1.beginRun(), os.down2.beginRun(), os.down3.beginRun() };
    }

    /** Writes the memories back; returns whether they are all finite numbers. */
    ONDREL_HALFBAND_STEP bool end (const State& s) const noexcept
    {
        os.up1.endRun (s.up1);
        os.up2.endRun (s.up2);
        os.up3.endRun (s.up3);
        os.down1.endRun (s.down1);
        os.down2.endRun (s.down2);
        os.down3.endRun (s.down3);
        const F32x2 marks = s.up1.nonFiniteMarks() + s.up2.nonFiniteMarks() + s.up3.nonFiniteMarks() + s.down1.nonFiniteMarks()
                          + s.down2.nonFiniteMarks() + s.down3.nonFiniteMarks();
        return simd::lane0 (marks) + simd::lane1 (marks) == 0.0f;
    }

    /** Up iteration t: up3 on sample t - 2, up2 on t - 1, up1 on t (each only for a
        sample within [0, count) when checked). */
    template <bool checked>
    ONDREL_HALFBAND_STEP void up (State& s, int t, int count) const noexcept
    {
        using namespace simd;
        if (! checked || (t - 2 >= 0 && t - 2 < count))
        {
            const F32x2 a = s.up3.run (duplicateLane0 (s.y2a));
            const F32x2 b = s.up3.run (duplicateLane1 (s.y2a));
            const F32x2 c = s.up3.run (duplicateLane0 (s.y2b));
            const F32x2 d = s.up3.run (duplicateLane1 (s.y2b));
            float* x8 = os.buffer8x.data() + Oversampling<float>::offset8x (t - 2);
            store (x8, lowHalves (asQuad (a), asQuad (b)));
            store (x8 + 4, lowHalves (asQuad (c), asQuad (d)));
        }
        if (! checked || (t - 1 >= 0 && t - 1 < count))
        {
            s.y2a = s.up2.run (duplicateLane0 (s.y1));
            s.y2b = s.up2.run (duplicateLane1 (s.y1));
        }
        if (! checked || t < count)
            s.y1 = s.up1.run (F32x2::broadcast (in[t]));
    }

    /** Down iteration t: down3 on sample t - 2, down2 on t - 1, down1 on t. */
    template <bool checked>
    ONDREL_HALFBAND_STEP void down (State& s, int t, int count) const noexcept
    {
        using namespace simd;
        if (! checked || (t - 2 >= 0 && t - 2 < count))
            out[t - 2] = halfSumOfLanes (s.down3.run (s.d3));
        if (! checked || (t - 1 >= 0 && t - 1 < count))
        {
            const F32x2 a = halfSumOfLanesAsPair (s.down2.run (s.d2a));
            const F32x2 b = halfSumOfLanesAsPair (s.down2.run (s.d2b));
            s.d3 = lane0sOf (b, a); // path 0 takes the later sample
        }
        if (! checked || t < count)
        {
            const float* x8 = os.buffer8x.data() + Oversampling<float>::offset8x (t);
            const F32x4 first = load (x8), second = load (x8 + 4);
            const F32x2 a = halfSumOfLanesAsPair (s.down1.run (lanesOf<1, 0> (first)));
            const F32x2 b = halfSumOfLanesAsPair (s.down1.run (lanesOf<3, 2> (first)));
            const F32x2 c = halfSumOfLanesAsPair (s.down1.run (lanesOf<1, 0> (second)));
            const F32x2 d = halfSumOfLanesAsPair (s.down1.run (lanesOf<3, 2> (second)));
            s.d2a = lane0sOf (b, a);
            s.d2b = lane0sOf (d, c);
        }
    }

    // The full iterations run with the up and the down stage of each rate in one F32x4:
    // lanes {up path 0, down path 0, up path 1, down path 1}, which is a QuadRunningState
    // with the up stage as its "left" and the down stage as its "right" channel. Up inputs
    // go to lanes 0 and 2; down inputs, the later sample of a pair (path 0) and the earlier
    // (path 1), to lanes 1 and 3. What one iteration hands the next is kept with its two
    // values in lanes 0 and 2 of a F32x4. Each lane does exactly what up and down do
    // in the two-lane stages.
    using QuadLayout = halfband_detail::QuadLayout;
    template <int N>
    using Packed = typename HalfBandCells<N>::template QuadRunningState<QuadLayout::path0Low>;

    template <int N, std::size_t... C, std::size_t... M>
    ONDREL_HALFBAND_STEP static Packed<N> pack (const typename HalfBandCells<N>::RunningState& up,
                                                const typename HalfBandCells<N>::RunningState& down, std::index_sequence<C...>,
                                                std::index_sequence<M...>) noexcept
    {
        using namespace simd;
        Packed<N> p;
        ((p.c[C] = interleaveLow (asQuad (up.c[C]), asQuad (down.c[C]))), ...);
        ((p.m[M] = interleaveLow (asQuad (up.m[M]), asQuad (down.m[M]))), ...);
        if constexpr (halfband_detail::tininessBeforeRounding)
            p.s = interleaveLow (asQuad (up.s), asQuad (down.s));
        return p;
    }

    template <int N, std::size_t... M>
    ONDREL_HALFBAND_STEP static void unpack (const Packed<N>& p, typename HalfBandCells<N>::RunningState& up,
                                             typename HalfBandCells<N>::RunningState& down, std::index_sequence<M...>) noexcept
    {
        using namespace simd;
        ((up.m[M] = asPair (pick<0, 2, 0, 2> (p.m[M], p.m[M]))), ...);
        ((down.m[M] = asPair (pick<1, 3, 1, 3> (p.m[M], p.m[M]))), ...);
    }

    template <int N>
    ONDREL_HALFBAND_STEP static Packed<N> pack (const typename HalfBandCells<N>::RunningState& up,
                                                const typename HalfBandCells<N>::RunningState& down) noexcept
    {
        constexpr auto pairs = static_cast<std::size_t> (Packed<N>::numPairs);
        return pack<N> (up, down, std::make_index_sequence<pairs> {}, std::make_index_sequence<pairs + 1> {});
    }

    template <int N>
    ONDREL_HALFBAND_STEP static void unpack (const Packed<N>& p, typename HalfBandCells<N>::RunningState& up,
                                             typename HalfBandCells<N>::RunningState& down) noexcept
    {
        unpack<N> (p, up, down, std::make_index_sequence<static_cast<std::size_t> (Packed<N>::numPairs) + 1> {});
    }

    /** {u[U], d[0], u[U], d[2]}: an up input (lane U of u) and a pair of down inputs. */
    template <int U>
    ONDREL_HALFBAND_STEP static F32x4 packedInput (F32x4 u, F32x4 d) noexcept
    {
        using namespace simd;
        const F32x4 t = pick<U, U, 0, 2> (u, d);
        return pick<0, 2, 1, 3> (t, t);
    }

    /** Lanes 0 and 2: the down stage's outputs of invocations a (earlier) and b (later),
        later first: 0.5 (path 0 + path 1), each. */
    ONDREL_HALFBAND_STEP static F32x4 packedDownOutputs (F32x4 a, F32x4 b) noexcept
    {
        using namespace simd;
        return (pick<1, 1, 1, 1> (b, a) + pick<3, 3, 3, 3> (b, a)) * broadcast (0.5f);
    }

    ONDREL_HALFBAND_STEP void upAndDown (State& s, int tu, int td, int iterations) const noexcept
    {
        using namespace simd;
        if (iterations <= 0)
            return;

        Packed<3> p3 = pack<3> (s.up3, s.down1);
        Packed<4> p4 = pack<4> (s.up2, s.down2);
        Packed<8> p8 = pack<8> (s.up1, s.down3);
        F32x4 y1 = duplicateLanes (s.y1), y2a = duplicateLanes (s.y2a), y2b = duplicateLanes (s.y2b);
        F32x4 d2a = duplicateLanes (s.d2a), d2b = duplicateLanes (s.d2b), d3 = duplicateLanes (s.d3);

        for (int i = 0; i < iterations; ++i, ++tu, ++td)
        {
            // 4x <-> 8x: up3 on sample tu - 2, down1 on sample td.
            float* up8 = os.buffer8x.data() + Oversampling<float>::offset8x (tu - 2);
            const float* down8 = os.buffer8x.data() + Oversampling<float>::offset8x (td);
            const F32x4 first = load (down8), second = load (down8 + 4);
            // Each 8x pair {earlier, later} as the down inputs: later in lane 0, earlier in lane 2.
            const F32x4 a = p3.run (packedInput<0> (y2a, pick<1, 1, 0, 0> (first, first)));
            const F32x4 b = p3.run (packedInput<2> (y2a, pick<3, 3, 2, 2> (first, first)));
            const F32x4 c = p3.run (packedInput<0> (y2b, pick<1, 1, 0, 0> (second, second)));
            const F32x4 d = p3.run (packedInput<2> (y2b, pick<3, 3, 2, 2> (second, second)));
            store (up8, evenLanes (a, b));
            store (up8 + 4, evenLanes (c, d));

            // 2x <-> 4x: up2 on sample tu - 1, down2 on sample td - 1.
            const F32x4 e = p4.run (packedInput<0> (y1, d2a));
            const F32x4 f = p4.run (packedInput<2> (y1, d2b));
            y2a = e;
            y2b = f;
            d2a = packedDownOutputs (a, b);
            d2b = packedDownOutputs (c, d);

            // host rate <-> 2x: up1 on sample tu, down3 on sample td - 2.
            const F32x4 g = p8.run (packedInput<0> (broadcast (in[tu]), d3));
            y1 = g;
            d3 = packedDownOutputs (e, f);
            out[td - 2] = lane0 ((pick<1, 1, 1, 1> (g, g) + pick<3, 3, 3, 3> (g, g)) * broadcast (0.5f));
        }

        unpack<3> (p3, s.up3, s.down1);
        unpack<4> (p4, s.up2, s.down2);
        unpack<8> (p8, s.up1, s.down3);
        s.y1 = evenLanesAsPair (y1);
        s.y2a = evenLanesAsPair (y2a);
        s.y2b = evenLanesAsPair (y2b);
        s.d2a = evenLanesAsPair (d2a);
        s.d2b = evenLanesAsPair (d2b);
        s.d3 = evenLanesAsPair (d3);
    }

    /** A pair's lanes 0 and 1 into lanes 0 and 2 of a quad, and back. */
    ONDREL_HALFBAND_STEP static F32x4 duplicateLanes (F32x2 a) noexcept
    {
        using namespace simd;
        return interleaveLow (asQuad (a), asQuad (a));
    }

    ONDREL_HALFBAND_STEP static F32x2 evenLanesAsPair (F32x4 a) noexcept
    {
        using namespace simd;
        return asPair (pick<0, 2, 0, 2> (a, a));
    }

    void at8x (int at, int count, At8xFunction fn) const noexcept
    {
        fn.apply (fn.context, os.buffer8x.data() + at, count);
    }
};

// Two channels, in the lanes of one F32x4 per stage: up stages hold {left, right} of
// path 0, then of path 1; down stages path 1, then path 0. The carried values are
// arranged the same way.
struct TwoChannels
{
    Oversampling<float>& left;
    Oversampling<float>& right;
    const float* inLeft;
    const float* inRight;
    float* outLeft;
    float* outRight;

    using F32x4 = simd::F32x4;
    using QuadLayout = halfband_detail::QuadLayout;
    template <int N>
    using UpState = typename HalfBandCells<N>::template QuadRunningState<QuadLayout::path0Low>;
    template <int N>
    using DownState = typename HalfBandCells<N>::template QuadRunningState<QuadLayout::path0High>;

    struct State
    {
        UpState<8> up1;
        UpState<4> up2;
        UpState<3> up3;
        DownState<3> down1;
        DownState<4> down2;
        DownState<8> down3;
        F32x4 y1 {}, y2a {}, y2b {}, d2a {}, d2b {}, d3 {};
    };

    ONDREL_HALFBAND_STEP State begin() const noexcept
    {
        return { HalfBandCells<8>::template beginQuadRun<QuadLayout::path0Low> (left.up1, right.up1),
                 HalfBandCells<4>::template beginQuadRun<QuadLayout::path0Low> (left.up2, right.up2),
                 HalfBandCells<3>::template beginQuadRun<QuadLayout::path0Low> (left.up3, right.up3),
                 HalfBandCells<3>::template beginQuadRun<QuadLayout::path0High> (left.down1, right.down1),
                 HalfBandCells<4>::template beginQuadRun<QuadLayout::path0High> (left.down2, right.down2),
                 HalfBandCells<8>::template beginQuadRun<QuadLayout::path0High> (left.down3, right.down3) };
    }

    /** Writes the memories back; returns whether all of both channels' are finite numbers. */
    ONDREL_HALFBAND_STEP bool end (const State& s) const noexcept
    {
        using namespace simd;
        HalfBandCells<8>::endQuadRun (left.up1, right.up1, s.up1);
        HalfBandCells<4>::endQuadRun (left.up2, right.up2, s.up2);
        HalfBandCells<3>::endQuadRun (left.up3, right.up3, s.up3);
        HalfBandCells<3>::endQuadRun (left.down1, right.down1, s.down1);
        HalfBandCells<4>::endQuadRun (left.down2, right.down2, s.down2);
        HalfBandCells<8>::endQuadRun (left.down3, right.down3, s.down3);
        const F32x4 marks = s.up1.nonFiniteMarks() + s.up2.nonFiniteMarks() + s.up3.nonFiniteMarks() + s.down1.nonFiniteMarks()
                          + s.down2.nonFiniteMarks() + s.down3.nonFiniteMarks();
        // Each lane +0 or a NaN: above -1 exactly when it is +0.
        return allOf (marks > F32x4::broadcast (-1.0f));
    }

    template <bool checked>
    ONDREL_HALFBAND_STEP void up (State& s, int t, int count) const noexcept
    {
        using namespace simd;
        if (! checked || (t - 2 >= 0 && t - 2 < count))
        {
            const F32x4 a = s.up3.run (lowHalves (s.y2a, s.y2a));
            const F32x4 b = s.up3.run (highHalves (s.y2a, s.y2a));
            const F32x4 c = s.up3.run (lowHalves (s.y2b, s.y2b));
            const F32x4 d = s.up3.run (highHalves (s.y2b, s.y2b));
            const int at = Oversampling<float>::offset8x (t - 2);
            float* left8 = left.buffer8x.data() + at;
            float* right8 = right.buffer8x.data() + at;
            store (left8, evenLanes (a, b));
            store (left8 + 4, evenLanes (c, d));
            store (right8, oddLanes (a, b));
            store (right8 + 4, oddLanes (c, d));
        }
        if (! checked || (t - 1 >= 0 && t - 1 < count))
        {
            s.y2a = s.up2.run (lowHalves (s.y1, s.y1));
            s.y2b = s.up2.run (highHalves (s.y1, s.y1));
        }
        if (! checked || t < count)
            s.y1 = s.up1.run (makeQuad (inLeft[t], inRight[t], inLeft[t], inRight[t]));
    }

    template <bool checked>
    ONDREL_HALFBAND_STEP void down (State& s, int t, int count) const noexcept
    {
        using namespace simd;
        if (! checked || (t - 2 >= 0 && t - 2 < count))
        {
            const F32x4 u = halfSumOfHalves (s.down3.run (s.d3));
            storeLane0 (outLeft + t - 2, u);
            storeLane1 (outRight + t - 2, u);
        }
        if (! checked || (t - 1 >= 0 && t - 1 < count))
        {
            const F32x4 a = halfSumOfHalves (s.down2.run (s.d2a));
            const F32x4 b = halfSumOfHalves (s.down2.run (s.d2b));
            s.d3 = lowHalves (a, b); // the earlier sample (path 1) low, the later high
        }
        if (! checked || t < count)
        {
            const int at = Oversampling<float>::offset8x (t);
            const float* left8 = left.buffer8x.data() + at;
            const float* right8 = right.buffer8x.data() + at;
            const F32x4 l0 = load (left8), l1 = load (left8 + 4);
            const F32x4 r0 = load (right8), r1 = load (right8 + 4);
            const F32x4 a = halfSumOfHalves (s.down1.run (interleaveLow (l0, r0)));
            const F32x4 b = halfSumOfHalves (s.down1.run (interleaveHigh (l0, r0)));
            const F32x4 c = halfSumOfHalves (s.down1.run (interleaveLow (l1, r1)));
            const F32x4 d = halfSumOfHalves (s.down1.run (interleaveHigh (l1, r1)));
            s.d2a = lowHalves (a, b);
            s.d2b = lowHalves (c, d);
        }
    }

    /** Up iterations tu, tu + 1, ... and down iterations td, td + 1, ..., all with work for
        every stage: stereoFullIterations, with the wide backend where the machine has it
        (defined below). */
    void upAndDown (State& s, int tu, int td, int iterations) const noexcept;

    void at8x (int at, int count, At8xFunction fn) const noexcept
    {
        fn.apply (fn.context, left.buffer8x.data() + at, count);
        fn.apply (fn.context, right.buffer8x.data() + at, count);
    }
};

/** The buffers and signals of a two-channel block, as plain pointers (so that the wide file
    calls no function of a baseline type to reach them). */
struct StereoIo
{
    float* left8;
    float* right8;
    const float* inLeft;
    const float* inRight;
    float* outLeft;
    float* outRight;
};

/** The up and the down stage of a rate side by side in one V: lanes of the up stage's F32x4
    first (path 0 low), then the down stage's (path 0 high). Both stages of a rate have the
    same coefficients and the same number of invocations per iteration, so one sequence of the
    allpass steps serves both. */
template <int N, class V>
using StackedStage = AllpassLanes<N, V, 0xC3>;

template <int N, class V, class Up, class Down, std::size_t... C, std::size_t... M>
ONDREL_HALFBAND_STEP StackedStage<N, V> stackStages (const Up& up, const Down& down, std::index_sequence<C...>, std::index_sequence<M...>) noexcept
{
    StackedStage<N, V> w;
    ((w.c[C] = V::stack (up.c[C], down.c[C])), ...);
    ((w.m[M] = V::stack (up.m[M], down.m[M])), ...);
    if constexpr (halfband_detail::tininessBeforeRounding)
        w.s = V::stack (up.s, down.s);
    return w;
}

template <int N, class V, class Up, class Down>
ONDREL_HALFBAND_STEP StackedStage<N, V> stackStages (const Up& up, const Down& down) noexcept
{
    constexpr auto numPairs = static_cast<std::size_t> (StackedStage<N, V>::numPairs);
    return stackStages<N, V> (up, down, std::make_index_sequence<numPairs> {}, std::make_index_sequence<numPairs + 1> {});
}

template <int N, class V, class Up, class Down, std::size_t... M>
ONDREL_HALFBAND_STEP void unstackStages (const StackedStage<N, V>& w, Up& up, Down& down, std::index_sequence<M...>) noexcept
{
    ((up.m[M] = simd::firstHalf (w.m[M])), ...);
    ((down.m[M] = simd::secondHalf (w.m[M])), ...);
}

template <int N, class V, class Up, class Down>
ONDREL_HALFBAND_STEP void unstackStages (const StackedStage<N, V>& w, Up& up, Down& down) noexcept
{
    unstackStages<N, V> (w, up, down, std::make_index_sequence<static_cast<std::size_t> (StackedStage<N, V>::numPairs) + 1> {});
}

/** Up iterations tu, tu + 1, ... and down iterations td, td + 1, ... of TwoChannels, all with
    work for every stage, the up and the down stage of each rate in one V (StackedStage). Lane
    for lane the operations of TwoChannels::up and down, in the same order. */
template <class V>
ONDREL_HALFBAND_STEP void stereoFullIterations (TwoChannels::State& s, const StereoIo& io, int tu, int td, int iterations) noexcept
{
    using namespace simd;
    using O = Oversampling<float>;

    StackedStage<3, V> w3 = stackStages<3, V> (s.up3, s.down1);
    StackedStage<4, V> w4 = stackStages<4, V> (s.up2, s.down2);
    StackedStage<8, V> w8 = stackStages<8, V> (s.up1, s.down3);
    F32x4 y1 = s.y1, y2a = s.y2a, y2b = s.y2b, d2a = s.d2a, d2b = s.d2b, d3 = s.d3;

    for (int i = 0; i < iterations; ++i, ++tu, ++td)
    {
        // 4x <-> 8x: up3 on sample tu - 2, down1 on sample td.
        const int upAt = O::offset8x (tu - 2), downAt = O::offset8x (td);
        const F32x4 l0 = load (io.left8 + downAt), l1 = load (io.left8 + downAt + 4);
        const F32x4 r0 = load (io.right8 + downAt), r1 = load (io.right8 + downAt + 4);
        const V a = w3.run (V::stack (lowHalves (y2a, y2a), interleaveLow (l0, r0)));
        const V b = w3.run (V::stack (highHalves (y2a, y2a), interleaveHigh (l0, r0)));
        const V c = w3.run (V::stack (lowHalves (y2b, y2b), interleaveLow (l1, r1)));
        const V d = w3.run (V::stack (highHalves (y2b, y2b), interleaveHigh (l1, r1)));
        store (io.left8 + upAt, evenLanes (firstHalf (a), firstHalf (b)));
        store (io.left8 + upAt + 4, evenLanes (firstHalf (c), firstHalf (d)));
        store (io.right8 + upAt, oddLanes (firstHalf (a), firstHalf (b)));
        store (io.right8 + upAt + 4, oddLanes (firstHalf (c), firstHalf (d)));

        // 2x <-> 4x: up2 on sample tu - 1, down2 on sample td - 1.
        const V p = w4.run (V::stack (lowHalves (y1, y1), d2a));
        const V q = w4.run (V::stack (highHalves (y1, y1), d2b));
        y2a = firstHalf (p);
        y2b = firstHalf (q);
        d2a = halfSumsOfHalves (secondHalf (a), secondHalf (b));
        d2b = halfSumsOfHalves (secondHalf (c), secondHalf (d));

        // host rate <-> 2x: up1 on sample tu, down3 on sample td - 2.
        const V e = w8.run (V::stack (makeQuad (io.inLeft[tu], io.inRight[tu], io.inLeft[tu], io.inRight[tu]), d3));
        y1 = firstHalf (e);
        d3 = halfSumsOfHalves (secondHalf (p), secondHalf (q));
        const F32x4 u = halfSumOfHalves (secondHalf (e));
        storeLane0 (io.outLeft + td - 2, u);
        storeLane1 (io.outRight + td - 2, u);
    }

    unstackStages<3, V> (w3, s.up3, s.down1);
    unstackStages<4, V> (w4, s.up2, s.down2);
    unstackStages<8, V> (w8, s.up1, s.down3);
    s.y1 = y1;
    s.y2a = y2a;
    s.y2b = y2b;
    s.d2a = d2a;
    s.d2b = d2b;
    s.d3 = d3;
}

/** True when processStereo runs its full iterations with AVX now: the machine has it, this
    build has the loop, and the tests have not switched it off (Oversampling.cpp). */
bool wideStereoActive() noexcept;

namespace avx
{
/** stereoFullIterations with simd::F32x8 (OversamplingAvx.cpp, the one file built with AVX;
    call only where wideStereoActive()). */
void stereoFullIterations (TwoChannels::State& s, const StereoIo& io, int tu, int td, int iterations) noexcept;
/** Whether this build has that loop at all (x86-64 with g++ or clang). */
bool haveLoop() noexcept;
} // namespace avx

inline void TwoChannels::upAndDown (State& s, int tu, int td, int iterations) const noexcept
{
    if (iterations <= 0)
        return;
    const StereoIo io { left.buffer8x.data(), right.buffer8x.data(), inLeft, inRight, outLeft, outRight };
    if (wideStereoActive())
        avx::stereoFullIterations (s, io, tu, td, iterations);
    else
        stereoFullIterations<simd::Twice<simd::F32x4>> (s, io, tu, td, iterations);
}

} // namespace ondrel::dsp::oversampling_detail
