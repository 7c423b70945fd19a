/*
 * Wraps NEON registers in small value types (four floats, two floats, four doubles, four 64-bit
 * integers) and gives them operators and free functions that take and return by value, so no state
 * is shared. Comparisons produce masks, which select consumes and, for floats, allOf tests. The
 * double and integer types span two registers each, and their operations run once per half. A
 * calculation in double precision enters through widen, may go to raw bits and back with asBits
 * and asDouble, and leaves through narrow. ONDREL_SIMD_INLINE must be defined before this point.
 */
#pragma once

// The NEON (Advanced SIMD) backend of the vector vocabulary (see Simd.h, which includes it):
// the AArch64 baseline. Every operation is one IEEE operation per lane, exactly as on the x86
// backends; where a NEON instruction has other rules than SSE (minimum and maximum return NaN
// for a NaN operand; FMIN/FMAX order zeros) the operation is spelled as compare and select, so
// that NaNs and signed zeros come out as on x86-64. Lane rearrangements use the compiler's
// __builtin_shufflevector (g++ 12 and clang), which moves lanes without touching their bits.

#include <arm_neon.h>

#include <cstdint>

namespace ondrel::dsp::simd
{

// Has no constructors, so the functions below can build a result directly as {register}. A
// default-initialised value has indeterminate lanes.
struct F32x4
{
    float32x4_t v;

    static constexpr int lanes = 4;
    ONDREL_SIMD_INLINE static F32x4 load(const float* p) noexcept { return {vld1q_f32(p)}; }
    ONDREL_SIMD_INLINE static F32x4 broadcast(float x) noexcept { return {vdupq_n_f32(x)}; }
};

struct Mask32x4
{
    // Each lane must be all ones or all zeros. select works bit by bit, so a partly set lane would
    // mix bits of both operands.
    uint32x4_t v;
};

struct F32x2
{
    float32x2_t v;

