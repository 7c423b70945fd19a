#pragma once

// The dsp library's one vector vocabulary: lane types and the operations on them, in which the
// curve's and the oversampler's loops are written (once, as templates over the lane type).
//
// Lane types, every backend the same names and the same meaning:
//   F32x2           two floats (the two paths of one half-band stage)
//   F32x4, Mask32x4 four floats, and a per-lane true / false
//   F64x4, Mask64x4 four doubles (the curve's double-precision intermediates), and a mask
//   U64x4           the bit patterns of four doubles
//   F32x8, F64x8, U64x8 and their masks: the wide x86 backends only (SimdAvx.h, SimdAvx512.h)
//   Twice<T>        two vectors of a lane type side by side (below), twice the lanes
// Each vector type V has V::lanes, V::load (const float*), V::broadcast (float) and a store
// (float*, V); the double and integer types are built from a scalar (broadcast).
//
// Operations: + - * / and unary -, abs, copySign, comparisons (> on floats; == and >= on
// doubles) giving a mask, select (mask ? a : b per lane), blend<Mask> (bit i set: lane i from
// the second operand), minOf / maxOf, allOf (mask), widen / narrow (float <-> double), asBits /
// asDouble, shiftLeft / shiftRight / + - | on the bit patterns, and the lane rearrangements the
// half-band stages need (documented at each backend's F32x4 and F32x2).
//
// Every operation is exactly one IEEE-754 operation per lane (or a pure bit operation such as
// abs, negate, copySign, select, blend or a rearrangement), so a sequence of these calls gives,
// lane by lane, the very same bits as the same sequence of scalar operations, on every backend:
// that is what makes the vector loops equal the plain per-sample forms bit for bit, on x86-64
// and on arm64 alike. Nothing in here may fuse, approximate or reorder arithmetic (the library
// is built with -ffp-contract=off, never with -ffast-math).
//
// minOf / maxOf follow the SSE rule and NOT std::min / std::max (nor the NEON instructions):
//   minOf(a, b) = a < b ? a : b     maxOf(a, b) = a > b ? a : b
// so when either operand is NaN (or both are zeros) the second operand is returned, on every
// backend. The curve relies on this to turn a NaN into a chosen constant.
//
// Backends, one file each:
//   SimdScalar.h  plain arrays, per-lane scalar code (any processor; ONDREL_DSP_NO_SIMD)
//   SimdSse2.h    SSE2, the x86-64 baseline
//   SimdNeon.h    NEON (Advanced SIMD), the AArch64 baseline
//   SimdAvx.h     AVX for F32x8 and AVX2 for F64x8 / U64x8
//   SimdAvx512.h  AVX-512F for F64x8 / U64x8
// The baseline backend is chosen here at compile time. The wide x86 backends are included only
// by the few files built with their instruction set (ClipCurveAvx2.cpp, ClipCurveAvx512.cpp,
// OversamplingAvx.cpp), which run only where dsp/CpuFeatures reports the instruction set. In
// those files everything of their own has internal linkage, and every function in this
// vocabulary is forced inline (ONDREL_SIMD_INLINE), so no copy of a baseline function compiled
// with the wider instruction set can ever be emitted and stand in for the baseline one.

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__GNUC__) || defined(__clang__)
#define ONDREL_SIMD_INLINE __attribute__((always_inline)) inline
#elif defined(_MSC_VER)
#define ONDREL_SIMD_INLINE __forceinline
#else
#define ONDREL_SIMD_INLINE inline
#endif

#if defined(ONDREL_DSP_NO_SIMD)
#define ONDREL_SIMD_BASELINE_SCALAR 1
#elif defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define ONDREL_SIMD_BASELINE_SSE2 1
#elif defined(__aarch64__) && defined(__ARM_NEON)
#define ONDREL_SIMD_BASELINE_NEON 1
#else
#define ONDREL_SIMD_BASELINE_SCALAR 1
#endif

#if defined(ONDREL_SIMD_BASELINE_SSE2)
#include "SimdSse2.h"
#elif defined(ONDREL_SIMD_BASELINE_NEON)
#include "SimdNeon.h"
#else
#include "SimdScalar.h"
#endif

