#pragma once

// A two-lane single-precision vector for the half-band stages.
//
// On x86-64 it is an SSE2 register (SSE2 is part of the x86-64 baseline) of
// which only lanes 0 and 1 carry data. Lanes 2 and 3 never reach a result: the
// plain stage loops keep them at zero, and the helpers that build a pair from
// lanes of other values leave copies of data lanes there (so they hold nothing
// a data lane could not hold). Elsewhere it is a pair of
// plain floats. Both forms perform the same IEEE single-precision operations
// lane by lane, so they give bit-identical results, provided the compiler is
// not allowed to contract a multiply and an add into a fused multiply-add
// (build with -ffp-contract=off, never with -ffast-math).
// Define ONDREL_LANES_FORCE_SCALAR to use the plain form everywhere.
//
// FloatQuad is the four-lane counterpart for the stereo routines: all four lanes carry data (two
// channels times two paths). Its rearrangements move lanes without touching their bits, and its
// arithmetic is one IEEE operation per lane, like FloatPair's.

#if ! defined(ONDREL_LANES_FORCE_SCALAR) && (defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
    #define ONDREL_LANES_SSE2 1
    #include <emmintrin.h>
#else
    #define ONDREL_LANES_SSE2 0
    #include <cmath>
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

/** {lane 0 of a, lane 0 of a}. */
inline FloatPair duplicateLane0 (FloatPair a) noexcept { return { _mm_unpacklo_ps (a.v, a.v) }; }
/** {lane 1 of a, lane 1 of a}. */
inline FloatPair duplicateLane1 (FloatPair a) noexcept { return { _mm_shuffle_ps (a.v, a.v, _MM_SHUFFLE (1, 1, 1, 1)) }; }
/** {lane 0 of a, lane 0 of b}. */
inline FloatPair lane0sOf (FloatPair a, FloatPair b) noexcept { return { _mm_unpacklo_ps (a.v, b.v) }; }

/** halfSumOfLanes (a) in lane 0 of a pair (lane 1: lane 1 of a). */
inline FloatPair halfSumOfLanesAsPair (FloatPair a) noexcept
{
    const __m128 high = _mm_shuffle_ps (a.v, a.v, _MM_SHUFFLE (3, 2, 1, 1));
    return { _mm_mul_ss (_mm_add_ss (a.v, high), _mm_set_ss (0.5f)) };
}

struct FloatQuad
{
    __m128 v;
};

/** {a, b, c, d}. */
inline FloatQuad makeQuad (float a, float b, float c, float d) noexcept { return { _mm_set_ps (d, c, b, a) }; }

/** {p[0], p[1], p[2], p[3]}; p needs no particular alignment. */
inline FloatQuad loadQuad (const float* p) noexcept { return { _mm_loadu_ps (p) }; }
inline void storeQuad (float* p, FloatQuad a) noexcept { _mm_storeu_ps (p, a.v); }

/** p[0] = lane 0 (resp. lane 1) of a. */
inline void storeLane0 (float* p, FloatQuad a) noexcept { _mm_store_ss (p, a.v); }
inline void storeLane1 (float* p, FloatQuad a) noexcept { _mm_store_ss (p, _mm_shuffle_ps (a.v, a.v, _MM_SHUFFLE (1, 1, 1, 1))); }

inline float lane0 (FloatQuad a) noexcept { return _mm_cvtss_f32 (a.v); }

/** {a[A], a[B], b[C], b[D]}. */
template <int A, int B, int C, int D>
inline FloatQuad pick (FloatQuad a, FloatQuad b) noexcept
{
    return { _mm_shuffle_ps (a.v, b.v, _MM_SHUFFLE (D, C, B, A)) };
}

/** {a0, a1, b0, b1}. */
inline FloatQuad lowHalves (FloatQuad a, FloatQuad b) noexcept { return { _mm_movelh_ps (a.v, b.v) }; }
/** {a2, a3, b2, b3}. */
inline FloatQuad highHalves (FloatQuad a, FloatQuad b) noexcept { return { _mm_movehl_ps (b.v, a.v) }; }
/** {a0, a1, b2, b3}: the low half of a with the high half of b. */
inline FloatQuad lowOfFirstHighOfSecond (FloatQuad a, FloatQuad b) noexcept { return { _mm_shuffle_ps (a.v, b.v, _MM_SHUFFLE (3, 2, 1, 0)) }; }
/** {a0, b0, a1, b1}. */
inline FloatQuad interleaveLow (FloatQuad a, FloatQuad b) noexcept { return { _mm_unpacklo_ps (a.v, b.v) }; }
/** {a2, b2, a3, b3}. */
inline FloatQuad interleaveHigh (FloatQuad a, FloatQuad b) noexcept { return { _mm_unpackhi_ps (a.v, b.v) }; }
/** {a0, a2, b0, b2}. */
inline FloatQuad evenLanes (FloatQuad a, FloatQuad b) noexcept { return { _mm_shuffle_ps (a.v, b.v, _MM_SHUFFLE (2, 0, 2, 0)) }; }
/** {a1, a3, b1, b3}. */
inline FloatQuad oddLanes (FloatQuad a, FloatQuad b) noexcept { return { _mm_shuffle_ps (a.v, b.v, _MM_SHUFFLE (3, 1, 3, 1)) }; }

