#pragma once

// The AVX backend of the vector vocabulary: F32x8, eight floats in one AVX register, and (where
// AVX2 is enabled and AVX-512 is not, see SimdAvx512.h) F64x8 / U64x8 as two AVX registers each.
// Included only by the files built with that instruction set (see Simd.h): everything here has
// internal linkage (an unnamed namespace, so every template instantiated with these types has it
// too), and these files call only forced-inline functions on the baseline types, so none of
// their code can take the place of baseline code elsewhere. Every operation is one IEEE
// operation or one bit operation per lane, as in SimdSse2.h (AVX without FMA).

#include "Simd.h"

#if !defined(__AVX__)
#error "SimdAvx.h belongs to files built with AVX enabled"
#endif

#include <immintrin.h>

#include <cstdint>

namespace ondrel::dsp::simd
{
inline namespace
{

struct F32x8
{
    __m256 v;

    static constexpr int lanes = 8;
    ONDREL_SIMD_INLINE static F32x8 load(const float* p) noexcept { return {_mm256_loadu_ps(p)}; }
    ONDREL_SIMD_INLINE static F32x8 broadcast(float x) noexcept { return {_mm256_set1_ps(x)}; }
    /** [first | second]: first in lanes 0-3, second in lanes 4-7. */
    ONDREL_SIMD_INLINE static F32x8 stack(F32x4 first, F32x4 second) noexcept
    {
        return {_mm256_insertf128_ps(_mm256_castps128_ps256(first.v), second.v, 1)};
    }
};

struct Mask32x8
{
    __m256 v;
};

ONDREL_SIMD_INLINE void store(float* p, F32x8 a) noexcept { _mm256_storeu_ps(p, a.v); }
ONDREL_SIMD_INLINE F32x8 operator+(F32x8 a, F32x8 b) noexcept { return {_mm256_add_ps(a.v, b.v)}; }
ONDREL_SIMD_INLINE F32x8 operator-(F32x8 a, F32x8 b) noexcept { return {_mm256_sub_ps(a.v, b.v)}; }
ONDREL_SIMD_INLINE F32x8 operator*(F32x8 a, F32x8 b) noexcept { return {_mm256_mul_ps(a.v, b.v)}; }
ONDREL_SIMD_INLINE F32x8 operator/(F32x8 a, F32x8 b) noexcept { return {_mm256_div_ps(a.v, b.v)}; }
ONDREL_SIMD_INLINE F32x8 operator-(F32x8 a) noexcept { return {_mm256_xor_ps(a.v, _mm256_set1_ps(-0.0f))}; }
ONDREL_SIMD_INLINE F32x8 abs(F32x8 a) noexcept { return {_mm256_andnot_ps(_mm256_set1_ps(-0.0f), a.v)}; }

ONDREL_SIMD_INLINE F32x8 copySign(F32x8 magnitude, F32x8 sign) noexcept
{
    const __m256 signBit = _mm256_set1_ps(-0.0f);
    return {_mm256_or_ps(_mm256_andnot_ps(signBit, magnitude.v), _mm256_and_ps(signBit, sign.v))};
}

// cmpgt_ps is "less than, ordered, signalling" with the operands swapped.
ONDREL_SIMD_INLINE Mask32x8 operator>(F32x8 a, F32x8 b) noexcept { return {_mm256_cmp_ps(a.v, b.v, _CMP_GT_OS)}; }
ONDREL_SIMD_INLINE F32x8 select(Mask32x8 m, F32x8 a, F32x8 b) noexcept { return {_mm256_blendv_ps(b.v, a.v, m.v)}; }
ONDREL_SIMD_INLINE bool allOf(Mask32x8 m) noexcept { return _mm256_movemask_ps(m.v) == 0xff; }
ONDREL_SIMD_INLINE F32x8 minOf(F32x8 a, F32x8 b) noexcept { return {_mm256_min_ps(a.v, b.v)}; }
ONDREL_SIMD_INLINE F32x8 maxOf(F32x8 a, F32x8 b) noexcept { return {_mm256_max_ps(a.v, b.v)}; }

/** Bit i of Mask set: lane i from b, otherwise from a. */
template <int Mask>
ONDREL_SIMD_INLINE F32x8 blend(F32x8 a, F32x8 b) noexcept
{
    return {_mm256_blend_ps(a.v, b.v, Mask & 0xff)};
}

ONDREL_SIMD_INLINE F32x4 firstHalf(F32x8 a) noexcept { return {_mm256_castps256_ps128(a.v)}; }
ONDREL_SIMD_INLINE F32x4 secondHalf(F32x8 a) noexcept { return {_mm256_extractf128_ps(a.v, 1)}; }

#if defined(__AVX2__) && !defined(__AVX512F__)

struct F64x8
{
    __m256d lo, hi; // lanes 0-3 and lanes 4-7

    F64x8() = default;
    ONDREL_SIMD_INLINE F64x8(__m256d l, __m256d h) noexcept : lo(l), hi(h) {}
    ONDREL_SIMD_INLINE F64x8(double x) noexcept : lo(_mm256_set1_pd(x)), hi(lo) {} // broadcast
};

struct Mask64x8
{
    __m256d lo, hi;
};

struct U64x8
{
    __m256i lo, hi;

    U64x8() = default;
    ONDREL_SIMD_INLINE U64x8(__m256i l, __m256i h) noexcept : lo(l), hi(h) {}
    ONDREL_SIMD_INLINE U64x8(std::uint64_t x) noexcept : lo(_mm256_set1_epi64x(static_cast<long long>(x))), hi(lo) {} // broadcast
};

#define ONDREL_SIMD_PAIRWISE(T, op, a, b) T(op((a).lo, (b).lo), op((a).hi, (b).hi))

ONDREL_SIMD_INLINE F64x8 operator+(F64x8 a, F64x8 b) noexcept { return ONDREL_SIMD_PAIRWISE(F64x8, _mm256_add_pd, a, b); }
ONDREL_SIMD_INLINE F64x8 operator-(F64x8 a, F64x8 b) noexcept { return ONDREL_SIMD_PAIRWISE(F64x8, _mm256_sub_pd, a, b); }
ONDREL_SIMD_INLINE F64x8 operator*(F64x8 a, F64x8 b) noexcept { return ONDREL_SIMD_PAIRWISE(F64x8, _mm256_mul_pd, a, b); }
ONDREL_SIMD_INLINE F64x8 operator/(F64x8 a, F64x8 b) noexcept { return ONDREL_SIMD_PAIRWISE(F64x8, _mm256_div_pd, a, b); }
ONDREL_SIMD_INLINE F64x8 minOf(F64x8 a, F64x8 b) noexcept { return ONDREL_SIMD_PAIRWISE(F64x8, _mm256_min_pd, a, b); }
ONDREL_SIMD_INLINE F64x8 maxOf(F64x8 a, F64x8 b) noexcept { return ONDREL_SIMD_PAIRWISE(F64x8, _mm256_max_pd, a, b); }
ONDREL_SIMD_INLINE Mask64x8 operator==(F64x8 a, F64x8 b) noexcept
{
    return {_mm256_cmp_pd(a.lo, b.lo, _CMP_EQ_OQ), _mm256_cmp_pd(a.hi, b.hi, _CMP_EQ_OQ)};
}
ONDREL_SIMD_INLINE Mask64x8 operator>=(F64x8 a, F64x8 b) noexcept
{
    return {_mm256_cmp_pd(a.lo, b.lo, _CMP_GE_OS), _mm256_cmp_pd(a.hi, b.hi, _CMP_GE_OS)};
}
ONDREL_SIMD_INLINE F64x8 select(Mask64x8 m, F64x8 a, F64x8 b) noexcept
{
    return {_mm256_blendv_pd(b.lo, a.lo, m.lo), _mm256_blendv_pd(b.hi, a.hi, m.hi)};
}
ONDREL_SIMD_INLINE U64x8 asBits(F64x8 a) noexcept { return {_mm256_castpd_si256(a.lo), _mm256_castpd_si256(a.hi)}; }
ONDREL_SIMD_INLINE F64x8 asDouble(U64x8 a) noexcept { return {_mm256_castsi256_pd(a.lo), _mm256_castsi256_pd(a.hi)}; }
ONDREL_SIMD_INLINE U64x8 operator+(U64x8 a, U64x8 b) noexcept { return ONDREL_SIMD_PAIRWISE(U64x8, _mm256_add_epi64, a, b); }
ONDREL_SIMD_INLINE U64x8 operator-(U64x8 a, U64x8 b) noexcept { return ONDREL_SIMD_PAIRWISE(U64x8, _mm256_sub_epi64, a, b); }
ONDREL_SIMD_INLINE U64x8 operator|(U64x8 a, U64x8 b) noexcept { return ONDREL_SIMD_PAIRWISE(U64x8, _mm256_or_si256, a, b); }

#undef ONDREL_SIMD_PAIRWISE

template <int N>
ONDREL_SIMD_INLINE U64x8 shiftLeft(U64x8 a) noexcept
{
    return {_mm256_slli_epi64(a.lo, N), _mm256_slli_epi64(a.hi, N)};
}

template <int N>
ONDREL_SIMD_INLINE U64x8 shiftRight(U64x8 a) noexcept
{
    return {_mm256_srli_epi64(a.lo, N), _mm256_srli_epi64(a.hi, N)};
}

ONDREL_SIMD_INLINE F64x8 widen(F32x8 a) noexcept
{
    return {_mm256_cvtps_pd(_mm256_castps256_ps128(a.v)), _mm256_cvtps_pd(_mm256_extractf128_ps(a.v, 1))};
}

ONDREL_SIMD_INLINE F32x8 narrow(F64x8 a) noexcept
{
    return {_mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(a.lo)), _mm256_cvtpd_ps(a.hi), 1)};
}

#endif

} // namespace
} // namespace ondrel::dsp::simd
