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
// Besides the float lanes there are four double lanes (F64x4) and their bit
// patterns (U64x4), used for double-precision intermediates; the same
// functions also exist for plain float / double / std::uint64_t, so one
// function template can spell out an operation sequence once for both the
// one-value and the four-lane case.
//
// minOf / maxOf follow the SSE rule and NOT std::min / std::max:
//   minOf(a, b) = a < b ? a : b     maxOf(a, b) = a > b ? a : b
// so when either operand is NaN (or both are zeros) the second operand is
// returned. The curve relies on this to turn a NaN into a chosen constant.

#include <bit>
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

struct F64x4
{
    __m128d lo, hi; // lanes 0, 1 and lanes 2, 3

    F64x4() = default;
    F64x4(__m128d l, __m128d h) noexcept : lo(l), hi(h) {}
    F64x4(double x) noexcept : lo(_mm_set1_pd(x)), hi(lo) {} // broadcast
};

struct MaskD4
{
    __m128d lo, hi;
};

struct U64x4
{
    __m128i lo, hi;

    U64x4() = default;
    U64x4(__m128i l, __m128i h) noexcept : lo(l), hi(h) {}
    U64x4(std::uint64_t x) noexcept : lo(_mm_set1_epi64x(static_cast<long long>(x))), hi(lo) {} // broadcast
};

#define ONDREL_DSP_PAIRWISE(T, op, a, b) T(op((a).lo, (b).lo), op((a).hi, (b).hi))

inline F64x4 operator+(F64x4 a, F64x4 b) noexcept { return ONDREL_DSP_PAIRWISE(F64x4, _mm_add_pd, a, b); }
inline F64x4 operator-(F64x4 a, F64x4 b) noexcept { return ONDREL_DSP_PAIRWISE(F64x4, _mm_sub_pd, a, b); }
inline F64x4 operator*(F64x4 a, F64x4 b) noexcept { return ONDREL_DSP_PAIRWISE(F64x4, _mm_mul_pd, a, b); }
inline F64x4 operator/(F64x4 a, F64x4 b) noexcept { return ONDREL_DSP_PAIRWISE(F64x4, _mm_div_pd, a, b); }
inline F64x4 minOf(F64x4 a, F64x4 b) noexcept { return ONDREL_DSP_PAIRWISE(F64x4, _mm_min_pd, a, b); }
inline F64x4 maxOf(F64x4 a, F64x4 b) noexcept { return ONDREL_DSP_PAIRWISE(F64x4, _mm_max_pd, a, b); }

inline MaskD4 operator==(F64x4 a, F64x4 b) noexcept { return {_mm_cmpeq_pd(a.lo, b.lo), _mm_cmpeq_pd(a.hi, b.hi)}; }
inline MaskD4 operator>=(F64x4 a, F64x4 b) noexcept { return {_mm_cmpge_pd(a.lo, b.lo), _mm_cmpge_pd(a.hi, b.hi)}; }

inline F64x4 select(MaskD4 m, F64x4 a, F64x4 b) noexcept
{
    return {_mm_or_pd(_mm_and_pd(m.lo, a.lo), _mm_andnot_pd(m.lo, b.lo)),
            _mm_or_pd(_mm_and_pd(m.hi, a.hi), _mm_andnot_pd(m.hi, b.hi))};
}

inline U64x4 asBits(F64x4 a) noexcept { return {_mm_castpd_si128(a.lo), _mm_castpd_si128(a.hi)}; }
inline F64x4 asDouble(U64x4 a) noexcept { return {_mm_castsi128_pd(a.lo), _mm_castsi128_pd(a.hi)}; }

inline U64x4 operator+(U64x4 a, U64x4 b) noexcept { return ONDREL_DSP_PAIRWISE(U64x4, _mm_add_epi64, a, b); }
inline U64x4 operator-(U64x4 a, U64x4 b) noexcept { return ONDREL_DSP_PAIRWISE(U64x4, _mm_sub_epi64, a, b); }
inline U64x4 operator|(U64x4 a, U64x4 b) noexcept { return ONDREL_DSP_PAIRWISE(U64x4, _mm_or_si128, a, b); }

#undef ONDREL_DSP_PAIRWISE

template <int N>
U64x4 shiftLeft(U64x4 a) noexcept
{
    return {_mm_slli_epi64(a.lo, N), _mm_slli_epi64(a.hi, N)};
}

template <int N>
U64x4 shiftRight(U64x4 a) noexcept
{
    return {_mm_srli_epi64(a.lo, N), _mm_srli_epi64(a.hi, N)};
}

// Exact float -> double per lane, and double -> float rounded to nearest.
inline F64x4 widen(F32x4 a) noexcept { return {_mm_cvtps_pd(a.v), _mm_cvtps_pd(_mm_movehl_ps(a.v, a.v))}; }
inline F32x4 narrow(F64x4 a) noexcept { return {_mm_movelh_ps(_mm_cvtpd_ps(a.lo), _mm_cvtpd_ps(a.hi))}; }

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

struct F64x4
{
    double v[4];

    F64x4() = default;
    F64x4(double x) noexcept : v{x, x, x, x} {} // broadcast
};

