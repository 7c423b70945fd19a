#pragma once

// A deliberately tiny four-lane single-precision vector for the clipping curve.
//
// Every function here is exactly one IEEE-754 operation per lane (or a pure
// bit operation such as abs, negate, copySign and select), so a sequence of
// these calls yields, lane by lane, the very same bits as the same sequence of
// scalar float operations. That is what lets the block path of ClipCurve equal
// its one-sample path bit for bit. Keep it that way: nothing in here may fuse,
// approximate or reorder arithmetic.
//
// On x86-64 (where SSE2 is part of the base instruction set) the lanes live in
// an SSE register. Elsewhere, or when ONDREL_DSP_NO_SIMD is defined, a plain
// array with per-lane scalar code is used; it has the same semantics, only
// slower.
//
// minOf / maxOf follow the SSE rule and NOT std::min / std::max:
//   minOf(a, b) = a < b ? a : b     maxOf(a, b) = a > b ? a : b
// so when either operand is NaN (or both are zeros) the second operand is
// returned. The curve relies on this to turn a NaN into a chosen constant.

#include <cmath>
#include <cstdint>
#include <cstring>

#if !defined(ONDREL_DSP_NO_SIMD) && \
    (defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
#define ONDREL_DSP_SSE2 1
#include <emmintrin.h>
#else
#define ONDREL_DSP_SSE2 0
#endif

namespace ondrel::dsp::simd
{

#if ONDREL_DSP_SSE2

struct F32x4
{
    __m128 v;
};

// Per-lane all-ones (true) or all-zeros (false).
struct Mask4
{
    __m128 v;
};

inline F32x4 load(const float* p) noexcept { return {_mm_loadu_ps(p)}; }
inline void store(float* p, F32x4 a) noexcept { _mm_storeu_ps(p, a.v); }
inline F32x4 broadcast(float x) noexcept { return {_mm_set1_ps(x)}; }

inline F32x4 operator+(F32x4 a, F32x4 b) noexcept { return {_mm_add_ps(a.v, b.v)}; }
inline F32x4 operator-(F32x4 a, F32x4 b) noexcept { return {_mm_sub_ps(a.v, b.v)}; }
inline F32x4 operator*(F32x4 a, F32x4 b) noexcept { return {_mm_mul_ps(a.v, b.v)}; }
inline F32x4 operator/(F32x4 a, F32x4 b) noexcept { return {_mm_div_ps(a.v, b.v)}; }

inline F32x4 operator-(F32x4 a) noexcept { return {_mm_xor_ps(a.v, _mm_set1_ps(-0.0f))}; }
inline F32x4 abs(F32x4 a) noexcept { return {_mm_andnot_ps(_mm_set1_ps(-0.0f), a.v)}; }

// Magnitude bits of `magnitude` with the sign bit of `sign`.
inline F32x4 copySign(F32x4 magnitude, F32x4 sign) noexcept
{
    const __m128 signBit = _mm_set1_ps(-0.0f);
    return {_mm_or_ps(_mm_andnot_ps(signBit, magnitude.v), _mm_and_ps(signBit, sign.v))};
}

inline Mask4 operator>(F32x4 a, F32x4 b) noexcept { return {_mm_cmpgt_ps(a.v, b.v)}; }

// m ? a : b, per lane.
inline F32x4 select(Mask4 m, F32x4 a, F32x4 b) noexcept
{
    return {_mm_or_ps(_mm_and_ps(m.v, a.v), _mm_andnot_ps(m.v, b.v))};
}

inline F32x4 minOf(F32x4 a, F32x4 b) noexcept { return {_mm_min_ps(a.v, b.v)}; }
inline F32x4 maxOf(F32x4 a, F32x4 b) noexcept { return {_mm_max_ps(a.v, b.v)}; }

inline bool allOf(Mask4 m) noexcept { return _mm_movemask_ps(m.v) == 0xf; }

#else

struct F32x4
{
    float v[4];
};

struct Mask4
{
    bool v[4];
};

inline F32x4 load(const float* p) noexcept
{
    F32x4 r;
    std::memcpy(r.v, p, sizeof r.v);
    return r;
}

inline void store(float* p, F32x4 a) noexcept { std::memcpy(p, a.v, sizeof a.v); }

inline F32x4 broadcast(float x) noexcept { return {{x, x, x, x}}; }

#define ONDREL_DSP_LANEWISE(expr)                                                                  \
    F32x4 r;                                                                                       \
    for (int i = 0; i < 4; ++i)                                                                    \
        r.v[i] = (expr);                                                                           \
    return r

inline F32x4 operator+(F32x4 a, F32x4 b) noexcept { ONDREL_DSP_LANEWISE(a.v[i] + b.v[i]); }
inline F32x4 operator-(F32x4 a, F32x4 b) noexcept { ONDREL_DSP_LANEWISE(a.v[i] - b.v[i]); }
inline F32x4 operator*(F32x4 a, F32x4 b) noexcept { ONDREL_DSP_LANEWISE(a.v[i] * b.v[i]); }
inline F32x4 operator/(F32x4 a, F32x4 b) noexcept { ONDREL_DSP_LANEWISE(a.v[i] / b.v[i]); }
inline F32x4 operator-(F32x4 a) noexcept { ONDREL_DSP_LANEWISE(-a.v[i]); }
inline F32x4 abs(F32x4 a) noexcept { ONDREL_DSP_LANEWISE(std::fabs(a.v[i])); }
inline F32x4 copySign(F32x4 magnitude, F32x4 sign) noexcept
{
    ONDREL_DSP_LANEWISE(std::copysign(magnitude.v[i], sign.v[i]));
}
inline F32x4 select(Mask4 m, F32x4 a, F32x4 b) noexcept { ONDREL_DSP_LANEWISE(m.v[i] ? a.v[i] : b.v[i]); }
inline F32x4 minOf(F32x4 a, F32x4 b) noexcept { ONDREL_DSP_LANEWISE(a.v[i] < b.v[i] ? a.v[i] : b.v[i]); }
inline F32x4 maxOf(F32x4 a, F32x4 b) noexcept { ONDREL_DSP_LANEWISE(a.v[i] > b.v[i] ? a.v[i] : b.v[i]); }

#undef ONDREL_DSP_LANEWISE

inline Mask4 operator>(F32x4 a, F32x4 b) noexcept
{
    Mask4 m;
    for (int i = 0; i < 4; ++i)
        m.v[i] = a.v[i] > b.v[i];
    return m;
}

inline bool allOf(Mask4 m) noexcept { return m.v[0] && m.v[1] && m.v[2] && m.v[3]; }

#endif

} // namespace ondrel::dsp::simd
