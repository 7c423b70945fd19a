#pragma once

// The operation sequences behind fastmath::exp, fastmath::exp10,
// fastmath::pow and fastmath::powOneMinus. Each is a function template
// written once and instantiated for one value (float / double /
// std::uint64_t) and for four lanes (simd::F32x4 / F64x4 / U64x4). Because
// every step is a single IEEE operation or a bit operation in both
// instantiations, the four-lane results equal the one-value results bit for
// bit.
//
// Only the dsp library's own sources include this file, so these sequences
// are always compiled with the library's options (in particular
// -ffp-contract=off: a fused multiply-add anywhere would break the identity).
//
// Method. Everything runs in double precision on arguments that come from
// floats, and is rounded to float once at the end:
//   2^y:     y = n + r with n = nearest integer, |r| <= 1/2 (r exact);
//            2^r = 1 + r Q(r), Q a degree-9 polynomial fitted on [-1/2, 1/2]
//            (relative error about 1e-15); 2^n is built in the exponent field.
//   log2 x:  x = 2^e m with m in [sqrt(1/2), sqrt(2)); t = (m - 1) / (m + 1)
//            (both exact before the division); log2 m = t P(t^2), P of degree
//            6 (relative error about 2e-16).
//   e^x = 2^(x log2 e), 10^x = 2^(x log2 10), b^k = 2^(k log2 b),
//   (1 - u)^k = 2^(k log2(1 - u)), where for 1 - u in [sqrt(1/2), sqrt(2))
//            t is formed from u itself, as -u / (2 - u), so that 1 - u is
//            never rounded there (see powOneMinusDouble).
// For any result in the float range |y| <= 150, so the double rounding of the
// products moves the result by a few 1e-14 at most: far below the half ulp of
// a float, so the final rounding gives the correctly rounded float except in
// the rare cases where the exact value lies within ~1e-14 (relative) of a
// midpoint between two floats, and never more than 1 ulp away.

#include "Simd.h"

#include <cstdint>
#include <limits>

// The kernels are short straight-line sequences; they must be inlined into
// their loops to be worth vectorising at all.
#if defined(__GNUC__) || defined(__clang__)
#define ONDREL_DSP_KERNEL [[gnu::always_inline]] inline
#elif defined(_MSC_VER)
#define ONDREL_DSP_KERNEL __forceinline
#else
#define ONDREL_DSP_KERNEL inline
#endif

