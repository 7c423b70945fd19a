#pragma once

// The curve's operation sequence (see ClipCurve.h for the formula), written once as function
// templates over the lane type F: float for one sample, simd::F32x4 for the baseline path and
// the eight- and sixteen-lane types of the wide x86 backends (ClipCurveWideLoop.h); applyBlocks
// is the one loop all the vector paths run. Every step is one IEEE operation or
// a bit operation per lane, so every instantiation gives the same bits for the same input.
//
// Only the dsp library's own sources include this file, and it must come after every lane type
// it is instantiated with has been declared with its simd functions (the calls below are
// qualified, so they see the overloads declared before this point).

#include "FastMathKernels.h"
#include "Simd.h"

namespace ondrel::dsp::curvekernel
{

/** The curve's constants (ClipCurve's, with the shape negated), as plain floats. */
struct Constants
{
    float w;    // softWidth
    float f;    // knee
    float d;    // hardScale
    float negS; // -shape
    float k;    // exponent
    bool exponential;
};

/** The same constants in every lane of F, built once per block. */
template <class F>
struct Lanes
{
    F w, f, d, negS, k, one, minusOne;
};

/** Lanes<F> from c, with broadcast(float) -> F. */
template <class F, class Broadcast>
ONDREL_DSP_KERNEL Lanes<F> lanesOf(const Constants& c, Broadcast broadcast) noexcept
{
    return {broadcast(c.w), broadcast(c.f), broadcast(c.d), broadcast(c.negS), broadcast(c.k), broadcast(1.0f), broadcast(-1.0f)};
}

/** q for p at or past the knee (or NaN): the exponential limb or the power limb. */
template <bool Exponential, class F>
ONDREL_DSP_KERNEL F softValue(const Lanes<F>& c, F p) noexcept
{
    F e;
    if constexpr (Exponential)
    {
        e = fastmath::detail::exp(-((p + c.minusOne) + c.w) / c.w);
    }
    else
    {
        // E = (1 - u)^k, a base that is not positive (u >= 1) or not a number counting as 0.
        // The base is never rounded (see ClipCurve.h).
        const F u = ((p - c.f) * c.negS) / c.w;
        e = fastmath::detail::powOneMinus(u, c.k);
    }
    return (c.one - e) * c.w + c.f;
}

/** The curve at x. Lanes that stay linear are evaluated at the knee instead of at p, so they
    cannot raise overflow flags the one-sample path would not. */
template <bool Exponential, class F>
ONDREL_DSP_KERNEL F apply(const Lanes<F>& c, F x) noexcept
{
    const F p = simd::abs(x) / c.d;
    const auto linear = c.f > p;
    F q = p;
    if (!simd::allOf(linear))
        q = simd::select(linear, p, softValue<Exponential>(c, simd::select(linear, c.f, p)));
    const F v = q * c.d;
    return simd::copySign(simd::minOf(v, c.one), x); // v < 1 ? v : 1, NaN gives 1
}

/** The curve on input[i, m) into output[i, m), Block::lanes samples a step, for the largest m
    not above count with m - i a multiple of that; returns m. input == output is allowed. */
template <class Block, bool Exponential>
inline int applyBlocks(const Constants& constants, const float* input, float* output, int i, int count) noexcept
{
    const Lanes<Block> c = lanesOf<Block>(constants, Block::broadcast);
    for (; i + Block::lanes <= count; i += Block::lanes)
        simd::store(output + i, apply<Exponential>(c, Block::load(input + i)));
    return i;
}

} // namespace ondrel::dsp::curvekernel