/** Lanes 0 and 1: 0.5 x (a2 + a0) and 0.5 x (a3 + a1), each sum rounded, then halved, the
    high-half lane the first operand. Lanes 2 and 3: the same of the high half with itself. */
inline FloatQuad halfSumOfHalves (FloatQuad a) noexcept
{
    return { _mm_mul_ps (_mm_add_ps (_mm_movehl_ps (a.v, a.v), a.v), _mm_set1_ps (0.5f)) };
}

inline FloatQuad operator+ (FloatQuad a, FloatQuad b) noexcept { return { _mm_add_ps (a.v, b.v) }; }
inline FloatQuad operator- (FloatQuad a, FloatQuad b) noexcept { return { _mm_sub_ps (a.v, b.v) }; }
inline FloatQuad operator* (FloatQuad a, FloatQuad b) noexcept { return { _mm_mul_ps (a.v, b.v) }; }
inline FloatQuad operator/ (FloatQuad a, FloatQuad b) noexcept { return { _mm_div_ps (a.v, b.v) }; }

inline FloatQuad broadcastQuad (float x) noexcept { return { _mm_set1_ps (x) }; }

/** |a| per lane: the sign bit cleared. */
inline FloatQuad magnitude (FloatQuad a) noexcept { return { _mm_andnot_ps (_mm_set1_ps (-0.0f), a.v) }; }

/** a < b ? a : b and a > b ? a : b per lane (so b when either is not a number). */
inline FloatQuad lesserOf (FloatQuad a, FloatQuad b) noexcept { return { _mm_min_ps (a.v, b.v) }; }
inline FloatQuad greaterOf (FloatQuad a, FloatQuad b) noexcept { return { _mm_max_ps (a.v, b.v) }; }

/** The largest lane by the greaterOf rule, lanes taken in the order 0, 1, 2, 3. */
inline float greatestLane (FloatQuad a) noexcept
{
    const __m128 high = _mm_movehl_ps (a.v, a.v);
    const __m128 pairs = _mm_max_ps (a.v, high);
    return _mm_cvtss_f32 (_mm_max_ss (pairs, _mm_shuffle_ps (pairs, pairs, _MM_SHUFFLE (1, 1, 1, 1))));
}

/** {lane I of a, lane J of a} as a pair. */
template <int I, int J>
inline FloatPair lanesOf (FloatQuad a) noexcept
{
    return { _mm_shuffle_ps (a.v, a.v, _MM_SHUFFLE (J, I, J, I)) };
}

/** A pair's lanes 0 and 1 as a quad's lanes 0 and 1 (lanes 2, 3: whatever the pair holds there). */
inline FloatQuad asQuad (FloatPair a) noexcept { return { a.v }; }
inline FloatPair asPair (FloatQuad a) noexcept { return { a.v }; }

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

inline FloatPair duplicateLane0 (FloatPair a) noexcept { return { a.l0, a.l0 }; }
inline FloatPair duplicateLane1 (FloatPair a) noexcept { return { a.l1, a.l1 }; }
inline FloatPair lane0sOf (FloatPair a, FloatPair b) noexcept { return { a.l0, b.l0 }; }
inline FloatPair halfSumOfLanesAsPair (FloatPair a) noexcept { return { halfSumOfLanes (a), a.l1 }; }

struct FloatQuad
{
    float l[4];
};

inline FloatQuad makeQuad (float a, float b, float c, float d) noexcept { return { { a, b, c, d } }; }
inline FloatQuad loadQuad (const float* p) noexcept { return { { p[0], p[1], p[2], p[3] } }; }

inline void storeQuad (float* p, FloatQuad a) noexcept
{
    for (int i = 0; i < 4; ++i)
        p[i] = a.l[i];
}

