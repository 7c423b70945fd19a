/*
 * Puts the wide double and bit-pattern lanes in single registers, under the same names as the
 * register pairs of SimdAvx.h, which drop out once __AVX512F__ is defined, so the two sets never
 * clash. Loops templated over the lane type can widen F32x8 to F64x8, calculate there, cross to
 * U64x8 and back with asBits and asDouble, then narrow. Comparisons yield one bit per lane, which
 * select consumes.
 */
#pragma once

// The AVX-512 backend of the vector vocabulary: F64x8 / U64x8, eight doubles in one AVX-512
// register (the float lanes stay F32x8, SimdAvx.h). Included only by the file built with
// AVX-512F enabled; internal linkage throughout, as in SimdAvx.h.

#include "SimdAvx.h"

#if !defined(__AVX512F__)
#error "SimdAvx512.h belongs to the file built with AVX-512F enabled"
#endif

namespace ondrel::dsp::simd
{
inline namespace
{

struct F64x8
{
    __m512d v;

    F64x8() = default;
    // Implicit, so that the operators below can return an intrinsic's raw result directly.
    ONDREL_SIMD_INLINE F64x8(__m512d x) noexcept : v(x) {}
    ONDREL_SIMD_INLINE F64x8(double x) noexcept : v(_mm512_set1_pd(x)) {} // broadcast
};

struct Mask64x8
{
    __mmask8 v;
};

struct U64x8
{
    __m512i v;

    U64x8() = default;
    ONDREL_SIMD_INLINE U64x8(__m512i x) noexcept : v(x) {}
    ONDREL_SIMD_INLINE U64x8(std::uint64_t x) noexcept : v(_mm512_set1_epi64(static_cast<long long>(x))) {} // broadcast
};

ONDREL_SIMD_INLINE F64x8 operator+(F64x8 a, F64x8 b) noexcept { return _mm512_add_pd(a.v, b.v); }
ONDREL_SIMD_INLINE F64x8 operator-(F64x8 a, F64x8 b) noexcept { return _mm512_sub_pd(a.v, b.v); }
ONDREL_SIMD_INLINE F64x8 operator*(F64x8 a, F64x8 b) noexcept { return _mm512_mul_pd(a.v, b.v); }
ONDREL_SIMD_INLINE F64x8 operator/(F64x8 a, F64x8 b) noexcept { return _mm512_div_pd(a.v, b.v); }
// Operand order matters: minOf(NaN, 1.0) gives 1.0, but minOf(1.0, NaN) gives NaN.
ONDREL_SIMD_INLINE F64x8 minOf(F64x8 a, F64x8 b) noexcept { return _mm512_min_pd(a.v, b.v); }
ONDREL_SIMD_INLINE F64x8 maxOf(F64x8 a, F64x8 b) noexcept { return _mm512_max_pd(a.v, b.v); }
// Ordered comparison: a NaN in either operand clears the lane's bit, so select then takes its b.
ONDREL_SIMD_INLINE Mask64x8 operator==(F64x8 a, F64x8 b) noexcept { return {_mm512_cmp_pd_mask(a.v, b.v, _CMP_EQ_OQ)}; }
ONDREL_SIMD_INLINE Mask64x8 operator>=(F64x8 a, F64x8 b) noexcept { return {_mm512_cmp_pd_mask(a.v, b.v, _CMP_GE_OS)}; }
// The intrinsic takes its last operand where a bit is set, hence b before a: mask 0x01 gives lane
// 0 from a, lanes 1-7 from b.
ONDREL_SIMD_INLINE F64x8 select(Mask64x8 m, F64x8 a, F64x8 b) noexcept { return _mm512_mask_blend_pd(m.v, b.v, a.v); }
ONDREL_SIMD_INLINE U64x8 asBits(F64x8 a) noexcept { return _mm512_castpd_si512(a.v); }
ONDREL_SIMD_INLINE F64x8 asDouble(U64x8 a) noexcept { return _mm512_castsi512_pd(a.v); }
ONDREL_SIMD_INLINE U64x8 operator+(U64x8 a, U64x8 b) noexcept { return _mm512_add_epi64(a.v, b.v); }
ONDREL_SIMD_INLINE U64x8 operator-(U64x8 a, U64x8 b) noexcept { return _mm512_sub_epi64(a.v, b.v); }
ONDREL_SIMD_INLINE U64x8 operator|(U64x8 a, U64x8 b) noexcept { return _mm512_or_si512(a.v, b.v); }

template <int N>
ONDREL_SIMD_INLINE U64x8 shiftLeft(U64x8 a) noexcept
{
    return _mm512_slli_epi64(a.v, N);
}

// Logical shift, as on the scalar uint64_t: zeros enter at the top, so a lane with only bit 63
// set, shifted by 63, gives 1.
template <int N>
ONDREL_SIMD_INLINE U64x8 shiftRight(U64x8 a) noexcept
{
    return _mm512_srli_epi64(a.v, N);
}

ONDREL_SIMD_INLINE F64x8 widen(F32x8 a) noexcept { return _mm512_cvtps_pd(a.v); }
ONDREL_SIMD_INLINE F32x8 narrow(F64x8 a) noexcept { return {_mm512_cvtpd_ps(a.v)}; }

} // namespace
} // namespace ondrel::dsp::simd
