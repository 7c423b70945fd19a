// Every float argument, or every one that matters, checked against a
// double-precision reference.
//
// The reference for e^x and 10^x is the platform's double exp / pow, rounded
// to nothing: the error is measured against the double value itself. Those
// functions are accurate to about one double ulp (2^-52 relative), which is
// 2^-29 of a float ulp, so a measured error of at most 1 float ulp cannot be
// an artefact of the reference. (Rounding the reference to float first would
// not be enough by itself: near a midpoint the rounded reference could be the
// wrong neighbour.) For (1 - u)^k a platform's pow is not that good at the
// curve's large exponents; its reference is our own (checkPowOneMinus).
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
#include <limits>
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
    float worstExponent = 0.0f; // for the powers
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
            worstExponent = o.worstExponent;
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

// (1 - u)^k over the arguments the curve passes. The curve forms u = -s z
// with z >= 0 and k = -1 / s, so u is in [0, 1] (and beyond, where the base
// is 0) for k > 0 and in [-inf, 0] for k < 0. Runs of patterns with one
// exponent each are checked in parallel: every float u in a range, or every
// n-th.

struct PowRun
{
    float k;
    std::uint32_t first; // bit pattern of the first u
    std::uint32_t count;
    std::uint32_t stride;
    std::size_t group; // which result the run adds to
};

// Checks one run: accuracy against the reference, four-lane identity, and
// that the result does not rise as |u| grows (the base falls for k > 0 and
// rises for k < 0, where u is negative).
void checkPowRun(const PowRun& run, std::uint32_t begin, std::uint32_t end, SweepResult& r)
{
    using namespace ondrel::dsp::simd;
    const float k = run.k;
    const double kd = static_cast<double>(k);
    const auto patternAt = [&](std::uint32_t i) { return run.first + i * run.stride; };
    float previous = 0.0f;
    bool havePrevious = false;
    for (std::uint64_t i = begin; i <= end; i += 4)
    {
        float u[4], lanes[4];
        for (int j = 0; j < 4; ++j)
            u[j] = fromBits(patternAt(static_cast<std::uint32_t>(std::min<std::uint64_t>(i + static_cast<unsigned>(j), end))));
        store(lanes, fm::powOneMinus(load(u), broadcast(k)));
        for (int j = 0; j < 4 && i + static_cast<unsigned>(j) <= end; ++j)
        {
            const float y = fm::powOneMinus(u[j], k);
            if (!sameResult(y, lanes[j]))
                ++r.lanesDiffer;
            const PowOneMinusCheck c = checkPowOneMinus(y, u[j], kd);
            if (c.ulps > r.maxUlps)
            {
                r.maxUlps = c.ulps;
                r.worstArgument = u[j];
                r.worstExponent = k;
            }
            if (!c.correctlyRounded)
                ++r.notCorrectlyRounded;
            if (havePrevious && y > previous)
                ++r.notMonotone;
            previous = y;
            havePrevious = true;
            ++r.checked;
        }
    }
}

// Splits the runs into pieces and checks them on all cores; one result per
// group.
std::vector<SweepResult> sweepRuns(const std::vector<PowRun>& runs, std::size_t groups)
{
    struct Piece
    {
        std::size_t run;
        std::uint32_t begin, end; // indices within the run
    };
    constexpr std::uint32_t pieceLength = 1u << 20;
    std::vector<Piece> pieces;
    for (std::size_t i = 0; i < runs.size(); ++i)
        for (std::uint64_t b = 0; b < runs[i].count; b += pieceLength)
            pieces.push_back({i, static_cast<std::uint32_t>(b),
                              static_cast<std::uint32_t>(std::min<std::uint64_t>(b + pieceLength, runs[i].count) - 1)});

    std::atomic<std::size_t> next{0};
    std::vector<SweepResult> total(groups);
    std::mutex totalLock;
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            std::vector<SweepResult> mine(groups);
            for (std::size_t p; (p = next.fetch_add(1)) < pieces.size();)
            {
                const PowRun& run = runs[pieces[p].run];
                checkPowRun(run, pieces[p].begin, pieces[p].end, mine[run.group]);
            }
            const std::lock_guard<std::mutex> lock(totalLock);
            for (std::size_t g = 0; g < groups; ++g)
                total[g].merge(mine[g]);
        });
    for (std::thread& t : pool)
        t.join();
    return total;
}

constexpr std::uint32_t magnitudeOfInf = 0x7f800000u;

// Bit pattern of the float nearest to the magnitude m, up to +inf.
std::uint32_t magnitudeBits(double m)
{
    return m < static_cast<double>(std::numeric_limits<float>::max()) ? bitsOf(static_cast<float>(m)) : magnitudeOfInf;
}

// The |u| at which (1 - u)^k = e, for e in (0, 1).
double magnitudeForResult(double k, double e) { return std::fabs(std::expm1(std::log(e) / k)); }