inline void storeLane0 (float* p, FloatQuad a) noexcept { p[0] = a.l[0]; }
inline void storeLane1 (float* p, FloatQuad a) noexcept { p[0] = a.l[1]; }
inline float lane0 (FloatQuad a) noexcept { return a.l[0]; }

template <int A, int B, int C, int D>
inline FloatQuad pick (FloatQuad a, FloatQuad b) noexcept
{
    return { { a.l[A], a.l[B], b.l[C], b.l[D] } };
}

inline FloatQuad lowHalves (FloatQuad a, FloatQuad b) noexcept { return { { a.l[0], a.l[1], b.l[0], b.l[1] } }; }
inline FloatQuad highHalves (FloatQuad a, FloatQuad b) noexcept { return { { a.l[2], a.l[3], b.l[2], b.l[3] } }; }
inline FloatQuad lowOfFirstHighOfSecond (FloatQuad a, FloatQuad b) noexcept { return { { a.l[0], a.l[1], b.l[2], b.l[3] } }; }
inline FloatQuad interleaveLow (FloatQuad a, FloatQuad b) noexcept { return { { a.l[0], b.l[0], a.l[1], b.l[1] } }; }
inline FloatQuad interleaveHigh (FloatQuad a, FloatQuad b) noexcept { return { { a.l[2], b.l[2], a.l[3], b.l[3] } }; }
inline FloatQuad evenLanes (FloatQuad a, FloatQuad b) noexcept { return { { a.l[0], a.l[2], b.l[0], b.l[2] } }; }
inline FloatQuad oddLanes (FloatQuad a, FloatQuad b) noexcept { return { { a.l[1], a.l[3], b.l[1], b.l[3] } }; }

inline FloatQuad halfSumOfHalves (FloatQuad a) noexcept
{
    const float s0 = a.l[2] + a.l[0], s1 = a.l[3] + a.l[1], s2 = a.l[2] + a.l[2], s3 = a.l[3] + a.l[3];
    return { { s0 * 0.5f, s1 * 0.5f, s2 * 0.5f, s3 * 0.5f } };
}

inline FloatQuad operator+ (FloatQuad a, FloatQuad b) noexcept { return { { a.l[0] + b.l[0], a.l[1] + b.l[1], a.l[2] + b.l[2], a.l[3] + b.l[3] } }; }
inline FloatQuad operator- (FloatQuad a, FloatQuad b) noexcept { return { { a.l[0] - b.l[0], a.l[1] - b.l[1], a.l[2] - b.l[2], a.l[3] - b.l[3] } }; }
inline FloatQuad operator* (FloatQuad a, FloatQuad b) noexcept { return { { a.l[0] * b.l[0], a.l[1] * b.l[1], a.l[2] * b.l[2], a.l[3] * b.l[3] } }; }
inline FloatQuad operator/ (FloatQuad a, FloatQuad b) noexcept { return { { a.l[0] / b.l[0], a.l[1] / b.l[1], a.l[2] / b.l[2], a.l[3] / b.l[3] } }; }
inline FloatQuad broadcastQuad (float x) noexcept { return { { x, x, x, x } }; }

inline FloatQuad magnitude (FloatQuad a) noexcept { return { { std::fabs (a.l[0]), std::fabs (a.l[1]), std::fabs (a.l[2]), std::fabs (a.l[3]) } }; }

inline float lesser (float a, float b) noexcept { return a < b ? a : b; }
inline float greater (float a, float b) noexcept { return a > b ? a : b; }
inline FloatQuad lesserOf (FloatQuad a, FloatQuad b) noexcept { return { { lesser (a.l[0], b.l[0]), lesser (a.l[1], b.l[1]), lesser (a.l[2], b.l[2]), lesser (a.l[3], b.l[3]) } }; }
inline FloatQuad greaterOf (FloatQuad a, FloatQuad b) noexcept { return { { greater (a.l[0], b.l[0]), greater (a.l[1], b.l[1]), greater (a.l[2], b.l[2]), greater (a.l[3], b.l[3]) } }; }
inline float greatestLane (FloatQuad a) noexcept { return greater (greater (a.l[0], a.l[2]), greater (a.l[1], a.l[3])); }

template <int I, int J>
inline FloatPair lanesOf (FloatQuad a) noexcept
{
    return { a.l[I], a.l[J] };
}

inline FloatQuad asQuad (FloatPair a) noexcept { return { { a.l0, a.l1, 0.0f, 0.0f } }; }
inline FloatPair asPair (FloatQuad a) noexcept { return { a.l[0], a.l[1] }; }

#endif

} // namespace ondrel::lanes
