#pragma once

// The SSE2 backend of the vector vocabulary (see Simd.h, which includes it): the x86-64
// baseline. F32x2 is an SSE register of which only lanes 0 and 1 carry data; lanes 2 and 3
// never reach a result (they hold zeros or copies of data lanes, nothing a data lane could not
// hold).

#include <emmintrin.h>

#include <cstdint>

namespace ondrel::dsp::simd
{

struct F32x4
{
    __m128 v;

    static constexpr int lanes = 4;
    ONDREL_SIMD_INLINE static F32x4 load(const float* p) noexcept { return {_mm_loadu_ps(p)}; }
    ONDREL_SIMD_INLINE static F32x4 broadcast(float x) noexcept { return {_mm_set1_ps(x)}; }
};

struct Mask32x4
{
    __m128 v;
};

struct F32x2
{
    __m128 v;

    static constexpr int lanes = 2;
    ONDREL_SIMD_INLINE static F32x2 load(const float* p) noexcept
    {
        return {_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)))};
    }
    ONDREL_SIMD_INLINE static F32x2 broadcast(float x) noexcept
    {
        const __m128 s = _mm_set_ss(x);
        return {_mm_unpacklo_ps(s, s)};
    }
};

// ---- F32x4 ----

/** p[0 .. 3]; p needs no particular alignment. */
ONDREL_SIMD_INLINE F32x4 load(const float* p) noexcept { return F32x4::load(p); }
ONDREL_SIMD_INLINE F32x4 broadcast(float x) noexcept { return F32x4::broadcast(x); }
ONDREL_SIMD_INLINE void store(float* p, F32x4 a) noexcept { _mm_storeu_ps(p, a.v); }
/** {a, b, c, d}. */
ONDREL_SIMD_INLINE F32x4 makeQuad(float a, float b, float c, float d) noexcept { return {_mm_set_ps(d, c, b, a)}; }
/** p[0] = lane 0 (resp. lane 1) of a. */
ONDREL_SIMD_INLINE void storeLane0(float* p, F32x4 a) noexcept { _mm_store_ss(p, a.v); }
ONDREL_SIMD_INLINE void storeLane1(float* p, F32x4 a) noexcept { _mm_store_ss(p, _mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(1, 1, 1, 1))); }
ONDREL_SIMD_INLINE float lane0(F32x4 a) noexcept { return _mm_cvtss_f32(a.v); }

ONDREL_SIMD_INLINE F32x4 operator+(F32x4 a, F32x4 b) noexcept { return {_mm_add_ps(a.v, b.v)}; }
ONDREL_SIMD_INLINE F32x4 operator-(F32x4 a, F32x4 b) noexcept { return {_mm_sub_ps(a.v, b.v)}; }
ONDREL_SIMD_INLINE F32x4 operator*(F32x4 a, F32x4 b) noexcept { return {_mm_mul_ps(a.v, b.v)}; }
ONDREL_SIMD_INLINE F32x4 operator/(F32x4 a, F32x4 b) noexcept { return {_mm_div_ps(a.v, b.v)}; }
ONDREL_SIMD_INLINE F32x4 operator-(F32x4 a) noexcept { return {_mm_xor_ps(a.v, _mm_set1_ps(-0.0f))}; }
ONDREL_SIMD_INLINE F32x4 abs(F32x4 a) noexcept { return {_mm_andnot_ps(_mm_set1_ps(-0.0f), a.v)}; }

/** Magnitude bits of `magnitude` with the sign bit of `sign`. */
ONDREL_SIMD_INLINE F32x4 copySign(F32x4 magnitude, F32x4 sign) noexcept
{
    const __m128 signBit = _mm_set1_ps(-0.0f);
    return {_mm_or_ps(_mm_andnot_ps(signBit, magnitude.v), _mm_and_ps(signBit, sign.v))};
}

ONDREL_SIMD_INLINE Mask32x4 operator>(F32x4 a, F32x4 b) noexcept { return {_mm_cmpgt_ps(a.v, b.v)}; }
/** m ? a : b, per lane. */
ONDREL_SIMD_INLINE F32x4 select(Mask32x4 m, F32x4 a, F32x4 b) noexcept
{
    return {_mm_or_ps(_mm_and_ps(m.v, a.v), _mm_andnot_ps(m.v, b.v))};
}
ONDREL_SIMD_INLINE bool allOf(Mask32x4 m) noexcept { return _mm_movemask_ps(m.v) == 0xf; }
ONDREL_SIMD_INLINE F32x4 minOf(F32x4 a, F32x4 b) noexcept { return {_mm_min_ps(a.v, b.v)}; }
ONDREL_SIMD_INLINE F32x4 maxOf(F32x4 a, F32x4 b) noexcept { return {_mm_max_ps(a.v, b.v)}; }

