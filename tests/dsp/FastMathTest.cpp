// Quick checks of the curve's exp, pow, (1 - u)^k and 10^x: IEEE special
// cases, accuracy of the powers over the curve's whole exponent range, and the
// four-lane versions against the one-value versions. The every-float sweeps
// live in FastMathExhaustiveTest.cpp. References are the platform's
// double-precision functions; see there for why that is adequate at the
// 1-ulp level.

#include "FastMath.h"
#include "FloatTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{

using namespace floattest;
namespace fm = ondrel::dsp::fastmath;
namespace simd = ondrel::dsp::simd;

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float qnan = std::numeric_limits<float>::quiet_NaN();
constexpr float denormMin = std::numeric_limits<float>::denorm_min();

float fourLaneExp(float x)
{
    float out[4];
    simd::store(out, fm::exp(simd::broadcast(x)));
    return out[2];
}

float fourLanePow(float b, float k)
{
    float out[4];
    simd::store(out, fm::pow(simd::broadcast(b), simd::broadcast(k)));
    return out[1];
}

float fourLanePowOneMinus(float u, float k)
{
    float out[4];
    simd::store(out, fm::powOneMinus(simd::broadcast(u), simd::broadcast(k)));
    return out[3];
}

TEST(FastMath, SpecialValues)
{
    struct Row
    {
        const char* what;
        float got, lanes, expected;
    };
    const auto exp = [](float x) { return Row{"exp", fm::exp(x), fourLaneExp(x), 0.0f}; };
    const auto pow = [](float b, float k) { return Row{"pow", fm::pow(b, k), fourLanePow(b, k), 0.0f}; };
    const auto pow1m = [](float u, float k) {
        return Row{"powOneMinus", fm::powOneMinus(u, k), fourLanePowOneMinus(u, k), 0.0f};
    };
    const auto expect = [](Row r, float e) {
        r.expected = e;
        return r;
    };
    const Row rows[] = {
        expect(exp(-inf), 0.0f),
        expect(exp(inf), inf),
        expect(exp(qnan), qnan),
        expect(exp(0.0f), 1.0f),
        expect(exp(-0.0f), 1.0f),
        expect(exp(denormMin), 1.0f),
        expect(exp(-1e-30f), 1.0f),
        expect(exp(-1.0f), 0.36787944f),
        expect(exp(1.0f), 2.7182817f),
        expect(exp(-104.0f), 0.0f),                       // below half the smallest denormal
        expect(exp(-103.9f), denormMin),                  // 0.54 of the smallest denormal
        expect(exp(-102.5f), 2.0f * denormMin),           // 2.18 of it: rounded, not flushed
        expect(exp(88.8f), inf),                          // overflow
        expect(exp(-std::numeric_limits<float>::max()), 0.0f),
        expect(pow(0.0f, 3.0f), 0.0f),
        expect(pow(0.0f, 1e6f), 0.0f),
        expect(pow(0.0f, -1.0f), inf),
        expect(pow(0.0f, -1e6f), inf),
        expect(pow(-0.0f, 2.0f), 0.0f),
        expect(pow(1.0f, 1e6f), 1.0f),
        expect(pow(1.0f, -1e6f), 1.0f),
        expect(pow(1.0f, 1.0f), 1.0f),
        expect(pow(inf, -1.0f), 0.0f),
        expect(pow(inf, 2.0f), inf),
        expect(pow(0.5f, 1e6f), 0.0f),
        expect(pow(2.0f, -1e6f), 0.0f),
        expect(pow(2.0f, 10.0f), 1024.0f),
        expect(pow(0.25f, 0.5f), 0.5f),
        expect(pow(denormMin, 1.0f), denormMin),          // denormal bases are not lost
        expect(pow(0.75f, 1.0f), 0.75f),
        expect(pow(-1.0f, 2.0f), qnan),                   // outside the domain
        expect(pow(qnan, 2.0f), qnan),
        expect(pow1m(0.0f, 1e6f), 1.0f),
        expect(pow1m(-0.0f, -1e6f), 1.0f),
        expect(pow1m(denormMin, 1e6f), 1.0f),
        expect(pow1m(-denormMin, -1e6f), 1.0f),
        expect(pow1m(0.5f, 1.0f), 0.5f),
        expect(pow1m(0.75f, 0.5f), 0.5f),
        expect(pow1m(-3.0f, 0.5f), 2.0f),
        expect(pow1m(-1.0f, -1.0f), 0.5f),
        expect(pow1m(std::nextafter(1.0f, 0.0f), 1.0f), 0x1p-24f), // the smallest positive base
        // 1 - 2^-40 is 1 as a float; the exact power is 1 - 2^-20 to within
        // 2^-41, so rounding the base first would give 1.
        expect(pow1m(0x1p-40f, 0x1p20f), 1.0f - 0x1p-20f),
        expect(pow1m(-0x1p-40f, -0x1p20f), 1.0f - 0x1p-20f),
        expect(pow1m(1.0f, 3.0f), 0.0f),                  // base 0
        expect(pow1m(1.0f, 1e6f), 0.0f),
        expect(pow1m(1.0f, -1.0f), inf),
        expect(pow1m(2.0f, 3.0f), 0.0f),                  // negative base counts as 0
        expect(pow1m(inf, 1e6f), 0.0f),
        expect(pow1m(qnan, 2.0f), 0.0f),                  // so does a NaN base
        expect(pow1m(qnan, -2.0f), inf),
        expect(pow1m(-inf, -1.0f), 0.0f),                 // base +inf
        expect(pow1m(-inf, 1.0f), inf),
        expect(pow1m(-1e30f, -1e6f), 0.0f),
        expect(pow1m(0.5f, 1e6f), 0.0f),                  // underflow
        expect(pow1m(-1.0f, 1e6f), inf),                  // overflow
        {"exp10", fm::exp10(0.0f), fm::exp10(0.0f), 1.0f},
        {"exp10", fm::exp10(1.0f), fm::exp10(1.0f), 10.0f},
        {"exp10", fm::exp10(-2.0f), fm::exp10(-2.0f), 0.01f},
        {"exp10", fm::exp10(-inf), fm::exp10(-inf), 0.0f},
        {"exp10", fm::exp10(39.0f), fm::exp10(39.0f), inf},
    };
    for (const Row& r : rows)
    {
        EXPECT_TRUE(sameResult(r.got, r.expected)) << r.what << ": got " << r.got << ", expected " << r.expected;
        EXPECT_TRUE(sameResult(r.lanes, r.got)) << r.what << ": four-lane " << r.lanes << ", one-value " << r.got;
    }
}

