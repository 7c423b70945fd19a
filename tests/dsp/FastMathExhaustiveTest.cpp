// Every float argument, checked against a double-precision reference.
//
// The reference is the platform's double exp / pow, rounded to nothing: the
// error is measured against the double value itself. Those functions are
// accurate to about one double ulp (2^-52 relative), which is 2^-29 of a
// float ulp, so a measured error of at most 1 float ulp cannot be an artefact
// of the reference. (Rounding the reference to float first would not be
// enough by itself: near a midpoint the rounded reference could be the wrong
// neighbour.)
//
// These sweeps take seconds rather than milliseconds; they carry their own
// suite name so they can be run apart from the quick tests.

#include "FastMath.h"
#include "FloatTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

using namespace floattest;
namespace fm = ondrel::dsp::fastmath;

struct SweepResult
{
    double maxUlps = 0.0;
    float worstArgument = 0.0f;
    std::uint64_t notCorrectlyRounded = 0; // differs from the rounded reference
    std::uint64_t lanesDiffer = 0;         // four-lane result differs from one-value result
    std::uint64_t notMonotone = 0;
    std::uint64_t checked = 0;

    void merge(const SweepResult& o)
    {
        if (o.maxUlps > maxUlps)
        {
            maxUlps = o.maxUlps;
            worstArgument = o.worstArgument;
        }
        notCorrectlyRounded += o.notCorrectlyRounded;
        lanesDiffer += o.lanesDiffer;
        notMonotone += o.notMonotone;
        checked += o.checked;
    }
};

// Runs `check` over every 32-bit pattern in [first, last] in parallel. The
// function gets consecutive runs of patterns with the same sign.
SweepResult sweepPatterns(std::uint64_t first, std::uint64_t last,
                          const std::function<void(std::uint32_t, std::uint32_t, SweepResult&)>& check)
{
    constexpr std::uint64_t chunk = 1u << 22; // a multiple of 4
    std::atomic<std::uint64_t> next{first};
    SweepResult total;
    std::mutex totalLock;
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            SweepResult mine;
            for (;;)
            {
                const std::uint64_t begin = next.fetch_add(chunk);
                if (begin > last)
                    break;
                const std::uint64_t end = std::min(begin + chunk - 1, last);
                check(static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end), mine);
            }
            const std::lock_guard<std::mutex> lock(totalLock);
            total.merge(mine);
        });
    for (std::thread& t : pool)
        t.join();
    return total;
}

void expectAccurate(const SweepResult& r, const char* name)
{
    std::printf("%s: %llu arguments, max error %.9f ulp (at %.9g), %llu not correctly rounded\n", name,
                static_cast<unsigned long long>(r.checked), r.maxUlps, static_cast<double>(r.worstArgument),
                static_cast<unsigned long long>(r.notCorrectlyRounded));
    EXPECT_LE(r.maxUlps, 1.0) << "worst argument " << r.worstArgument;
    // The method's own error is ~1e-14 relative, so anything noticeably above
    // half an ulp means a broken step even while it is still within 1 ulp.
    EXPECT_LT(r.maxUlps, 0.5 + 1e-4) << "worst argument " << r.worstArgument;
    EXPECT_EQ(r.lanesDiffer, 0u);
    EXPECT_EQ(r.notMonotone, 0u);
}