namespace ondrel::dsp::simd
{

/** The baseline backend's name: "SSE2", "NEON" or "scalar". */
inline constexpr const char* baselineName =
#if defined(ONDREL_SIMD_BASELINE_SSE2)
    "SSE2";
#elif defined(ONDREL_SIMD_BASELINE_NEON)
    "NEON";
#else
    "scalar";
#endif

// The one-value counterparts (a plain bool for a mask), so that one function template can
// spell out an operation sequence once for one value and for any lane type.
ONDREL_SIMD_INLINE float abs(float a) noexcept { return std::fabs(a); }
ONDREL_SIMD_INLINE float copySign(float magnitude, float sign) noexcept { return std::copysign(magnitude, sign); }
ONDREL_SIMD_INLINE float select(bool m, float a, float b) noexcept { return m ? a : b; }
ONDREL_SIMD_INLINE float minOf(float a, float b) noexcept { return a < b ? a : b; }
ONDREL_SIMD_INLINE float maxOf(float a, float b) noexcept { return a > b ? a : b; }
ONDREL_SIMD_INLINE bool allOf(bool m) noexcept { return m; }
ONDREL_SIMD_INLINE double minOf(double a, double b) noexcept { return a < b ? a : b; }
ONDREL_SIMD_INLINE double maxOf(double a, double b) noexcept { return a > b ? a : b; }
ONDREL_SIMD_INLINE double select(bool m, double a, double b) noexcept { return m ? a : b; }
ONDREL_SIMD_INLINE std::uint64_t asBits(double a) noexcept { return std::bit_cast<std::uint64_t>(a); }
ONDREL_SIMD_INLINE double asDouble(std::uint64_t a) noexcept { return std::bit_cast<double>(a); }
template <int N>
ONDREL_SIMD_INLINE std::uint64_t shiftLeft(std::uint64_t a) noexcept
{
    return a << N;
}
template <int N>
ONDREL_SIMD_INLINE std::uint64_t shiftRight(std::uint64_t a) noexcept
{
    return a >> N;
}
ONDREL_SIMD_INLINE double widen(float a) noexcept { return static_cast<double>(a); }
ONDREL_SIMD_INLINE float narrow(double a) noexcept { return static_cast<float>(a); }

// Two vectors of a lane type side by side, every operation applied to both: twice the lanes
// (lo first). Twice the independent work in each step of a sequence, so that the processor's
// scheduler always finds work it can start where registers are plentiful. Lane for lane the
// operations are those of the halves.
template <class T>
struct Twice
{
    T lo, hi;

    Twice() = default;
    ONDREL_SIMD_INLINE Twice(T l, T h) noexcept : lo(l), hi(h) {}
    template <class S, class = std::enable_if_t<std::is_arithmetic_v<S>>>
    ONDREL_SIMD_INLINE Twice(S x) noexcept : lo(T(x)), hi(T(x)) {} // broadcast

    static constexpr int lanes = 2 * T::lanes;
    ONDREL_SIMD_INLINE static Twice load(const float* p) noexcept { return {T::load(p), T::load(p + T::lanes)}; }
    ONDREL_SIMD_INLINE static Twice broadcast(float x) noexcept { return {T::broadcast(x), T::broadcast(x)}; }
    /** first in lo, second in hi. */
    ONDREL_SIMD_INLINE static Twice stack(T first, T second) noexcept { return {first, second}; }

