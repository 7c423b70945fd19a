/*
 * Holds each vector as a small array in lane order and computes with ordinary float, double and
 * integer expressions. Much of the arithmetic comes from one macro that loops over the lanes and
 * returns the filled result. Comparisons yield arrays of bools, which select reads lane by lane.
 * Double-precision work goes in through widen, can switch between numbers and raw bits with asBits
 * and asDouble, and comes out through narrow. ONDREL_SIMD_INLINE must be defined before this
 * point.
 */
#pragma once

// The plain backend of the vector vocabulary (see Simd.h, which includes it): arrays with
// per-lane scalar code, for processors without a vector backend here and for builds with
// ONDREL_DSP_NO_SIMD. The same semantics as the vector backends, lane for lane.

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace ondrel::dsp::simd
{

namespace scalar_detail
{
// When the comparison is false the result is b, which covers a NaN on either side and two zeros of
// different sign. std::min returns its first argument for equal values, so it would not keep this
// rule.
ONDREL_SIMD_INLINE float lesser(float a, float b) noexcept { return a < b ? a : b; }
// The same rule with the test reversed: greater(NaN, 1) is 1 and greater(1, NaN) is NaN, so
// swapping the arguments changes results.
ONDREL_SIMD_INLINE float greater(float a, float b) noexcept { return a > b ? a : b; }
} // namespace scalar_detail

// Expands to a whole function body: it declares r, fills it and returns it, so nothing can follow
// it. expr is evaluated once per lane and must refer to the lane as i. T needs an array member l
// and a default constructor. The caller supplies the final semicolon.
#define ONDREL_SIMD_LANEWISE(T, n, expr)                                                           \
    T r;                                                                                           \
    for (int i = 0; i < (n); ++i)                                                                  \
        r.l[i] = (expr);                                                                           \
    return r

// An aggregate holding one array, which is why results are written with double braces: the outer
// pair for the struct, the inner for the array.
struct F32x4
{
    float l[4];

    static constexpr int lanes = 4;
    ONDREL_SIMD_INLINE static F32x4 load(const float* p) noexcept
    {
        F32x4 r;
        // Copies all four floats with their bits unchanged, and p needs no 16-byte alignment.
        std::memcpy(r.l, p, sizeof r.l);
        return r;
    }
    ONDREL_SIMD_INLINE static F32x4 broadcast(float x) noexcept { return {{x, x, x, x}}; }
};

struct Mask32x4
{
    // One truth value per lane, not a bit pattern as wide as the lane, so code that uses a mask
    // should go through select and allOf.
    bool l[4];
};

struct F32x2
{
    float l[2];

    static constexpr int lanes = 2;
    ONDREL_SIMD_INLINE static F32x2 load(const float* p) noexcept { return {{p[0], p[1]}}; }
    ONDREL_SIMD_INLINE static F32x2 broadcast(float x) noexcept { return {{x, x}}; }
};

// ---- F32x4 ----

ONDREL_SIMD_INLINE F32x4 load(const float* p) noexcept { return F32x4::load(p); }
ONDREL_SIMD_INLINE F32x4 broadcast(float x) noexcept { return F32x4::broadcast(x); }
ONDREL_SIMD_INLINE void store(float* p, F32x4 a) noexcept { std::memcpy(p, a.l, sizeof a.l); }
ONDREL_SIMD_INLINE F32x4 makeQuad(float a, float b, float c, float d) noexcept { return {{a, b, c, d}}; }
ONDREL_SIMD_INLINE void storeLane0(float* p, F32x4 a) noexcept { p[0] = a.l[0]; }
// Writes lane 1 to p[0], not p[1]; only one float is touched.
ONDREL_SIMD_INLINE void storeLane1(float* p, F32x4 a) noexcept { p[0] = a.l[1]; }
ONDREL_SIMD_INLINE float lane0(F32x4 a) noexcept { return a.l[0]; }

ONDREL_SIMD_INLINE F32x4 operator+(F32x4 a, F32x4 b) noexcept { ONDREL_SIMD_LANEWISE(F32x4, 4, a.l[i] + b.l[i]); }
ONDREL_SIMD_INLINE F32x4 operator-(F32x4 a, F32x4 b) noexcept { ONDREL_SIMD_LANEWISE(F32x4, 4, a.l[i] - b.l[i]); }
ONDREL_SIMD_INLINE F32x4 operator*(F32x4 a, F32x4 b) noexcept { ONDREL_SIMD_LANEWISE(F32x4, 4, a.l[i] * b.l[i]); }
ONDREL_SIMD_INLINE F32x4 operator/(F32x4 a, F32x4 b) noexcept { ONDREL_SIMD_LANEWISE(F32x4, 4, a.l[i] / b.l[i]); }
// Unary minus turns 0.0 into -0.0, which 0 - a would not do.
ONDREL_SIMD_INLINE F32x4 operator-(F32x4 a) noexcept { ONDREL_SIMD_LANEWISE(F32x4, 4, -a.l[i]); }
// Also clears the sign of -0.0, which a test such as x < 0 would miss.
ONDREL_SIMD_INLINE F32x4 abs(F32x4 a) noexcept { ONDREL_SIMD_LANEWISE(F32x4, 4, std::fabs(a.l[i])); }
ONDREL_SIMD_INLINE F32x4 copySign(F32x4 magnitude, F32x4 sign) noexcept
{
    // Only the sign bit of the second operand counts, even when it is a zero: magnitude 3.0 with
    // sign -0.0 gives -3.0.
    ONDREL_SIMD_LANEWISE(F32x4, 4, std::copysign(magnitude.l[i], sign.l[i]));
}
// False for a lane with a NaN on either side, so select then takes its second value.
ONDREL_SIMD_INLINE Mask32x4 operator>(F32x4 a, F32x4 b) noexcept { ONDREL_SIMD_LANEWISE(Mask32x4, 4, a.l[i] > b.l[i]); }
ONDREL_SIMD_INLINE F32x4 select(Mask32x4 m, F32x4 a, F32x4 b) noexcept { ONDREL_SIMD_LANEWISE(F32x4, 4, m.l[i] ? a.l[i] : b.l[i]); }
ONDREL_SIMD_INLINE bool allOf(Mask32x4 m) noexcept { return m.l[0] && m.l[1] && m.l[2] && m.l[3]; }
ONDREL_SIMD_INLINE F32x4 minOf(F32x4 a, F32x4 b) noexcept { ONDREL_SIMD_LANEWISE(F32x4, 4, scalar_detail::lesser(a.l[i], b.l[i])); }
ONDREL_SIMD_INLINE F32x4 maxOf(F32x4 a, F32x4 b) noexcept { ONDREL_SIMD_LANEWISE(F32x4, 4, scalar_detail::greater(a.l[i], b.l[i])); }

template <int Mask>
ONDREL_SIMD_INLINE F32x4 blend(F32x4 a, F32x4 b) noexcept
{
    // Bit i of Mask chooses b for lane i: Mask 5 (binary 0101) gives {b0, a1, b2, a3}.
    ONDREL_SIMD_LANEWISE(F32x4, 4, ((Mask >> i) & 1) ? b.l[i] : a.l[i]);
}

template <int A, int B, int C, int D>
ONDREL_SIMD_INLINE F32x4 pick(F32x4 a, F32x4 b) noexcept
{
    // The first two indices read a and the last two read b, each from 0 to 3: pick<0, 2, 1, 3>
    // gives {a0, a2, b1, b3}.
    return {{a.l[A], a.l[B], b.l[C], b.l[D]}};
}

ONDREL_SIMD_INLINE F32x4 lowHalves(F32x4 a, F32x4 b) noexcept { return {{a.l[0], a.l[1], b.l[0], b.l[1]}}; }
ONDREL_SIMD_INLINE F32x4 highHalves(F32x4 a, F32x4 b) noexcept { return {{a.l[2], a.l[3], b.l[2], b.l[3]}}; }
ONDREL_SIMD_INLINE F32x4 interleaveLow(F32x4 a, F32x4 b) noexcept { return {{a.l[0], b.l[0], a.l[1], b.l[1]}}; }
ONDREL_SIMD_INLINE F32x4 interleaveHigh(F32x4 a, F32x4 b) noexcept { return {{a.l[2], b.l[2], a.l[3], b.l[3]}}; }
// Together with oddLanes this reverses interleaveLow and interleaveHigh: their two results passed
// here give back a, and passed to oddLanes give back b.
ONDREL_SIMD_INLINE F32x4 evenLanes(F32x4 a, F32x4 b) noexcept { return {{a.l[0], a.l[2], b.l[0], b.l[2]}}; }
ONDREL_SIMD_INLINE F32x4 oddLanes(F32x4 a, F32x4 b) noexcept { return {{a.l[1], a.l[3], b.l[1], b.l[3]}}; }

ONDREL_SIMD_INLINE float greatestLane(F32x4 a) noexcept
{
    using namespace scalar_detail;
    // The pairing 0 with 2 and 1 with 3 is part of the result when a NaN is present. For {5, 4,
    // NaN, 2} the pairs give NaN and 4, then 4; a scan from left to right would end with 2.
    return greater(greater(a.l[0], a.l[2]), greater(a.l[1], a.l[3]));
}

// ---- F32x2 ----

ONDREL_SIMD_INLINE void store(float* p, F32x2 a) noexcept
{
    p[0] = a.l[0];
    p[1] = a.l[1];
}
ONDREL_SIMD_INLINE F32x2 makePair(float lane0, float lane1) noexcept { return {{lane0, lane1}}; }
ONDREL_SIMD_INLINE float lane0(F32x2 a) noexcept { return a.l[0]; }
ONDREL_SIMD_INLINE float lane1(F32x2 a) noexcept { return a.l[1]; }
ONDREL_SIMD_INLINE F32x2 operator+(F32x2 a, F32x2 b) noexcept { ONDREL_SIMD_LANEWISE(F32x2, 2, a.l[i] + b.l[i]); }
ONDREL_SIMD_INLINE F32x2 operator-(F32x2 a, F32x2 b) noexcept { ONDREL_SIMD_LANEWISE(F32x2, 2, a.l[i] - b.l[i]); }
ONDREL_SIMD_INLINE F32x2 operator*(F32x2 a, F32x2 b) noexcept { ONDREL_SIMD_LANEWISE(F32x2, 2, a.l[i] * b.l[i]); }

template <int Mask>
ONDREL_SIMD_INLINE F32x2 blend(F32x2 a, F32x2 b) noexcept
{
    // The loop has two lanes, so only bits 0 and 1 of Mask are read.
    ONDREL_SIMD_LANEWISE(F32x2, 2, ((Mask >> i) & 1) ? b.l[i] : a.l[i]);
}

ONDREL_SIMD_INLINE F32x2 swapLanes(F32x2 a) noexcept { return {{a.l[1], a.l[0]}}; }
ONDREL_SIMD_INLINE F32x2 duplicateLane0(F32x2 a) noexcept { return {{a.l[0], a.l[0]}}; }
ONDREL_SIMD_INLINE F32x2 duplicateLane1(F32x2 a) noexcept { return {{a.l[1], a.l[1]}}; }
ONDREL_SIMD_INLINE F32x2 lane0sOf(F32x2 a, F32x2 b) noexcept { return {{a.l[0], b.l[0]}}; }
ONDREL_SIMD_INLINE F32x2 halfSumOfLanesAsPair(F32x2 a) noexcept
{
    // Storing the sum in a float rounds it before the halving. Lane 1 is passed through, so {1, 3}
    // gives {2, 3}.
    const float sum = a.l[0] + a.l[1];
    return {{sum * 0.5f, a.l[1]}};
}

template <int I, int J>
ONDREL_SIMD_INLINE F32x2 lanesOf(F32x4 a) noexcept
{
    return {{a.l[I], a.l[J]}};
}

// Lanes 2 and 3 repeat the pair, as in the NEON form; they are not zeroed.
ONDREL_SIMD_INLINE F32x4 asQuad(F32x2 a) noexcept { return {{a.l[0], a.l[1], a.l[0], a.l[1]}}; }
ONDREL_SIMD_INLINE F32x2 asPair(F32x4 a) noexcept { return {{a.l[0], a.l[1]}}; }

// ---- F64x4, U64x4 ----

struct F64x4
{
    double l[4];

    // Needed because the constructor below suppresses the implicit one, and the lanewise macro
    // declares its result without a value before filling it.
    F64x4() = default;
    // Not explicit, so a plain double can be used as an operand and is spread to all lanes.
    ONDREL_SIMD_INLINE F64x4(double x) noexcept : l{x, x, x, x} {} // broadcast
};

struct Mask64x4
{
    bool l[4];
};

struct U64x4
{
    // Unsigned, so that overflow wraps and right shifts bring in zeros.
    std::uint64_t l[4];

    U64x4() = default;
    ONDREL_SIMD_INLINE U64x4(std::uint64_t x) noexcept : l{x, x, x, x} {} // broadcast
};

ONDREL_SIMD_INLINE F64x4 operator+(F64x4 a, F64x4 b) noexcept { ONDREL_SIMD_LANEWISE(F64x4, 4, a.l[i] + b.l[i]); }
ONDREL_SIMD_INLINE F64x4 operator-(F64x4 a, F64x4 b) noexcept { ONDREL_SIMD_LANEWISE(F64x4, 4, a.l[i] - b.l[i]); }
ONDREL_SIMD_INLINE F64x4 operator*(F64x4 a, F64x4 b) noexcept { ONDREL_SIMD_LANEWISE(F64x4, 4, a.l[i] * b.l[i]); }
ONDREL_SIMD_INLINE F64x4 operator/(F64x4 a, F64x4 b) noexcept { ONDREL_SIMD_LANEWISE(F64x4, 4, a.l[i] / b.l[i]); }
// Written out rather than calling scalar_detail::lesser, which takes floats and would round the
// doubles. The rule is the same: b when the test is false.
ONDREL_SIMD_INLINE F64x4 minOf(F64x4 a, F64x4 b) noexcept { ONDREL_SIMD_LANEWISE(F64x4, 4, a.l[i] < b.l[i] ? a.l[i] : b.l[i]); }
ONDREL_SIMD_INLINE F64x4 maxOf(F64x4 a, F64x4 b) noexcept { ONDREL_SIMD_LANEWISE(F64x4, 4, a.l[i] > b.l[i] ? a.l[i] : b.l[i]); }
// Numeric equality: 0.0 matches -0.0, and a NaN lane is false even against itself.
ONDREL_SIMD_INLINE Mask64x4 operator==(F64x4 a, F64x4 b) noexcept { ONDREL_SIMD_LANEWISE(Mask64x4, 4, a.l[i] == b.l[i]); }
ONDREL_SIMD_INLINE Mask64x4 operator>=(F64x4 a, F64x4 b) noexcept { ONDREL_SIMD_LANEWISE(Mask64x4, 4, a.l[i] >= b.l[i]); }
ONDREL_SIMD_INLINE F64x4 select(Mask64x4 m, F64x4 a, F64x4 b) noexcept { ONDREL_SIMD_LANEWISE(F64x4, 4, m.l[i] ? a.l[i] : b.l[i]); }
// Copies the representation, whereas a static_cast would convert the value: 1.0 becomes
// 0x3FF0000000000000.
ONDREL_SIMD_INLINE U64x4 asBits(F64x4 a) noexcept { ONDREL_SIMD_LANEWISE(U64x4, 4, std::bit_cast<std::uint64_t>(a.l[i])); }
ONDREL_SIMD_INLINE F64x4 asDouble(U64x4 a) noexcept { ONDREL_SIMD_LANEWISE(F64x4, 4, std::bit_cast<double>(a.l[i])); }
ONDREL_SIMD_INLINE U64x4 operator+(U64x4 a, U64x4 b) noexcept { ONDREL_SIMD_LANEWISE(U64x4, 4, a.l[i] + b.l[i]); }
// Wraps modulo 2^64, so 0 - 1 gives a lane of all ones.
ONDREL_SIMD_INLINE U64x4 operator-(U64x4 a, U64x4 b) noexcept { ONDREL_SIMD_LANEWISE(U64x4, 4, a.l[i] - b.l[i]); }
ONDREL_SIMD_INLINE U64x4 operator|(U64x4 a, U64x4 b) noexcept { ONDREL_SIMD_LANEWISE(U64x4, 4, a.l[i] | b.l[i]); }

template <int N>
ONDREL_SIMD_INLINE U64x4 shiftLeft(U64x4 a) noexcept
{
    // N must lie between 0 and 63, since shifting a 64-bit value by 64 or more is undefined. Bits
    // pushed past the top are lost.
    ONDREL_SIMD_LANEWISE(U64x4, 4, a.l[i] << N);
}

template <int N>
ONDREL_SIMD_INLINE U64x4 shiftRight(U64x4 a) noexcept
{
    // Keeps the high bits: shiftRight<63> on the bits of -2.0 leaves just the sign, 1.
    ONDREL_SIMD_LANEWISE(U64x4, 4, a.l[i] >> N);
}

ONDREL_SIMD_INLINE F64x4 widen(F32x4 a) noexcept { ONDREL_SIMD_LANEWISE(F64x4, 4, static_cast<double>(a.l[i])); }
// Rounds each lane to single precision. Numbers that came from widen return unchanged, but the
// reverse trip can lose digits: with rounding to nearest, 1 + 2^-30 becomes 1.
ONDREL_SIMD_INLINE F32x4 narrow(F64x4 a) noexcept { ONDREL_SIMD_LANEWISE(F32x4, 4, static_cast<float>(a.l[i])); }

#undef ONDREL_SIMD_LANEWISE

} // namespace ondrel::dsp::simd