/** Bit i of Mask set: lane i from b, otherwise from a. */
template <int Mask>
ONDREL_SIMD_INLINE F32x4 blend(F32x4 a, F32x4 b) noexcept
{
    if constexpr ((Mask & 0xf) == 0)
        return a;
    else if constexpr ((Mask & 0xf) == 0xf)
        return b;
    else if constexpr ((Mask & 0xf) == 0xc)
        return {_mm_shuffle_ps(a.v, b.v, _MM_SHUFFLE(3, 2, 1, 0))};
    else if constexpr ((Mask & 0xf) == 0x3)
        return {_mm_shuffle_ps(b.v, a.v, _MM_SHUFFLE(3, 2, 1, 0))};
    else if constexpr ((Mask & 0xf) == 0x1)
        return {_mm_move_ss(a.v, b.v)};
    else if constexpr ((Mask & 0xf) == 0xe)
        return {_mm_move_ss(b.v, a.v)};
    else
    {
        const __m128 m = _mm_castsi128_ps(_mm_set_epi32((Mask & 8) ? -1 : 0, (Mask & 4) ? -1 : 0, (Mask & 2) ? -1 : 0, (Mask & 1) ? -1 : 0));
        return {_mm_or_ps(_mm_and_ps(m, b.v), _mm_andnot_ps(m, a.v))};
    }
}

/** {a[A], a[B], b[C], b[D]}. */
template <int A, int B, int C, int D>
ONDREL_SIMD_INLINE F32x4 pick(F32x4 a, F32x4 b) noexcept
{
    return {_mm_shuffle_ps(a.v, b.v, _MM_SHUFFLE(D, C, B, A))};
}

/** {a0, a1, b0, b1}. */
ONDREL_SIMD_INLINE F32x4 lowHalves(F32x4 a, F32x4 b) noexcept { return {_mm_movelh_ps(a.v, b.v)}; }
/** {a2, a3, b2, b3}. */
ONDREL_SIMD_INLINE F32x4 highHalves(F32x4 a, F32x4 b) noexcept { return {_mm_movehl_ps(b.v, a.v)}; }
/** {a0, b0, a1, b1}. */
ONDREL_SIMD_INLINE F32x4 interleaveLow(F32x4 a, F32x4 b) noexcept { return {_mm_unpacklo_ps(a.v, b.v)}; }
/** {a2, b2, a3, b3}. */
ONDREL_SIMD_INLINE F32x4 interleaveHigh(F32x4 a, F32x4 b) noexcept { return {_mm_unpackhi_ps(a.v, b.v)}; }
/** {a0, a2, b0, b2}. */
ONDREL_SIMD_INLINE F32x4 evenLanes(F32x4 a, F32x4 b) noexcept { return {_mm_shuffle_ps(a.v, b.v, _MM_SHUFFLE(2, 0, 2, 0))}; }
/** {a1, a3, b1, b3}. */
ONDREL_SIMD_INLINE F32x4 oddLanes(F32x4 a, F32x4 b) noexcept { return {_mm_shuffle_ps(a.v, b.v, _MM_SHUFFLE(3, 1, 3, 1))}; }

/** The largest lane by the maxOf rule: maxOf (maxOf (a0, a2), maxOf (a1, a3)). */
ONDREL_SIMD_INLINE float greatestLane(F32x4 a) noexcept
{
    const __m128 pairs = _mm_max_ps(a.v, _mm_movehl_ps(a.v, a.v));
    return _mm_cvtss_f32(_mm_max_ss(pairs, _mm_shuffle_ps(pairs, pairs, _MM_SHUFFLE(1, 1, 1, 1))));
}

// ---- F32x2 ----