    static constexpr int lanes = 2;
    ONDREL_SIMD_INLINE static F32x2 load(const float* p) noexcept { return {vld1_f32(p)}; }
    ONDREL_SIMD_INLINE static F32x2 broadcast(float x) noexcept { return {vdup_n_f32(x)}; }
};

// ---- F32x4 ----

ONDREL_SIMD_INLINE F32x4 load(const float* p) noexcept { return F32x4::load(p); }
ONDREL_SIMD_INLINE F32x4 broadcast(float x) noexcept { return F32x4::broadcast(x); }
ONDREL_SIMD_INLINE void store(float* p, F32x4 a) noexcept { vst1q_f32(p, a.v); }
ONDREL_SIMD_INLINE F32x4 makeQuad(float a, float b, float c, float d) noexcept
{
    // The load puts the element at the lowest address in lane 0, so a ends up in lane 0 and d in
    // lane 3.
    const float lanes[4] = {a, b, c, d};
    return {vld1q_f32(lanes)};
}
// Writes a single float, so p needs room for one value, not four.
ONDREL_SIMD_INLINE void storeLane0(float* p, F32x4 a) noexcept { vst1q_lane_f32(p, a.v, 0); }
ONDREL_SIMD_INLINE void storeLane1(float* p, F32x4 a) noexcept { vst1q_lane_f32(p, a.v, 1); }
ONDREL_SIMD_INLINE float lane0(F32x4 a) noexcept { return vgetq_lane_f32(a.v, 0); }

ONDREL_SIMD_INLINE F32x4 operator+(F32x4 a, F32x4 b) noexcept { return {vaddq_f32(a.v, b.v)}; }
ONDREL_SIMD_INLINE F32x4 operator-(F32x4 a, F32x4 b) noexcept { return {vsubq_f32(a.v, b.v)}; }
ONDREL_SIMD_INLINE F32x4 operator*(F32x4 a, F32x4 b) noexcept { return {vmulq_f32(a.v, b.v)}; }
ONDREL_SIMD_INLINE F32x4 operator/(F32x4 a, F32x4 b) noexcept { return {vdivq_f32(a.v, b.v)}; }
// Flips the sign bit, so 0.0 becomes -0.0. Computing 0 - a would give +0.0 there.
ONDREL_SIMD_INLINE F32x4 operator-(F32x4 a) noexcept { return {vnegq_f32(a.v)}; }
ONDREL_SIMD_INLINE F32x4 abs(F32x4 a) noexcept { return {vabsq_f32(a.v)}; }

/** Magnitude bits of `magnitude` with the sign bit of `sign`. */
ONDREL_SIMD_INLINE F32x4 copySign(F32x4 magnitude, F32x4 sign) noexcept
{
    // vbsl takes a bit from its second argument where the mask is 1 and from its third where it is
    // 0. Magnitude 3.0 with sign -0.0 gives -3.0.
    return {vbslq_f32(vdupq_n_u32(0x80000000u), sign.v, magnitude.v)};
}

// A NaN in either operand makes the lane all zeros, so a select on it falls through to its second
// value.
ONDREL_SIMD_INLINE Mask32x4 operator>(F32x4 a, F32x4 b) noexcept { return {vcgtq_f32(a.v, b.v)}; }
ONDREL_SIMD_INLINE F32x4 select(Mask32x4 m, F32x4 a, F32x4 b) noexcept { return {vbslq_f32(m.v, a.v, b.v)}; }
// The smallest lane is all ones only if every lane is; a single false lane brings the minimum down
// to 0.
ONDREL_SIMD_INLINE bool allOf(Mask32x4 m) noexcept { return vminvq_u32(m.v) == 0xffffffffu; }
/** a < b ? a : b and a > b ? a : b (the SSE rule: b for a NaN operand or two zeros). */
ONDREL_SIMD_INLINE F32x4 minOf(F32x4 a, F32x4 b) noexcept { return {vbslq_f32(vcltq_f32(a.v, b.v), a.v, b.v)}; }
// Operand order matters with NaN: maxOf(NaN, 1) is 1, but maxOf(1, NaN) is NaN.
ONDREL_SIMD_INLINE F32x4 maxOf(F32x4 a, F32x4 b) noexcept { return {vbslq_f32(vcgtq_f32(a.v, b.v), a.v, b.v)}; }

// Bit i of Mask set takes lane i from b, clear takes it from a. Mask 5 (binary 0101) gives {b0,
// a1, b2, a3}.
template <int Mask>
ONDREL_SIMD_INLINE F32x4 blend(F32x4 a, F32x4 b) noexcept
{
    const uint32x4_t m = {(Mask & 1) ? 0xffffffffu : 0u, (Mask & 2) ? 0xffffffffu : 0u, (Mask & 4) ? 0xffffffffu : 0u,
                          (Mask & 8) ? 0xffffffffu : 0u};
    // b comes before a because vbsl picks its first value where the mask is ones.
    return {vbslq_f32(m, b.v, a.v)};
}

template <int A, int B, int C, int D>
ONDREL_SIMD_INLINE F32x4 pick(F32x4 a, F32x4 b) noexcept
{
    // The builtin numbers the lanes of its second vector 4 to 7, hence the + 4, while callers pass
    // 0 to 3 for all four indices. pick<0, 2, 1, 3> becomes 0, 2, 5, 7, which is {a0, a2, b1, b3}.
    return {__builtin_shufflevector(a.v, b.v, A, B, C + 4, D + 4)};
}

ONDREL_SIMD_INLINE F32x4 lowHalves(F32x4 a, F32x4 b) noexcept { return {vcombine_f32(vget_low_f32(a.v), vget_low_f32(b.v))}; }
ONDREL_SIMD_INLINE F32x4 highHalves(F32x4 a, F32x4 b) noexcept { return {vcombine_f32(vget_high_f32(a.v), vget_high_f32(b.v))}; }
ONDREL_SIMD_INLINE F32x4 interleaveLow(F32x4 a, F32x4 b) noexcept { return {vzip1q_f32(a.v, b.v)}; }
ONDREL_SIMD_INLINE F32x4 interleaveHigh(F32x4 a, F32x4 b) noexcept { return {vzip2q_f32(a.v, b.v)}; }
// Undoes the interleaving: evenLanes of interleaveLow(a, b) and interleaveHigh(a, b) gives back a,
// and oddLanes of the same two gives back b.
ONDREL_SIMD_INLINE F32x4 evenLanes(F32x4 a, F32x4 b) noexcept { return {vuzp1q_f32(a.v, b.v)}; }
ONDREL_SIMD_INLINE F32x4 oddLanes(F32x4 a, F32x4 b) noexcept { return {vuzp2q_f32(a.v, b.v)}; }

ONDREL_SIMD_INLINE float greatestLane(F32x4 a) noexcept
{
    // Lanes 0 and 2 are compared first, then 1 and 3, then the two winners: {1, 5, 3, 2} gives 3
    // and 5, then 5. The order and the operand sides decide what a NaN does: one in lane 3 is
    // returned, while one in lane 0 or 1 loses to its partner. An across-vector maximum would
    // return NaN in each case.
    const F32x4 pairs = maxOf(a, highHalves(a, a));
    const float p0 = vgetq_lane_f32(pairs.v, 0), p1 = vgetq_lane_f32(pairs.v, 1);
    return p0 > p1 ? p0 : p1;
}

// ---- F32x2 ----

ONDREL_SIMD_INLINE void store(float* p, F32x2 a) noexcept { vst1_f32(p, a.v); }
ONDREL_SIMD_INLINE F32x2 makePair(float lane0, float lane1) noexcept
{
    const float lanes[2] = {lane0, lane1};
    return {vld1_f32(lanes)};
}
ONDREL_SIMD_INLINE float lane0(F32x2 a) noexcept { return vget_lane_f32(a.v, 0); }
ONDREL_SIMD_INLINE float lane1(F32x2 a) noexcept { return vget_lane_f32(a.v, 1); }
ONDREL_SIMD_INLINE F32x2 operator+(F32x2 a, F32x2 b) noexcept { return {vadd_f32(a.v, b.v)}; }
ONDREL_SIMD_INLINE F32x2 operator-(F32x2 a, F32x2 b) noexcept { return {vsub_f32(a.v, b.v)}; }
ONDREL_SIMD_INLINE F32x2 operator*(F32x2 a, F32x2 b) noexcept { return {vmul_f32(a.v, b.v)}; }

template <int Mask>
ONDREL_SIMD_INLINE F32x2 blend(F32x2 a, F32x2 b) noexcept
{
    // Only the two low bits of Mask count here; Mask 2 gives {a0, b1}.
    const uint32x2_t m = {(Mask & 1) ? 0xffffffffu : 0u, (Mask & 2) ? 0xffffffffu : 0u};
    return {vbsl_f32(m, b.v, a.v)};
}

// Reversing the 32-bit elements inside the single 64-bit half is exactly a swap of the two lanes.
ONDREL_SIMD_INLINE F32x2 swapLanes(F32x2 a) noexcept { return {vrev64_f32(a.v)}; }
ONDREL_SIMD_INLINE F32x2 duplicateLane0(F32x2 a) noexcept { return {vdup_lane_f32(a.v, 0)}; }
ONDREL_SIMD_INLINE F32x2 duplicateLane1(F32x2 a) noexcept { return {vdup_lane_f32(a.v, 1)}; }
ONDREL_SIMD_INLINE F32x2 lane0sOf(F32x2 a, F32x2 b) noexcept { return {vzip1_f32(a.v, b.v)}; }
ONDREL_SIMD_INLINE F32x2 halfSumOfLanesAsPair(F32x2 a) noexcept
{
    // The sum is rounded to single precision before it is halved, and lane 1 passes through
    // unchanged: {1, 3} gives {2, 3}.
    const float sum = vget_lane_f32(a.v, 0) + vget_lane_f32(a.v, 1);
    return {vset_lane_f32(sum * 0.5f, a.v, 0)};
}

template <int I, int J>
ONDREL_SIMD_INLINE F32x2 lanesOf(F32x4 a) noexcept
{
    return {__builtin_shufflevector(a.v, a.v, I, J)};
}

// The pair is repeated in lanes 2 and 3, so the upper half is not zero.
ONDREL_SIMD_INLINE F32x4 asQuad(F32x2 a) noexcept { return {vcombine_f32(a.v, a.v)}; }
ONDREL_SIMD_INLINE F32x2 asPair(F32x4 a) noexcept { return {vget_low_f32(a.v)}; }

// ---- F64x4, U64x4 ----

struct F64x4
{
    float64x2_t lo, hi; // lanes 0, 1 and lanes 2, 3