    friend ONDREL_SIMD_INLINE Twice operator+(Twice a, Twice b) noexcept { return {a.lo + b.lo, a.hi + b.hi}; }
    friend ONDREL_SIMD_INLINE Twice operator-(Twice a, Twice b) noexcept { return {a.lo - b.lo, a.hi - b.hi}; }
    friend ONDREL_SIMD_INLINE Twice operator*(Twice a, Twice b) noexcept { return {a.lo * b.lo, a.hi * b.hi}; }
    friend ONDREL_SIMD_INLINE Twice operator/(Twice a, Twice b) noexcept { return {a.lo / b.lo, a.hi / b.hi}; }
    friend ONDREL_SIMD_INLINE Twice operator|(Twice a, Twice b) noexcept { return {a.lo | b.lo, a.hi | b.hi}; }
    friend ONDREL_SIMD_INLINE Twice operator-(Twice a) noexcept { return {-a.lo, -a.hi}; }
    friend ONDREL_SIMD_INLINE auto operator>(Twice a, Twice b) noexcept { return Twice<decltype(a.lo > b.lo)>{a.lo > b.lo, a.hi > b.hi}; }
    friend ONDREL_SIMD_INLINE auto operator==(Twice a, Twice b) noexcept { return Twice<decltype(a.lo == b.lo)>{a.lo == b.lo, a.hi == b.hi}; }
    friend ONDREL_SIMD_INLINE auto operator>=(Twice a, Twice b) noexcept { return Twice<decltype(a.lo >= b.lo)>{a.lo >= b.lo, a.hi >= b.hi}; }
};

template <class T>
ONDREL_SIMD_INLINE void store(float* p, Twice<T> a) noexcept
{
    store(p, a.lo);
    store(p + T::lanes, a.hi);
}

template <class T>
ONDREL_SIMD_INLINE Twice<T> abs(Twice<T> a) noexcept
{
    return {abs(a.lo), abs(a.hi)};
}

template <class T>
ONDREL_SIMD_INLINE Twice<T> copySign(Twice<T> magnitude, Twice<T> sign) noexcept
{
    return {copySign(magnitude.lo, sign.lo), copySign(magnitude.hi, sign.hi)};
}

template <class M, class T>
ONDREL_SIMD_INLINE Twice<T> select(Twice<M> m, Twice<T> a, Twice<T> b) noexcept
{
    return {select(m.lo, a.lo, b.lo), select(m.hi, a.hi, b.hi)};
}

/** Bit i of Mask set: lane i from b (lanes of lo first, then of hi). */
template <int Mask, class T>
ONDREL_SIMD_INLINE Twice<T> blend(Twice<T> a, Twice<T> b) noexcept
{
    constexpr int half = (1 << T::lanes) - 1;
    return {blend<Mask & half>(a.lo, b.lo), blend<(Mask >> T::lanes) & half>(a.hi, b.hi)};
}

template <class T>
ONDREL_SIMD_INLINE Twice<T> minOf(Twice<T> a, Twice<T> b) noexcept
{
    return {minOf(a.lo, b.lo), minOf(a.hi, b.hi)};
}

template <class T>
ONDREL_SIMD_INLINE Twice<T> maxOf(Twice<T> a, Twice<T> b) noexcept
{
    return {maxOf(a.lo, b.lo), maxOf(a.hi, b.hi)};
}

template <class M>
ONDREL_SIMD_INLINE bool allOf(Twice<M> m) noexcept
{
    // Both halves asked, one branch (no short circuit; named first, so that no compiler takes the
    // & of two calls for a mistyped &&).
    const bool low = allOf(m.lo), high = allOf(m.hi);
    return low & high;
}

template <class T>
ONDREL_SIMD_INLINE auto asBits(Twice<T> a) noexcept
{
    return Twice<decltype(asBits(a.lo))>{asBits(a.lo), asBits(a.hi)};
}

template <class T>
ONDREL_SIMD_INLINE auto asDouble(Twice<T> a) noexcept
{
    return Twice<decltype(asDouble(a.lo))>{asDouble(a.lo), asDouble(a.hi)};
}

template <int N, class T>
ONDREL_SIMD_INLINE Twice<T> shiftLeft(Twice<T> a) noexcept
{
    return {shiftLeft<N>(a.lo), shiftLeft<N>(a.hi)};
}

template <int N, class T>
ONDREL_SIMD_INLINE Twice<T> shiftRight(Twice<T> a) noexcept
{
    return {shiftRight<N>(a.lo), shiftRight<N>(a.hi)};
}

template <class T>
ONDREL_SIMD_INLINE auto widen(Twice<T> a) noexcept
{
    return Twice<decltype(widen(a.lo))>{widen(a.lo), widen(a.hi)};
}

template <class T>
ONDREL_SIMD_INLINE auto narrow(Twice<T> a) noexcept
{
    return Twice<decltype(narrow(a.lo))>{narrow(a.lo), narrow(a.hi)};
}

// The two halves of a Twice (V::stack puts them together; SimdAvx.h has the same for F32x8).
template <class T>
ONDREL_SIMD_INLINE T firstHalf(Twice<T> a) noexcept
{
    return a.lo;
}
template <class T>
ONDREL_SIMD_INLINE T secondHalf(Twice<T> a) noexcept
{
    return a.hi;
}

// The forms every backend shares, written with the operations above.

/** Lanes 0, 1: 0.5 (a2 + a0), 0.5 (a3 + a1); lanes 2, 3: the same of b: each sum rounded, then
    halved, the high-half lane the first operand. */
ONDREL_SIMD_INLINE F32x4 halfSumsOfHalves(F32x4 a, F32x4 b) noexcept
{
    return (highHalves(a, b) + lowHalves(a, b)) * F32x4::broadcast(0.5f);
}

/** Lanes 0 and 1 of halfSumsOfHalves (a, a) (lanes 2 and 3 hold nothing of use). */
ONDREL_SIMD_INLINE F32x4 halfSumOfHalves(F32x4 a) noexcept { return (highHalves(a, a) + a) * F32x4::broadcast(0.5f); }

/** 0.5 x (lane 0 + lane 1), as one float: the sum is rounded, then halved. */
ONDREL_SIMD_INLINE float halfSumOfLanes(F32x2 a) noexcept
{
    const float sum = lane0(a) + lane1(a);
    return sum * 0.5f;
}

} // namespace ondrel::dsp::simd