ONDREL_SIMD_INLINE void store(float* p, F32x2 a) noexcept { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(a.v)); }
/** {lane0, lane1}. */
ONDREL_SIMD_INLINE F32x2 makePair(float lane0, float lane1) noexcept { return {_mm_set_ps(0.0f, 0.0f, lane1, lane0)}; }
ONDREL_SIMD_INLINE float lane0(F32x2 a) noexcept { return _mm_cvtss_f32(a.v); }
ONDREL_SIMD_INLINE float lane1(F32x2 a) noexcept { return _mm_cvtss_f32(_mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(3, 2, 1, 1))); }
ONDREL_SIMD_INLINE F32x2 operator+(F32x2 a, F32x2 b) noexcept { return {_mm_add_ps(a.v, b.v)}; }
ONDREL_SIMD_INLINE F32x2 operator-(F32x2 a, F32x2 b) noexcept { return {_mm_sub_ps(a.v, b.v)}; }
ONDREL_SIMD_INLINE F32x2 operator*(F32x2 a, F32x2 b) noexcept { return {_mm_mul_ps(a.v, b.v)}; }

/** Bit i of Mask set (i = 0, 1): lane i from b, otherwise from a. */
template <int Mask>
ONDREL_SIMD_INLINE F32x2 blend(F32x2 a, F32x2 b) noexcept
{
    // Lanes 2 and 3 follow lane 1, so that the single-instruction forms apply.
    constexpr int quadMask = (Mask & 3) | ((Mask & 2) ? 0xc : 0);
    return {blend<quadMask>(F32x4{a.v}, F32x4{b.v}).v};
}

/** {lane 1 of a, lane 0 of a}. */
ONDREL_SIMD_INLINE F32x2 swapLanes(F32x2 a) noexcept { return {_mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(3, 2, 0, 1))}; }
/** {lane 0 of a, lane 0 of a}. */
ONDREL_SIMD_INLINE F32x2 duplicateLane0(F32x2 a) noexcept { return {_mm_unpacklo_ps(a.v, a.v)}; }
/** {lane 1 of a, lane 1 of a}. */
ONDREL_SIMD_INLINE F32x2 duplicateLane1(F32x2 a) noexcept { return {_mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(1, 1, 1, 1))}; }
/** {lane 0 of a, lane 0 of b}. */
ONDREL_SIMD_INLINE F32x2 lane0sOf(F32x2 a, F32x2 b) noexcept { return {_mm_unpacklo_ps(a.v, b.v)}; }

/** {0.5 x (lane 0 + lane 1), lane 1 of a}: the sum is rounded, then halved. */
ONDREL_SIMD_INLINE F32x2 halfSumOfLanesAsPair(F32x2 a) noexcept
{
    const __m128 high = _mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(3, 2, 1, 1));
    return {_mm_mul_ss(_mm_add_ss(a.v, high), _mm_set_ss(0.5f))};
}

/** {lane I of a, lane J of a} as a pair. */
template <int I, int J>
ONDREL_SIMD_INLINE F32x2 lanesOf(F32x4 a) noexcept
{
    return {_mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(J, I, J, I))};
}

/** A pair's lanes 0 and 1 as a quad's lanes 0 and 1 (lanes 2, 3: whatever the pair holds there). */
ONDREL_SIMD_INLINE F32x4 asQuad(F32x2 a) noexcept { return {a.v}; }
/** A quad's lanes 0 and 1 as a pair. */
ONDREL_SIMD_INLINE F32x2 asPair(F32x4 a) noexcept { return {a.v}; }

// ---- F64x4, U64x4 ----

struct F64x4
{
    __m128d lo, hi; // lanes 0, 1 and lanes 2, 3

    F64x4() = default;
    ONDREL_SIMD_INLINE F64x4(__m128d l, __m128d h) noexcept : lo(l), hi(h) {}
    ONDREL_SIMD_INLINE F64x4(double x) noexcept : lo(_mm_set1_pd(x)), hi(lo) {} // broadcast
};

struct Mask64x4
{
    __m128d lo, hi;
};

struct U64x4
{
    __m128i lo, hi;

    U64x4() = default;
    ONDREL_SIMD_INLINE U64x4(__m128i l, __m128i h) noexcept : lo(l), hi(h) {}
    ONDREL_SIMD_INLINE U64x4(std::uint64_t x) noexcept : lo(_mm_set1_epi64x(static_cast<long long>(x))), hi(lo) {} // broadcast
};