struct MaskD4
{
    bool v[4];
};

struct U64x4
{
    std::uint64_t v[4];

    U64x4() = default;
    U64x4(std::uint64_t x) noexcept : v{x, x, x, x} {} // broadcast
};

#define ONDREL_DSP_LANEWISE_AS(T, expr)                                                            \
    T r;                                                                                           \
    for (int i = 0; i < 4; ++i)                                                                    \
        r.v[i] = (expr);                                                                           \
    return r

inline F64x4 operator+(F64x4 a, F64x4 b) noexcept { ONDREL_DSP_LANEWISE_AS(F64x4, a.v[i] + b.v[i]); }
inline F64x4 operator-(F64x4 a, F64x4 b) noexcept { ONDREL_DSP_LANEWISE_AS(F64x4, a.v[i] - b.v[i]); }
inline F64x4 operator*(F64x4 a, F64x4 b) noexcept { ONDREL_DSP_LANEWISE_AS(F64x4, a.v[i] * b.v[i]); }
inline F64x4 operator/(F64x4 a, F64x4 b) noexcept { ONDREL_DSP_LANEWISE_AS(F64x4, a.v[i] / b.v[i]); }
inline F64x4 minOf(F64x4 a, F64x4 b) noexcept { ONDREL_DSP_LANEWISE_AS(F64x4, a.v[i] < b.v[i] ? a.v[i] : b.v[i]); }
inline F64x4 maxOf(F64x4 a, F64x4 b) noexcept { ONDREL_DSP_LANEWISE_AS(F64x4, a.v[i] > b.v[i] ? a.v[i] : b.v[i]); }
inline MaskD4 operator==(F64x4 a, F64x4 b) noexcept { ONDREL_DSP_LANEWISE_AS(MaskD4, a.v[i] == b.v[i]); }
inline MaskD4 operator>=(F64x4 a, F64x4 b) noexcept { ONDREL_DSP_LANEWISE_AS(MaskD4, a.v[i] >= b.v[i]); }
inline F64x4 select(MaskD4 m, F64x4 a, F64x4 b) noexcept { ONDREL_DSP_LANEWISE_AS(F64x4, m.v[i] ? a.v[i] : b.v[i]); }
inline U64x4 asBits(F64x4 a) noexcept { ONDREL_DSP_LANEWISE_AS(U64x4, std::bit_cast<std::uint64_t>(a.v[i])); }
inline F64x4 asDouble(U64x4 a) noexcept { ONDREL_DSP_LANEWISE_AS(F64x4, std::bit_cast<double>(a.v[i])); }
inline U64x4 operator+(U64x4 a, U64x4 b) noexcept { ONDREL_DSP_LANEWISE_AS(U64x4, a.v[i] + b.v[i]); }
inline U64x4 operator-(U64x4 a, U64x4 b) noexcept { ONDREL_DSP_LANEWISE_AS(U64x4, a.v[i] - b.v[i]); }
inline U64x4 operator|(U64x4 a, U64x4 b) noexcept { ONDREL_DSP_LANEWISE_AS(U64x4, a.v[i] | b.v[i]); }

template <int N>
U64x4 shiftLeft(U64x4 a) noexcept
{
    ONDREL_DSP_LANEWISE_AS(U64x4, a.v[i] << N);
}

template <int N>
U64x4 shiftRight(U64x4 a) noexcept
{
    ONDREL_DSP_LANEWISE_AS(U64x4, a.v[i] >> N);
}

inline F64x4 widen(F32x4 a) noexcept { ONDREL_DSP_LANEWISE_AS(F64x4, static_cast<double>(a.v[i])); }
inline F32x4 narrow(F64x4 a) noexcept { ONDREL_DSP_LANEWISE_AS(F32x4, static_cast<float>(a.v[i])); }

#undef ONDREL_DSP_LANEWISE_AS

#endif

// The one-value counterparts of the float-lane functions above (a plain bool for a mask).
inline float abs(float a) noexcept { return std::fabs(a); }
inline float copySign(float magnitude, float sign) noexcept { return std::copysign(magnitude, sign); }
inline float select(bool m, float a, float b) noexcept { return m ? a : b; }
inline float minOf(float a, float b) noexcept { return a < b ? a : b; }
inline bool allOf(bool m) noexcept { return m; }

// The one-value counterparts of the double-lane functions above.
inline double minOf(double a, double b) noexcept { return a < b ? a : b; }
inline double maxOf(double a, double b) noexcept { return a > b ? a : b; }
inline double select(bool m, double a, double b) noexcept { return m ? a : b; }
inline std::uint64_t asBits(double a) noexcept { return std::bit_cast<std::uint64_t>(a); }
inline double asDouble(std::uint64_t a) noexcept { return std::bit_cast<double>(a); }

template <int N>
std::uint64_t shiftLeft(std::uint64_t a) noexcept
{
    return a << N;
}

template <int N>
std::uint64_t shiftRight(std::uint64_t a) noexcept
{
    return a >> N;
}

inline double widen(float a) noexcept { return static_cast<double>(a); }
inline float narrow(double a) noexcept { return static_cast<float>(a); }

} // namespace ondrel::dsp::simd