// Bases the curve can produce for each exponent: [0, 1] when k > 0 and
// [1, +inf] when k < 0, sampled densely near 1 (where a huge |k| magnifies
// every error) and spread over the rest by bit pattern.
std::vector<float> basesFor(float k, std::mt19937& rng)
{
    std::vector<float> b;
    const std::uint32_t one = 0x3f800000u;
    if (k > 0.0f)
    {
        for (std::uint32_t i = 0; i < 4096; ++i)
            b.push_back(fromBits(one - i)); // the 4096 floats at and below 1
        std::uniform_int_distribution<std::uint32_t> any(0, one);
        for (int i = 0; i < 8192; ++i)
            b.push_back(fromBits(any(rng)));
        b.push_back(0.0f);
    }
    else
    {
        for (std::uint32_t i = 0; i < 4096; ++i)
            b.push_back(fromBits(one + i));
        std::uniform_int_distribution<std::uint32_t> any(one, 0x7f800000u);
        for (int i = 0; i < 8192; ++i)
            b.push_back(fromBits(any(rng)));
        b.push_back(inf);
    }
    return b;
}

TEST(FastMath, PowWithinOneUlpAcrossShapeRange)
{
    // k = -1 / s as the curve forms it, for |s| from the smallest power-limb
    // shape up to 1, log-spaced, both signs.
    std::vector<float> shapes;
    const float smallest = std::nextafter(1e-6f, 1.0f);
    for (int i = 0; i <= 120; ++i)
    {
        const float m = static_cast<float>(std::pow(10.0, -6.0 + 6.0 * i / 120.0));
        shapes.push_back(std::max(m, smallest));
        shapes.push_back(-std::max(m, smallest));
    }
    std::mt19937 rng(7);
    double worst = 0.0;
    for (float s : shapes)
    {
        const float k = -1.0f / s;
        for (float b : basesFor(k, rng))
        {
            const float got = fm::pow(b, k);
            const double err = ulpError(got, std::pow(static_cast<double>(b), static_cast<double>(k)));
            worst = std::max(worst, err);
            ASSERT_LE(err, 1.0) << "pow(" << b << ", " << k << ") = " << got;
        }
    }
    EXPECT_LT(worst, 0.5 + 1e-4); // the method's margin; see FastMathKernels.h
}

// Arguments u = -s z the curve can pass for each exponent k = -1 / s: in
// [0, 1] when k > 0 and in [-inf, 0] when k < 0. Taken by bit pattern over the
// whole of that range, log-uniformly over the |k u| in [2^-30, 150] where the
// result is neither 1 nor 0 in float, and as a run of consecutive floats
// where the result is near 1/2.
std::vector<float> curveArgumentsFor(float k, std::mt19937& rng)
{
    const std::uint32_t sign = k > 0.0f ? 0u : 0x80000000u;
    const std::uint32_t top = k > 0.0f ? 0x3f800000u : 0x7f800000u;
    std::vector<float> u;
    std::uniform_int_distribution<std::uint32_t> any(0, top);
    for (int i = 0; i < 2048; ++i)
        u.push_back(fromBits(sign | any(rng)));
    std::uniform_real_distribution<double> log2OfKu(-30.0, std::log2(150.0));
    const double magnitudeK = std::fabs(static_cast<double>(k));
    for (int i = 0; i < 4096; ++i)
    {
        const float m = static_cast<float>(std::exp2(log2OfKu(rng)) / magnitudeK);
        u.push_back(k > 0.0f ? std::min(m, 1.0f) : -m);
    }
    const float half = static_cast<float>(-std::expm1(std::log(0.5) / static_cast<double>(k)));
    for (std::uint32_t i = 0; i < 1024; ++i)
        u.push_back(fromBits(bitsOf(half) - 512u + i));
    u.push_back(0.0f);
    u.push_back(k > 0.0f ? 1.0f : -inf);
    return u;
}

