// The reference (1 - u)^k of the float tests (ExtendedPrecision.h) against integer powers
// formed by repeated double-double products, which need no logarithm at all; and its quick
// double version against the double-double one, within the bound checkPowOneMinus relies on.

#include "ExtendedPrecision.h"
#include "FloatTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

namespace
{

namespace ex = floattest::extended;

// (1 - u)^k for an integer k, |k| < 2^31: 1 - u exact, then square-and-multiply (at most 62
// products, each good to about 2^-104; squaring doubles a relative error, so the result is good
// to about |k| 2^-103).
double integerPowerOfOneMinus(float u, std::int64_t k)
{
    ex::DoubleDouble base = ex::DoubleDouble(1.0) - ex::DoubleDouble(static_cast<double>(u));
    ex::DoubleDouble result(1.0);
    for (std::int64_t n = k < 0 ? -k : k; n != 0; n >>= 1)
    {
        if ((n & 1) != 0)
            result = result * base;
        base = base * base;
    }
    return k < 0 ? ex::toDouble(ex::DoubleDouble(1.0) / result) : ex::toDouble(result);
}

double relativeDifference(double a, double b) { return std::fabs(a - b) / std::fabs(b); }

// Where a platform's pow goes wrong (large |k|, a base just off 1, the result far from 1) and
// the plain cases; every result is in the float range.
TEST(ExtendedPrecision, PowOneMinusMatchesIntegerPowers)
{
    struct Case
    {
        float u;
        std::int64_t k;
    };
    const Case cases[] = {
        {-5.5540167522849515e-05f, -100000}, {5.94724079e-05f, 1000000}, {-8.12307626e-05f, -1000000},
        {0x1p-24f, 1 << 20},                 {-0x1p-30f, -(1 << 20)},    {1.66441384e-06f, 10000},
        {0.0707911626f, 1000},               {0.5f, 3},                  {0.75f, 60},
        {-3.0f, -7},                         {-1.5e10f, -3},             {0.1f, 1},
        {-7.75904333e+19f, -1},              {0.0f, 12345},
    };
    for (const Case& c : cases)
    {
        const double k = static_cast<double>(c.k);
        const double expected = integerPowerOfOneMinus(c.u, c.k);
        SCOPED_TRACE(testing::Message() << "u = " << c.u << ", k = " << c.k << ", (1 - u)^k = " << expected);
        // The nearest double, or its neighbour where the value is that close to a midpoint.
        EXPECT_LE(relativeDifference(ex::powOneMinus<ex::DoubleDouble>(c.u, k), expected), 0x1p-52);
        EXPECT_LE(relativeDifference(ex::powOneMinus<double>(c.u, k), expected), 0x1p-41);
    }
}

// The double version against the double-double one over the curve's arguments (k = -1 / s,
// |s| log-uniform in [1e-6, 1], the result in [2^-149, 2^127]): 2^4 times closer than the
// doubt that makes checkPowOneMinus compute in double-double.
TEST(ExtendedPrecision, DoubleStaysWithinItsBoundOfDoubleDouble)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> log10OfShape(-6.0, 0.0);
    std::uniform_real_distribution<double> magnitudeOfLn(0.0, 103.0);
    for (int i = 0; i < 4000; ++i)
    {
        const double s = std::pow(10.0, log10OfShape(rng)) * (i % 2 == 0 ? 1.0 : -1.0);
        const float k = static_cast<float>(-1.0 / s);
        // u in [0, 1] gives a result below 1 for k > 0, u <= 0 one above 1 for k < 0.
        const double lnOfResult = k > 0.0f ? -magnitudeOfLn(rng) : magnitudeOfLn(rng);
        const float u = static_cast<float>(-std::expm1(lnOfResult / static_cast<double>(k)));
        const double precise = ex::powOneMinus<ex::DoubleDouble>(u, static_cast<double>(k));
        if (precise < 0x1p-149 || precise > 0x1p127)
            continue;
        ASSERT_LE(relativeDifference(ex::powOneMinus<double>(u, static_cast<double>(k)), precise), 0x1p-41)
            << "u = " << u << ", k = " << k;
    }
}

} // namespace