    // Must be spelled out because the other constructors suppress the implicit one. It leaves the
    // lanes uninitialised.
    F64x4() = default;
    ONDREL_SIMD_INLINE F64x4(float64x2_t l, float64x2_t h) noexcept : lo(l), hi(h) {}
    // Not explicit, so a plain double can stand as an operand beside an F64x4. hi copies lo, which
    // relies on lo being declared first.
    ONDREL_SIMD_INLINE F64x4(double x) noexcept : lo(vdupq_n_f64(x)), hi(lo) {} // broadcast
};

struct Mask64x4
{
    uint64x2_t lo, hi;
};

struct U64x4
{
    uint64x2_t lo, hi;

    U64x4() = default;
    ONDREL_SIMD_INLINE U64x4(uint64x2_t l, uint64x2_t h) noexcept : lo(l), hi(h) {}
    ONDREL_SIMD_INLINE U64x4(std::uint64_t x) noexcept : lo(vdupq_n_u64(x)), hi(lo) {} // broadcast
};

// Applies a two-operand intrinsic to the low halves and then to the high halves, and joins the
// results with T's two-register constructor.
#define ONDREL_SIMD_PAIRWISE(T, op, a, b) T(op((a).lo, (b).lo), op((a).hi, (b).hi))

ONDREL_SIMD_INLINE F64x4 operator+(F64x4 a, F64x4 b) noexcept { return ONDREL_SIMD_PAIRWISE(F64x4, vaddq_f64, a, b); }
ONDREL_SIMD_INLINE F64x4 operator-(F64x4 a, F64x4 b) noexcept { return ONDREL_SIMD_PAIRWISE(F64x4, vsubq_f64, a, b); }
ONDREL_SIMD_INLINE F64x4 operator*(F64x4 a, F64x4 b) noexcept { return ONDREL_SIMD_PAIRWISE(F64x4, vmulq_f64, a, b); }
ONDREL_SIMD_INLINE F64x4 operator/(F64x4 a, F64x4 b) noexcept { return ONDREL_SIMD_PAIRWISE(F64x4, vdivq_f64, a, b); }
ONDREL_SIMD_INLINE F64x4 minOf(F64x4 a, F64x4 b) noexcept
{
    // A NaN makes the comparison false, so b is chosen, the same rule as for floats.
    return {vbslq_f64(vcltq_f64(a.lo, b.lo), a.lo, b.lo), vbslq_f64(vcltq_f64(a.hi, b.hi), a.hi, b.hi)};
}
ONDREL_SIMD_INLINE F64x4 maxOf(F64x4 a, F64x4 b) noexcept
{
    return {vbslq_f64(vcgtq_f64(a.lo, b.lo), a.lo, b.lo), vbslq_f64(vcgtq_f64(a.hi, b.hi), a.hi, b.hi)};
}
// Compares values, not bits: 0.0 equals -0.0, and NaN equals nothing, itself included.
ONDREL_SIMD_INLINE Mask64x4 operator==(F64x4 a, F64x4 b) noexcept { return {vceqq_f64(a.lo, b.lo), vceqq_f64(a.hi, b.hi)}; }
ONDREL_SIMD_INLINE Mask64x4 operator>=(F64x4 a, F64x4 b) noexcept { return {vcgeq_f64(a.lo, b.lo), vcgeq_f64(a.hi, b.hi)}; }
ONDREL_SIMD_INLINE F64x4 select(Mask64x4 m, F64x4 a, F64x4 b) noexcept { return {vbslq_f64(m.lo, a.lo, b.lo), vbslq_f64(m.hi, a.hi, b.hi)}; }

// Reinterprets the bits without converting the number: 1.0 becomes 0x3FF0000000000000, not 1.
ONDREL_SIMD_INLINE U64x4 asBits(F64x4 a) noexcept { return {vreinterpretq_u64_f64(a.lo), vreinterpretq_u64_f64(a.hi)}; }
ONDREL_SIMD_INLINE F64x4 asDouble(U64x4 a) noexcept { return {vreinterpretq_f64_u64(a.lo), vreinterpretq_f64_u64(a.hi)}; }
// Integer sums and differences wrap modulo 2^64 in each lane, with no carry into the next.
ONDREL_SIMD_INLINE U64x4 operator+(U64x4 a, U64x4 b) noexcept { return ONDREL_SIMD_PAIRWISE(U64x4, vaddq_u64, a, b); }
ONDREL_SIMD_INLINE U64x4 operator-(U64x4 a, U64x4 b) noexcept { return ONDREL_SIMD_PAIRWISE(U64x4, vsubq_u64, a, b); }
ONDREL_SIMD_INLINE U64x4 operator|(U64x4 a, U64x4 b) noexcept { return ONDREL_SIMD_PAIRWISE(U64x4, vorrq_u64, a, b); }

#undef ONDREL_SIMD_PAIRWISE

template <int N>
ONDREL_SIMD_INLINE U64x4 shiftLeft(U64x4 a) noexcept
{
    // The intrinsic needs N as a compile-time constant from 0 to 63, which is why it is a template
    // parameter.
    return {vshlq_n_u64(a.lo, N), vshlq_n_u64(a.hi, N)};
}

template <int N>
ONDREL_SIMD_INLINE U64x4 shiftRight(U64x4 a) noexcept
{
    // The lanes are unsigned, so zeros enter from the top. N must be at least 1 here;
    // shiftRight<52> on the bits of 1.0 gives 1023.
    return {vshrq_n_u64(a.lo, N), vshrq_n_u64(a.hi, N)};
}

/** Exact float -> double per lane, and double -> float rounded as the control register says. */
ONDREL_SIMD_INLINE F64x4 widen(F32x4 a) noexcept { return {vcvt_f64_f32(vget_low_f32(a.v)), vcvt_high_f64_f32(a.v)}; }
// The inner call makes lanes 0 and 1 from lo, and the outer one keeps them and appends hi as lanes
// 2 and 3.
ONDREL_SIMD_INLINE F32x4 narrow(F64x4 a) noexcept { return {vcvt_high_f32_f64(vcvt_f32_f64(a.lo), a.hi)}; }

} // namespace ondrel::dsp::simd