// k = -1 / s as the curve forms it.
float exponentOf(float shape) { return -1.0f / shape; }

// Every float u for which the result is neither 1 nor 0 in float, with a
// margin of many binades on both sides: from |k u| = 2^-32 (the result is
// 1 - |k u| there, far closer to 1 than the next float down) to where the
// result is 2^-160 (far below the smallest denormal), or to the end of the
// range. Every 61st float outside that, out to u = +inf for k > 0 (the base
// 0) and u = -inf for k < 0.
void addWholeRange(std::vector<PowRun>& runs, float k, std::size_t group)
{
    const double kd = static_cast<double>(k);
    const std::uint32_t sign = k > 0.0f ? 0u : 0x80000000u;
    const std::uint32_t top = k > 0.0f ? bitsOf(1.0f) : magnitudeOfInf;
    const std::uint32_t low = magnitudeBits(0x1p-32 / std::fabs(kd));
    const std::uint32_t high = std::min(magnitudeBits(magnitudeForResult(kd, 0x1p-160)), top);
    const auto strided = [&](std::uint32_t first, std::uint32_t last) {
        if (first <= last)
            runs.push_back({k, sign | first, (last - first) / 61u + 1u, 61u, group});
    };
    strided(0u, low - 1u);
    runs.push_back({k, sign | low, high - low + 1u, 1u, group});
    strided(high + 1u, magnitudeOfInf);
}

// Windows of consecutive floats where something happens: where the result is
// just below 1, 0.9, 1/2, 2^-8, 2^-40, at the smallest normal and at the last
// denormals; where the reduction changes over (1 - u = sqrt(1/2) or sqrt(2));
// at |u| = 2^-28, below which 1 - u is no longer a double; and at the end of
// the range.
void addWindows(std::vector<PowRun>& runs, float k, std::size_t group)
{
    constexpr std::uint32_t half = 1u << 15;
    const double kd = static_cast<double>(k);
    const std::uint32_t sign = k > 0.0f ? 0u : 0x80000000u;
    const std::uint32_t top = k > 0.0f ? bitsOf(1.0f) : magnitudeOfInf;
    const auto window = [&](double magnitude) {
        const std::uint32_t centre = std::min(magnitudeBits(magnitude), top);
        const std::uint32_t first = centre > half ? centre - half : 0u;
        const std::uint32_t last = std::min(centre + half - 1u, top);
        runs.push_back({k, sign | first, last - first + 1u, 1u, group});
    };
    for (double e : {1.0 - 0x1p-12, 0.9, 0.5, 0x1p-8, 0x1p-40, 0x1p-126, 0x1p-149})
        window(magnitudeForResult(kd, e));
    window(k > 0.0f ? 1.0 - std::sqrt(0.5) : std::sqrt(2.0) - 1.0);
    window(0x1p-28);
    window(std::numeric_limits<double>::infinity());
}

// Every float u that matters, for the ends of the shape range, a typical
// shape, shapes of 1e-3 and 1e-4 and the smallest shapes that still take the
// power limb (|k| near 1e6); then windows of consecutive floats for 40 shapes
// per decade over the whole range, both signs.
TEST(FastMathExhaustive, PowOneMinusOverCurveArguments)
{
    const float smallest = std::nextafter(1e-6f, 1.0f);
    const float wholeRangeShapes[] = {-1.0f,    -0.3339f, -1e-3f, -1e-4f, -smallest,
                                      smallest, 1e-4f,    1e-3f,  0.3339f, 1.0f};
    std::vector<PowRun> runs;
    std::size_t groups = 0;
    for (float shape : wholeRangeShapes)
        addWholeRange(runs, exponentOf(shape), groups++);

    const std::size_t windowGroup = groups++;
    std::size_t windowExponents = 0;
    for (int i = 0; i <= 240; ++i)
    {
        const float m = std::max(static_cast<float>(std::pow(10.0, -6.0 + i / 40.0)), smallest);
        for (float shape : {m, -m})
        {
            addWindows(runs, exponentOf(shape), windowGroup);
            ++windowExponents;
        }
    }

    const std::vector<SweepResult> results = sweepRuns(runs, groups);
    for (std::size_t g = 0; g < groups; ++g)
    {
        const SweepResult& r = results[g];
        char name[96];
        if (g == windowGroup)
            std::snprintf(name, sizeof name, "powOneMinus, windows for %zu exponents (worst at k = %.9g)",
                          windowExponents, static_cast<double>(r.worstExponent));
        else
            std::snprintf(name, sizeof name, "powOneMinus, k = %.9g", static_cast<double>(exponentOf(wholeRangeShapes[g])));
        SCOPED_TRACE(name);
        expectAccurate(r, name);
    }
}

} // namespace