// Checks one run of same-sign patterns: accuracy of the one-value function,
// four-lane identity (when given), and monotonicity in the argument.
template <class One, class Four, class Reference>
void checkRun(std::uint32_t begin, std::uint32_t end, SweepResult& r, One one, Four four, Reference reference,
              bool increasing)
{
    float previous = 0.0f;
    bool havePrevious = false;
    for (std::uint64_t i = begin; i <= end; i += 4)
    {
        float x[4], lanes[4];
        for (int j = 0; j < 4; ++j)
            x[j] = fromBits(static_cast<std::uint32_t>(std::min<std::uint64_t>(i + static_cast<unsigned>(j), end)));
        four(x, lanes);
        for (int j = 0; j < 4 && i + static_cast<unsigned>(j) <= end; ++j)
        {
            const float y = one(x[j]);
            if (!sameResult(y, lanes[j]))
                ++r.lanesDiffer;
            const double exact = reference(static_cast<double>(x[j]));
            const double err = ulpError(y, exact);
            if (err > r.maxUlps)
            {
                r.maxUlps = err;
                r.worstArgument = x[j];
            }
            if (!sameResult(y, static_cast<float>(exact)))
                ++r.notCorrectlyRounded;
            if (!std::isnan(x[j]))
            {
                // Patterns run up in value for positive arguments and down for
                // negative ones.
                const bool rising = increasing == (bitsOf(x[j]) < 0x80000000u);
                if (havePrevious && (rising ? y < previous : y > previous))
                    ++r.notMonotone;
                previous = y;
                havePrevious = true;
            }
            ++r.checked;
        }
    }
}

TEST(FastMathExhaustive, ExpEveryFloat)
{
    const auto one = [](float x) { return fm::exp(x); };
    const auto four = [](const float* x, float* y) {
        ondrel::dsp::simd::store(y, fm::exp(ondrel::dsp::simd::load(x)));
    };
    const auto reference = [](double x) { return std::exp(x); };
    const SweepResult r = sweepPatterns(0, 0xffffffffu, [&](std::uint32_t b, std::uint32_t e, SweepResult& out) {
        checkRun(b, e, out, one, four, reference, true);
    });
    EXPECT_EQ(r.checked, 1ull << 32);
    expectAccurate(r, "exp");
}

// 10^x turns dB into factors: every float in [-2, 2] covers the curve's
// quotients (|size / 20| <= 0.6) and the gains with margin.
TEST(FastMathExhaustive, Exp10EveryFloatUpToTwo)
{
    const auto one = [](float x) { return fm::exp10(x); };
    const auto none = [](const float*, float* y) { std::fill(y, y + 4, 0.0f); };
    const auto reference = [](double x) { return std::pow(10.0, x); };
    SweepResult r;
    for (std::uint32_t sign : {0u, 0x80000000u})
        r.merge(sweepPatterns(sign, sign | 0x40000000u, [&](std::uint32_t b, std::uint32_t e, SweepResult& out) {
            checkRun(b, e, out, one, none, reference, true);
        }));
    r.lanesDiffer = 0; // there is no four-lane 10^x
    expectAccurate(r, "exp10");
}

// pow over every base the curve can pass for exponents it uses: bases in
// [0, 1] with k > 0 (shape < 0), bases in [1, +inf] with k < 0 (shape > 0).
// The shapes are the ends of the range, a typical one, and the smallest ones
// that still take the power limb (|k| near 1e6).
TEST(FastMathExhaustive, PowEveryCurveBase)
{
    const float smallest = std::nextafter(1e-6f, 1.0f);
    for (float shape : {-1.0f, -0.3339f, -smallest, smallest, 1.0f})
    {
        const float k = -1.0f / shape;
        SCOPED_TRACE(k);
        const auto one = [k](float b) { return fm::pow(b, k); };
        const auto four = [k](const float* b, float* y) {
            using namespace ondrel::dsp::simd;
            store(y, fm::pow(load(b), broadcast(k)));
        };
        const auto reference = [k](double b) { return std::pow(b, static_cast<double>(k)); };
        const std::uint32_t first = k > 0.0f ? 0u : 0x3f800000u;
        const std::uint32_t last = k > 0.0f ? 0x3f800000u : 0x7f800000u;
        const SweepResult r = sweepPatterns(first, last, [&](std::uint32_t b, std::uint32_t e, SweepResult& out) {
            checkRun(b, e, out, one, four, reference, k > 0.0f);
        });
        expectAccurate(r, "pow");
    }
}

} // namespace
