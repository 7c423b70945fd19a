#pragma once

// Shared helpers for the float tests: bit access, ulp error against a
// double-precision reference, the check of a (1 - u)^k, and a scope that turns
// flush-to-zero on.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "ExtendedPrecision.h"
#include "FlushToZero.h"

#include <gtest/gtest.h>

namespace floattest
{

inline std::uint32_t bitsOf(float x)
{
    std::uint32_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

inline float fromBits(std::uint32_t u)
{
    float x;
    std::memcpy(&x, &u, sizeof x);
    return x;
}

inline bool sameResult(float a, float b)
{
    return (std::isnan(a) && std::isnan(b)) || bitsOf(a) == bitsOf(b);
}

// Distance in representable floats (both finite or infinite, same ordering
// across zero).
inline std::int64_t ulpDistance(float a, float b)
{
    auto ordered = [](float x) {
        const auto u = static_cast<std::int64_t>(bitsOf(x));
        return (u & 0x80000000) != 0 ? 0x80000000LL - u : u;
    };
    const std::int64_t d = ordered(a) - ordered(b);
    return d < 0 ? -d : d;
}

// The spacing of the floats at magnitude |v|: 2^(E - 23) for |v| in
// [2^E, 2^(E+1)), E clamped to [-126, 127] (denormals, and the top binade
// including 2^128 and beyond).
inline double floatSpacing(double v)
{
    const double e = std::fabs(v) < 0x1p128 ? std::fabs(v) : 0x1p128;
    std::uint64_t bits;
    std::memcpy(&bits, &e, sizeof bits);
    std::int64_t binade = static_cast<std::int64_t>(bits >> 52) - 1023;
    binade = binade < -126 ? -126 : (binade > 127 ? 127 : binade);
    const std::uint64_t ulpBits = static_cast<std::uint64_t>(binade - 23 + 1023) << 52;
    double ulp;
    std::memcpy(&ulp, &ulpBits, sizeof ulp);
    return ulp;
}

// |got - exact| in units of the float spacing at `exact`. `exact` is a
// double-precision reference; it is off from the true value by about 1e-16
// relative, i.e. by about 1e-9 float ulps, so the measured error is accurate
// to that. Magnitudes at or beyond 2^128 (which round to inf) are all put at
// 2^128, as is an infinite result, so an overflow to inf counts as exact and
// the largest float as 1 ulp off. NaN must meet NaN.
inline double ulpError(float got, double exact)
{
    if (std::isnan(exact) || std::isnan(got))
        return std::isnan(exact) && std::isnan(got) ? 0.0 : std::numeric_limits<double>::infinity();
    if (std::signbit(exact) != std::signbit(got) && exact != 0.0 && got != 0.0f)
        return std::numeric_limits<double>::infinity();
    const double top = 0x1p128;
    const double e = std::fabs(exact) < top ? std::fabs(exact) : top;
    const double g = std::isinf(got) ? top : std::fabs(static_cast<double>(got));
    return std::fabs(g - e) / floatSpacing(e);
}

// How a float result of (1 - u)^k (u a float, k finite and non-zero, as fastmath::powOneMinus
// defines it) compares with the exact value: its error in float ulps as ulpError measures it,
// and whether it is the correctly rounded float. The reference is our own logarithm and
// exponential (ExtendedPrecision.h), not the platform's pow: first in double, good to about
// 2^-21 float ulps; where that leaves the answer in doubt (an error within doubtfulUlps of half
// an ulp or more, or a value whose rounding to float is that close to a midpoint) it is
// computed again in double-double, good to the double it is rounded to.
struct PowOneMinusCheck
{
    double ulps;
    bool correctlyRounded;
};

inline PowOneMinusCheck checkPowOneMinus(float got, float u, double k)
{
    constexpr double doubtfulUlps = 0x1p-13; // 2^8 times the double reference's error
    constexpr double doubtfulRelative = 0x1p-24 * doubtfulUlps; // about the same, relative to the value
    const double quick = extended::powOneMinus<double>(u, k);
    const float rounded = static_cast<float>(quick);
    const double quickUlps = ulpError(got, quick);
    if (quickUlps < 0.5 - doubtfulUlps && static_cast<float>(quick * (1.0 - doubtfulRelative)) == rounded
        && static_cast<float>(quick * (1.0 + doubtfulRelative)) == rounded)
        return {quickUlps, sameResult(got, rounded)};
    const double exact = extended::powOneMinus<extended::DoubleDouble>(u, k);
    return {ulpError(got, exact), sameResult(got, static_cast<float>(exact))};
}

// Flush-to-zero on for a scope when asked (FlushToZero.h); a test that asks for it fails where
// it does not take effect, instead of passing without flushing anything.
class FlushDenormals
{
public:
    explicit FlushDenormals(bool on) : scope(on)
    {
        if (on)
        {
            EXPECT_TRUE(flushtozero::inEffect()) << "flush-to-zero was asked for and is not in effect";
        }
    }

private:
    flushtozero::Scope scope;
};

} // namespace floattest