TEST(FastMath, PowOneMinusWithinOneUlpAcrossShapeRange)
{
    std::vector<float> shapes;
    const float smallest = std::nextafter(1e-6f, 1.0f);
    for (int i = 0; i <= 120; ++i)
    {
        const float m = static_cast<float>(std::pow(10.0, -6.0 + 6.0 * i / 120.0));
        shapes.push_back(std::max(m, smallest));
        shapes.push_back(-std::max(m, smallest));
    }
    std::mt19937 rng(11);
    double worst = 0.0;
    for (float s : shapes)
    {
        const float k = -1.0f / s;
        for (float u : curveArgumentsFor(k, rng))
        {
            const float got = fm::powOneMinus(u, k);
            const double err = checkPowOneMinus(got, u, static_cast<double>(k)).ulps;
            worst = std::max(worst, err);
            ASSERT_LE(err, 1.0) << "powOneMinus(" << u << ", " << k << ") = " << got;
        }
    }
    EXPECT_LT(worst, 0.5 + 1e-4); // the method's margin; see FastMathKernels.h
}

// A sample of every 4099th float: a fast stand-in for the exhaustive sweeps.
TEST(FastMath, ExpAndExp10WithinOneUlpOnASample)
{
    double worstExp = 0.0, worstExp10 = 0.0;
    for (std::uint64_t u = 0; u <= 0xffffffffu; u += 4099)
    {
        const float x = fromBits(static_cast<std::uint32_t>(u));
        worstExp = std::max(worstExp, ulpError(fm::exp(x), std::exp(static_cast<double>(x))));
        worstExp10 = std::max(worstExp10, ulpError(fm::exp10(x), std::pow(10.0, static_cast<double>(x))));
    }
    EXPECT_LT(worstExp, 0.5 + 1e-4);
    EXPECT_LT(worstExp10, 0.5 + 1e-4);
}

class FastMathLanes : public ::testing::TestWithParam<bool>
{
};

// Random bit patterns (every class of float, including the ones outside pow's
// domain) through the four-lane and one-value versions.
TEST_P(FastMathLanes, FourLanesEqualOneValue)
{
    const FlushDenormals mode(GetParam());
    std::mt19937 rng(2024);
    std::uniform_int_distribution<std::uint32_t> anyBits;
    std::uniform_real_distribution<float> curveArg(-120.0f, 1.0f);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::uniform_real_distribution<float> shape(-1.0f, 1.0f);
    for (int i = 0; i < (1 << 20); ++i)
    {
        float x[4], b[4], k[4], u[4], e4[4], p4[4], c4[4];
        for (int j = 0; j < 4; ++j)
        {
            const bool raw = (anyBits(rng) & 3u) == 0;
            x[j] = raw ? fromBits(anyBits(rng)) : curveArg(rng);
            b[j] = raw ? fromBits(anyBits(rng)) : unit(rng) * 2.0f;
            k[j] = raw ? fromBits(anyBits(rng)) : -1.0f / shape(rng);
            // Mostly tiny magnitudes, where 1 - u is not a float.
            u[j] = raw ? fromBits(anyBits(rng)) : (unit(rng) - 0.5f) * std::exp2(-40.0f * unit(rng));
        }
        simd::store(e4, fm::exp(simd::load(x)));
        simd::store(p4, fm::pow(simd::load(b), simd::load(k)));
        simd::store(c4, fm::powOneMinus(simd::load(u), simd::load(k)));
        for (int j = 0; j < 4; ++j)
        {
            ASSERT_TRUE(sameResult(e4[j], fm::exp(x[j]))) << "exp(" << x[j] << ")";
            ASSERT_TRUE(sameResult(p4[j], fm::pow(b[j], k[j]))) << "pow(" << b[j] << ", " << k[j] << ")";
            ASSERT_TRUE(sameResult(c4[j], fm::powOneMinus(u[j], k[j])))
                << "powOneMinus(" << u[j] << ", " << k[j] << ")";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(DenormalModes, FastMathLanes, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& mode) {
                             return mode.param ? std::string("FlushToZero") : std::string("Ieee");
                         });

} // namespace