namespace ondrel::dsp::fastmath::detail
{

// As constants rather than calls, so that no library function is ever called from a kernel.
constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// 2^y for double y. y is clamped to [-200, 200]; beyond that every float
// result is 0 or inf anyway, and 2^+-200 is still a normal double, so no
// double intermediate is ever denormal. A NaN y gives NaN.
template <class D>
ONDREL_DSP_KERNEL D exp2Double(D y) noexcept
{
    using simd::asBits;
    using simd::asDouble;
    using simd::maxOf;
    using simd::minOf;
    using simd::shiftLeft;
    using U = decltype(asBits(y));

    y = maxOf(D(-200.0), y); // -200 > y ? -200 : y, keeps NaN
    y = minOf(D(200.0), y);  // 200 < y ? 200 : y, keeps NaN

    const D shifter(0x1.8p52); // adding it rounds to an integer (ties to even)
    const D shifted = y + shifter;
    const D n = shifted - shifter;
    const D r = y - n; // exact, |r| <= 1/2

    // Q(r), coefficients c0 (for r^0) .. c9, in Estrin's scheme: shorter
    // dependency chains than Horner, the same accuracy here.
    const D r2 = r * r;
    const D r4 = r2 * r2;
    const D r8 = r4 * r4;
    const D c01 = D(0x1.62e42fefa39f7p-1) + D(0x1.ebfbdff82c590p-3) * r;
    const D c23 = D(0x1.c6b08d7044119p-5) + D(0x1.3b2ab6fba385fp-7) * r;
    const D c45 = D(0x1.5d87fe908f88ap-10) + D(0x1.4309130378460p-13) * r;
    const D c67 = D(0x1.ffcb76789860fp-17) + D(0x1.62bfe46117445p-20) * r;
    const D c89 = D(0x1.b6571de2f2351p-24) + D(0x1.e5e9f548e5725p-28) * r;
    const D q = ((c01 + c23 * r2) + (c45 + c67 * r2) * r4) + c89 * r8;
    const D twoToR = q * r + D(1.0);

    // The low bits of `shifted` hold n; (n + 1023) << 52 is the double 2^n.
    const D twoToN = asDouble(shiftLeft<52>(asBits(shifted) + U(std::uint64_t{1023})));
    return twoToR * twoToN; // exact scaling
}

// x = 2^exponent m with m in [sqrt(1/2), sqrt(2)); both parts exact.
template <class D>
struct Log2Reduction
{
    D exponent; // an integer, as a double
    D m;
};

// The argument reduction for log2, for a positive normal double x or +inf
// (every positive float widened, and 1 - u for a float u < 1, is one); +inf
// gives exponent 1024 and m = 1, which is large enough for every use below.
// Zero, negative and NaN arguments give meaningless values; callers replace
// them.
template <class D>
ONDREL_DSP_KERNEL Log2Reduction<D> reduceForLog2(D x) noexcept
{
    using simd::asBits;
    using simd::asDouble;
    using simd::shiftLeft;
    using simd::shiftRight;
    using U = decltype(asBits(x));

    // Subtracting the mantissa bits of sqrt(2) carries into the exponent field
    // exactly when the mantissa is at least sqrt(2), so e below is the
    // exponent of x / sqrt(2) rounded down, plus 1022.
    const U bits = asBits(x);
    const U e = shiftRight<52>(bits - U(std::uint64_t{0x0006a09e667f3bcd}));
    const D m = asDouble(bits - shiftLeft<52>(e - U(std::uint64_t{1022}))); // in [sqrt(1/2), sqrt(2))
    const D exponent = asDouble(e | U(std::uint64_t{0x4330000000000000})) - D(0x1p52 + 1022.0);
    return {exponent, m};
}

// log2((1 + t) / (1 - t)) for |t| <= (sqrt(2) - 1) / (sqrt(2) + 1), as
// t P(t^2): the error is relative to the result (about 2e-16), also for tiny t.
template <class D>
ONDREL_DSP_KERNEL D log2OfRatio(D t) noexcept
{
    const D s = t * t;
    D p(0x1.f17dfd13ae0efp-3);
    p = p * s + D(0x1.0bb80a92c80ccp-2);
    p = p * s + D(0x1.484fa9965bc9cp-2);
    p = p * s + D(0x1.a61756810b0f8p-2);
    p = p * s + D(0x1.2776c516a083cp-1);
    p = p * s + D(0x1.ec709dc39ca40p-1);
    p = p * s + D(0x1.71547652b82ffp+1);
    return t * p;
}

// log2 x for a double x that came from a positive float (finite or +inf;
// +inf gives 1024). Zero, negative and NaN arguments give meaningless values;
// callers replace them.
template <class D>
ONDREL_DSP_KERNEL D log2Double(D x) noexcept
{
    const Log2Reduction<D> r = reduceForLog2(x);
    const D t = (r.m - D(1.0)) / (r.m + D(1.0)); // both operands exact
    return log2OfRatio(t) + r.exponent;
}

// b^k for double b, k that came from floats; b in [0, +inf] (a negative or
// NaN b gives NaN, -0 counts as +0), k finite and non-zero.
template <class D>
ONDREL_DSP_KERNEL D powDouble(D b, D k) noexcept
{
    D l = log2Double(b);
    l = simd::select(b == D(0.0), D(-infinity), l);
    l = simd::select(b >= D(0.0), l, D(notANumber));
    return exp2Double(k * l);
}

// (1 - u)^k for double u, k that came from floats; k finite and non-zero.
// u >= 1 and NaN u give the base 0, so 0 for k > 0 and +inf for k < 0.
//
// The base is not used as a rounded number where that matters. Any error d
// in b moves k log2 b by about |k| d, and |k| is up to 1e6 for the curve: a
// float b = 1 - u (d up to 2^-25) would make the result useless, and even a
// double b, which is exact only for 2^-28 <= |u| < 2^53, would leave an error
// far above the method's own. So where b is near 1 (the reduction leaves it
// as it is, m = b), t = (b - 1) / (b + 1) is formed as -u / (2 - u): -u is
// exact and 2 - u is off by at most half a double ulp, so log2 b keeps a
// relative error of a few 1e-16 however small u is, and k log2 b an error of
// a few 1e-14 wherever the result is in the float range, as for the other
// functions. Elsewhere |log2 b| >= 1/2, and a rounding of b (only for
// |u| >= 2^53) costs no more than that.
template <class D>
ONDREL_DSP_KERNEL D powOneMinusDouble(D u, D k) noexcept
{
    const D b = simd::maxOf(D(1.0) - u, D(0.0)); // b > 0 ? b : 0, NaN gives 0
    const Log2Reduction<D> r = reduceForLog2(b);
    const auto nearOne = r.exponent == D(0.0); // b in [sqrt(1/2), sqrt(2)), m = b
    const D numerator = simd::select(nearOne, D(0.0) - u, r.m - D(1.0));
    const D denominator = simd::select(nearOne, D(2.0) - u, r.m + D(1.0));
    D l = log2OfRatio(numerator / denominator) + r.exponent;
    l = simd::select(b == D(0.0), D(-infinity), l);
    return exp2Double(k * l);
}

constexpr double log2OfE = 0x1.71547652b82fep+0;
constexpr double log2Of10 = 0x1.a934f0979a371p+1;

// F is float or simd::F32x4.
template <class F>
ONDREL_DSP_KERNEL F exp(F x) noexcept
{
    return simd::narrow(exp2Double(simd::widen(x) * log2OfE));
}

template <class F>
ONDREL_DSP_KERNEL F exp10(F x) noexcept
{
    return simd::narrow(exp2Double(simd::widen(x) * log2Of10));
}

template <class F>
ONDREL_DSP_KERNEL F pow(F base, F exponent) noexcept
{
    return simd::narrow(powDouble(simd::widen(base), simd::widen(exponent)));
}

template <class F>
ONDREL_DSP_KERNEL F powOneMinus(F u, F exponent) noexcept
{
    return simd::narrow(powOneMinusDouble(simd::widen(u), simd::widen(exponent)));
}

} // namespace ondrel::dsp::fastmath::detail