#define ONDREL_SIMD_PAIRWISE(T, op, a, b) T(op((a).lo, (b).lo), op((a).hi, (b).hi))

ONDREL_SIMD_INLINE F64x4 operator+(F64x4 a, F64x4 b) noexcept { return ONDREL_SIMD_PAIRWISE(F64x4, _mm_add_pd, a, b); }
ONDREL_SIMD_INLINE F64x4 operator-(F64x4 a, F64x4 b) noexcept { return ONDREL_SIMD_PAIRWISE(F64x4, _mm_sub_pd, a, b); }
ONDREL_SIMD_INLINE F64x4 operator*(F64x4 a, F64x4 b) noexcept { return ONDREL_SIMD_PAIRWISE(F64x4, _mm_mul_pd, a, b); }
ONDREL_SIMD_INLINE F64x4 operator/(F64x4 a, F64x4 b) noexcept { return ONDREL_SIMD_PAIRWISE(F64x4, _mm_div_pd, a, b); }
ONDREL_SIMD_INLINE F64x4 minOf(F64x4 a, F64x4 b) noexcept { return ONDREL_SIMD_PAIRWISE(F64x4, _mm_min_pd, a, b); }
ONDREL_SIMD_INLINE F64x4 maxOf(F64x4 a, F64x4 b) noexcept { return ONDREL_SIMD_PAIRWISE(F64x4, _mm_max_pd, a, b); }
ONDREL_SIMD_INLINE Mask64x4 operator==(F64x4 a, F64x4 b) noexcept { return {_mm_cmpeq_pd(a.lo, b.lo), _mm_cmpeq_pd(a.hi, b.hi)}; }
ONDREL_SIMD_INLINE Mask64x4 operator>=(F64x4 a, F64x4 b) noexcept { return {_mm_cmpge_pd(a.lo, b.lo), _mm_cmpge_pd(a.hi, b.hi)}; }

ONDREL_SIMD_INLINE F64x4 select(Mask64x4 m, F64x4 a, F64x4 b) noexcept
{
    return {_mm_or_pd(_mm_and_pd(m.lo, a.lo), _mm_andnot_pd(m.lo, b.lo)), _mm_or_pd(_mm_and_pd(m.hi, a.hi), _mm_andnot_pd(m.hi, b.hi))};
}

ONDREL_SIMD_INLINE U64x4 asBits(F64x4 a) noexcept { return {_mm_castpd_si128(a.lo), _mm_castpd_si128(a.hi)}; }
ONDREL_SIMD_INLINE F64x4 asDouble(U64x4 a) noexcept { return {_mm_castsi128_pd(a.lo), _mm_castsi128_pd(a.hi)}; }
ONDREL_SIMD_INLINE U64x4 operator+(U64x4 a, U64x4 b) noexcept { return ONDREL_SIMD_PAIRWISE(U64x4, _mm_add_epi64, a, b); }
ONDREL_SIMD_INLINE U64x4 operator-(U64x4 a, U64x4 b) noexcept { return ONDREL_SIMD_PAIRWISE(U64x4, _mm_sub_epi64, a, b); }
ONDREL_SIMD_INLINE U64x4 operator|(U64x4 a, U64x4 b) noexcept { return ONDREL_SIMD_PAIRWISE(U64x4, _mm_or_si128, a, b); }

#undef ONDREL_SIMD_PAIRWISE

template <int N>
ONDREL_SIMD_INLINE U64x4 shiftLeft(U64x4 a) noexcept
{
    return {_mm_slli_epi64(a.lo, N), _mm_slli_epi64(a.hi, N)};
}

template <int N>
ONDREL_SIMD_INLINE U64x4 shiftRight(U64x4 a) noexcept
{
    return {_mm_srli_epi64(a.lo, N), _mm_srli_epi64(a.hi, N)};
}

/** Exact float -> double per lane, and double -> float rounded as the control register says. */
ONDREL_SIMD_INLINE F64x4 widen(F32x4 a) noexcept { return {_mm_cvtps_pd(a.v), _mm_cvtps_pd(_mm_movehl_ps(a.v, a.v))}; }
ONDREL_SIMD_INLINE F32x4 narrow(F64x4 a) noexcept { return {_mm_movelh_ps(_mm_cvtpd_ps(a.lo), _mm_cvtpd_ps(a.hi))}; }

} // namespace ondrel::dsp::simd
