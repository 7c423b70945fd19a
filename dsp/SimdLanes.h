#pragma once

// A two-lane single-precision vector for the half-band stages.
//
// On x86-64 it is an SSE2 register (SSE2 is part of the x86-64 baseline) of
// which only lanes 0 and 1 carry data; lanes 2 and 3 are kept at zero so that
// they never hold denormals, infinities or NaNs. Elsewhere it is a pair of
// plain floats. Both forms perform the same IEEE single-precision operations
// lane by lane, so they give bit-identical results, provided the compiler is
// not allowed to contract a multiply and an add into a fused multiply-add
// (build with -ffp-contract=off, never with -ffast-math).
// Define ONDREL_LANES_FORCE_SCALAR to use the plain form everywhere.

#if ! defined(ONDREL_LANES_FORCE_SCALAR) && (defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
    #define ONDREL_LANES_SSE2 1
    #include <emmintrin.h>
#else
    #define ONDREL_LANES_SSE2 0
#endif

namespace ondrel::lanes
{

#if ONDREL_LANES_SSE2

struct FloatPair
{
    __m128 v;
};

/** {lane0, lane1}. */
inline FloatPair makePair (float lane0, float lane1) noexcept
{
    return { _mm_set_ps (0.0f, 0.0f, lane1, lane0) };
}

/** {p[0], p[1]}; p needs no particular alignment. */
inline FloatPair loadPair (const float* p) noexcept
{
    return { _mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (p))) };
}

/** p[0] = lane 0, p[1] = lane 1; p needs no particular alignment. */
inline void storePair (float* p, FloatPair a) noexcept
{
    _mm_storel_epi64 (reinterpret_cast<__m128i*> (p), _mm_castps_si128 (a.v));
}

/** {x, x}. */
inline FloatPair broadcastPair (float x) noexcept
{
    const __m128 s = _mm_set_ss (x);
    return { _mm_unpacklo_ps (s, s) };
}

/** {lane 1 of a, lane 0 of a}. */
inline FloatPair swapLanes (FloatPair a) noexcept
{
    return { _mm_shuffle_ps (a.v, a.v, _MM_SHUFFLE (3, 2, 0, 1)) };
}

/** {lane 0 of first, lane 1 of second}. */
inline FloatPair lane0FromFirst (FloatPair first, FloatPair second) noexcept
{
    return { _mm_move_ss (second.v, first.v) };
}

inline float lane0 (FloatPair a) noexcept { return _mm_cvtss_f32 (a.v); }
inline float lane1 (FloatPair a) noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (a.v, a.v, _MM_SHUFFLE (3, 2, 1, 1))); }

/** 0.5 x (lane 0 + lane 1), as one float: the sum is rounded, then halved. */
inline float halfSumOfLanes (FloatPair a) noexcept
{
    const __m128 high = _mm_shuffle_ps (a.v, a.v, _MM_SHUFFLE (3, 2, 1, 1));
    return _mm_cvtss_f32 (_mm_mul_ss (_mm_add_ss (a.v, high), _mm_set_ss (0.5f)));
}

inline FloatPair operator+ (FloatPair a, FloatPair b) noexcept { return { _mm_add_ps (a.v, b.v) }; }
inline FloatPair operator- (FloatPair a, FloatPair b) noexcept { return { _mm_sub_ps (a.v, b.v) }; }
inline FloatPair operator* (FloatPair a, FloatPair b) noexcept { return { _mm_mul_ps (a.v, b.v) }; }

#else

struct FloatPair
{
    float l0, l1;
};

inline FloatPair makePair (float lane0, float lane1) noexcept { return { lane0, lane1 }; }
inline FloatPair loadPair (const float* p) noexcept { return { p[0], p[1] }; }

inline void storePair (float* p, FloatPair a) noexcept
{
    p[0] = a.l0;
    p[1] = a.l1;
}

inline FloatPair broadcastPair (float x) noexcept { return { x, x }; }
inline FloatPair swapLanes (FloatPair a) noexcept { return { a.l1, a.l0 }; }
inline FloatPair lane0FromFirst (FloatPair first, FloatPair second) noexcept { return { first.l0, second.l1 }; }
inline float lane0 (FloatPair a) noexcept { return a.l0; }
inline float lane1 (FloatPair a) noexcept { return a.l1; }

inline float halfSumOfLanes (FloatPair a) noexcept
{
    const float sum = a.l0 + a.l1;
    return sum * 0.5f;
}

inline FloatPair operator+ (FloatPair a, FloatPair b) noexcept { return { a.l0 + b.l0, a.l1 + b.l1 }; }
inline FloatPair operator- (FloatPair a, FloatPair b) noexcept { return { a.l0 - b.l0, a.l1 - b.l1 }; }
inline FloatPair operator* (FloatPair a, FloatPair b) noexcept { return { a.l0 * b.l0, a.l1 * b.l1 }; }

#endif

} // namespace ondrel::lanes
