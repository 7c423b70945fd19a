#include "ClipCurve.h"
#include "FloatTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using ondrel::dsp::ClipCurve;
using namespace floattest;

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float qnan = std::numeric_limits<float>::quiet_NaN();

std::string describe(float size, float shape, float crop)
{
    std::ostringstream s;
    s.precision(9);
    s << "size " << size << ", shape " << shape << ", crop " << crop;
    return s.str();
}

float up(float x) { return std::nextafter(x, inf); }
float down(float x) { return std::nextafter(x, -inf); }

struct Setting
{
    float size, shape, crop;
};

// Sizes, shapes and crops across their ranges, with the awkward spots: size 0
// (no soft region), size where the knee is 0.5, the limb threshold at
// |shape| = 1e-6 with its float neighbours, signed zeros, and crop 100.
std::vector<Setting> settingSweep()
{
    const float t = 1e-6f;
    const std::vector<float> sizes = {0.0f, 1e-3f, 0.5f, 3.34f, 6.0f, 6.0206f, 9.0f, 12.0f};
    const std::vector<float> shapes = {-1.0f, -0.75f, -0.5f, -0.3339f, -0.1f, -1e-3f, -up(t), -t, -down(t),
                                       -0.0f, 0.0f,   down(t), t,     up(t),    1e-3f, 0.1f,  0.5f,    1.0f};
    const std::vector<float> crops = {0.0f, 10.0f, 50.0f, 99.5f, 100.0f};
    std::vector<Setting> all;
    for (float size : sizes)
        for (float shape : shapes)
            for (float crop : crops)
                all.push_back({size, shape, crop});
    return all;
}

// Non-negative magnitudes in increasing order: zero, denormals, tiny, a fine
// sweep over [0, 4], then geometric steps up to the largest float, and +inf.
std::vector<float> magnitudeSweep()
{
    std::vector<float> m = {0.0f, std::numeric_limits<float>::denorm_min(), 1e-40f,
                            std::numeric_limits<float>::min(), 1e-30f, 1e-10f, 1e-5f};
    for (int i = 1; i <= 4 * 2048; ++i)
        m.push_back(static_cast<float>(i) / 2048.0f);
    for (float x = 4.5f; x < 1e38f; x *= 1.5f)
        m.push_back(x);
    m.push_back(std::numeric_limits<float>::max());
    m.push_back(inf);
    return m;
}

// ---------------------------------------------------------------------------

TEST(ClipCurve, ReproducesReferenceValues)
{
    struct Row
    {
        Setting setting;
        std::array<double, 6> expected;
    };
    const std::array<float, 6> inputs = {0.25f, 0.5f, 1.0f, 1.4142f, 2.0f, 4.0f};
    const Row rows[] = {
        {{3.34f, 0.0f, 10.0f}, {0.25000, 0.50000, 0.90185, 0.99979, 1.00000, 1.00000}},
        {{6.0f, 0.0f, 0.0f}, {0.25000, 0.50000, 0.81650, 0.92001, 0.97528, 0.99955}},
        {{6.0f, 1.0f, 0.0f}, {0.25000, 0.50000, 0.75059, 0.82376, 0.87545, 0.93776}},
        {{6.0f, -0.5f, 0.0f}, {0.25000, 0.50000, 0.87530, 0.99641, 1.00000, 1.00000}},
        {{6.0f, 0.0f, 50.0f}, {0.25000, 0.50000, 0.94704, 1.00000, 1.00000, 1.00000}},
        {{12.0f, 0.0f, 0.0f}, {0.25000, 0.46289, 0.72453, 0.84157, 0.92754, 0.99499}},
        {{12.0f, -1.0f, 0.0f}, {0.25000, 0.50000, 1.00000, 1.00000, 1.00000, 1.00000}},
        {{0.0f, 0.5f, 30.0f}, {0.25000, 0.50000, 1.00000, 1.00000, 1.00000, 1.00000}},
    };
    for (const Row& row : rows)
    {
        const ClipCurve curve(row.setting.size, row.setting.shape, row.setting.crop);
        for (std::size_t i = 0; i < inputs.size(); ++i)
        {
            SCOPED_TRACE(describe(row.setting.size, row.setting.shape, row.setting.crop) + ", x = " +
                         std::to_string(inputs[i]));
            const auto fiveDecimals = [](double v) { return std::round(v * 1e5); };
            EXPECT_EQ(fiveDecimals(static_cast<double>(curve.apply(inputs[i]))), fiveDecimals(row.expected[i]));
            EXPECT_EQ(fiveDecimals(static_cast<double>(curve.apply(-inputs[i]))), fiveDecimals(-row.expected[i]));
        }
    }
}

TEST(ClipCurve, KneeAndScaleFollowSizeAndCrop)
{
    struct Row
    {
        Setting setting;
        double inputKnee; // d f, where the identity ends
    };
    const Row rows[] = {
        {{6.0f, 0.0f, 0.0f}, 0.50119}, // -6 dBFS
        {{6.0f, 0.0f, 50.0f}, 0.70795}, // -3 dBFS
        {{12.0f, 0.5f, 25.0f}, std::pow(10.0, -9.0 / 20.0)},
        {{3.34f, 0.0f, 100.0f}, 1.0},
        {{0.0f, 0.0f, 70.0f}, 1.0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(describe(row.setting.size, row.setting.shape, row.setting.crop));
        const ClipCurve c(row.setting.size, row.setting.shape, row.setting.crop);
        EXPECT_NEAR(static_cast<double>(c.hardScale()) * static_cast<double>(c.knee()), row.inputKnee, 5e-6);
        EXPECT_EQ(c.knee() + c.softWidth(), 1.0f); // the unscaled curve approaches exactly 1
        EXPECT_GE(c.hardScale(), 1.0f);
    }
    const ClipCurve noSoftRegion(0.0f, 0.3f, 80.0f);
    EXPECT_EQ(noSoftRegion.softWidth(), 0.0f);
    EXPECT_EQ(noSoftRegion.knee(), 1.0f);
    EXPECT_EQ(noSoftRegion.hardScale(), 1.0f);
    EXPECT_EQ(ClipCurve(12.0f, 0.0f, 0.0f).hardScale(), 1.0f);
}

// Bounded, odd, non-decreasing, exact identity below the knee, unit slope at
// the knee, never above the identity (beyond rounding), infinities to exactly
// +-1; for every setting of the sweep.
TEST(ClipCurve, PropertiesHoldAcrossSettings)
{
    const std::vector<float> magnitudes = magnitudeSweep();
    for (const Setting& s : settingSweep())
    {
        SCOPED_TRACE(describe(s.size, s.shape, s.crop));
        const ClipCurve c(s.size, s.shape, s.crop);
        const double d = static_cast<double>(c.hardScale());
        const double inputKnee = d * static_cast<double>(c.knee());

        float previous = 0.0f;
        for (float m : magnitudes)
        {
            const float y = c.apply(m);
            const float yNeg = c.apply(-m);
            const auto fail = [&](const char* what) {
                ADD_FAILURE() << what << " at x = " << m << ": apply(x) = " << y << ", apply(-x) = " << yNeg;
            };
            if (!(y <= 1.0f && y >= 0.0f))
                return fail("out of [0, 1]");
            if (std::signbit(y))
                return fail("sign not copied");
            if (bitsOf(yNeg) != (bitsOf(y) ^ 0x80000000u))
                return fail("not odd");
            if (y < previous)
                return fail("decreasing");
            previous = y;

            const double x = static_cast<double>(m);
            if (x < inputKnee * (1.0 - 1e-6))
            {
                // (x / d) * d: two roundings, at most one ulp, or a few
                // denormal steps where the quotient is denormal.
                const bool identity = d == 1.0 ? y == m
                                               : ulpDistance(y, m) <= (m < std::numeric_limits<float>::min() * 4 ? 3 : 1);
                if (!identity)
                    return fail("not the identity below the knee");
            }
            // The exact curve never rises above the identity; the float steps
            // stay within a few ulps of it (FollowsTheExactCurve).
            if (static_cast<double>(y) > x + 4.0 * floatSpacing(x))
                return fail("above the identity");
        }
        EXPECT_EQ(bitsOf(c.apply(inf)), bitsOf(1.0f));
        EXPECT_EQ(bitsOf(c.apply(-inf)), bitsOf(-1.0f));

        // Unit slope at the knee: the curve leaves the identity only to second
        // order, by at most (x - knee)^2 / (d w) (plus rounding).
        if (c.softWidth() > 0.0f && inputKnee < 0.99)
        {
            for (double delta : {1e-6, 1e-5, 1e-4, 1e-3, 1e-2})
            {
                const double x = inputKnee * (1.0 + delta);
                const double y = static_cast<double>(c.apply(static_cast<float>(x)));
                const double bound = (x - inputKnee) * (x - inputKnee) / (d * static_cast<double>(c.softWidth()));
                EXPECT_NEAR(y, x, bound + 4e-7) << "delta " << delta;
            }
        }
    }
}

TEST(ClipCurve, ZeroKeepsItsSign)
{
    for (const Setting& s : settingSweep())
    {
        const ClipCurve c(s.size, s.shape, s.crop);
        ASSERT_EQ(bitsOf(c.apply(0.0f)), bitsOf(0.0f)) << describe(s.size, s.shape, s.crop);
        ASSERT_EQ(bitsOf(c.apply(-0.0f)), bitsOf(-0.0f)) << describe(s.size, s.shape, s.crop);
    }
}

// Shape -1, size 0 and crop 100 each turn the curve into a clamp at magnitude
// 1: exactly for size 0, within rounding otherwise.
TEST(ClipCurve, ReducesToClampInDegenerateSettings)
{
    struct Row
    {
        const char* name;
        std::vector<float> sizes, shapes, crops;
        std::int64_t maxUlps;
    };
    const std::vector<float> allShapes = {-1.0f, -0.5f, -1e-6f, 0.0f, 1e-6f, up(1e-6f), 0.5f, 1.0f};
    const std::vector<float> allCrops = {0.0f, 10.0f, 50.0f, 100.0f};
    const std::vector<float> allSizes = {0.5f, 3.34f, 6.0f, 12.0f};
    const Row rows[] = {
        {"shape -1", allSizes, {-1.0f}, allCrops, 4},
        {"size 0", {0.0f}, allShapes, allCrops, 0},
        {"crop 100", allSizes, allShapes, {100.0f}, 4},
    };

    std::vector<float> inputs = {0.0f, 1e-40f, 1.0f, down(1.0f), up(1.0f), 3e38f, inf};
    for (int i = 1; i <= 4096; ++i)
        inputs.push_back(static_cast<float>(i) / 1024.0f);

    for (const Row& row : rows)
        for (float size : row.sizes)
            for (float shape : row.shapes)
                for (float crop : row.crops)
                {
                    SCOPED_TRACE(std::string(row.name) + ": " + describe(size, shape, crop));
                    const ClipCurve c(size, shape, crop);
                    for (float m : inputs)
                        for (float x : {m, -m})
                        {
                            const float clamped = std::copysign(std::min(std::fabs(x), 1.0f), x);
                            const float y = c.apply(x);
                            ASSERT_LE(ulpDistance(y, clamped), row.maxUlps) << "x = " << x << ", y = " << y;
                            ASSERT_LE(std::fabs(y), 1.0f);
                        }
                }
}

// The exponential limb is taken for |shape| below 1e-6 in double. The float
// nearest to 1e-6 lies just below it, so it still selects the exponential
// limb; the next float up is the first to select the power limb.
TEST(ClipCurve, LimbChoiceAtShapeThreshold)
{
    const float t = 1e-6f;
    ASSERT_LT(static_cast<double>(t), 1e-6);
    struct Row
    {
        float shape;
        bool exponential;
    };
    const Row rows[] = {
        {0.0f, true},    {-0.0f, true},   {1e-7f, true},    {-1e-7f, true},   {down(t), true}, {-down(t), true},
        {t, true},       {-t, true},      {up(t), false},   {-up(t), false},  {1e-5f, false},  {-1.0f, false},
    };

    std::vector<float> inputs;
    for (int i = 0; i <= 4000; ++i)
        inputs.push_back(0.5f + static_cast<float>(i) / 1000.0f);

    const ClipCurve reference(6.0f, 0.0f, 0.0f);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(describe(6.0f, row.shape, 0.0f));
        const ClipCurve c(6.0f, row.shape, 0.0f);
        EXPECT_EQ(c.exponential(), row.exponential);
        bool allEqual = true;
        for (float x : inputs)
            allEqual = allEqual && bitsOf(c.apply(x)) == bitsOf(reference.apply(x));
        // Exponential-limb curves are the shape-0 curve exactly; power-limb
        // curves differ from it somewhere in the soft region.
        EXPECT_EQ(allEqual, row.exponential);
    }
}

// The curve as its mathematical form gives it, in long double, for the
// curve's own constants f, w, d, s (floats) and the exact quotient |x| / d:
//   q = p below the knee, else f + w (1 - (1 + s z)^(-1/s)), the base
//   clamped at 0, or f + w (1 - exp(-z)) on the exponential limb;
//   min(q d, 1).
long double exactCurve(const ClipCurve& c, float x)
{
    const long double d = c.hardScale(), f = c.knee(), w = c.softWidth(), s = c.shape();
    const long double p = std::fabs(static_cast<long double>(x)) / d;
    long double q = p;
    if (!(f > p))
    {
        const long double z = (p - f) / w;
        long double e;
        if (c.exponential())
            e = std::exp(-z);
        else
            e = 1.0L + s * z > 0.0L ? std::exp(-std::log1p(s * z) / s) : 0.0L;
        q = f + w * (1.0L - e);
    }
    const long double v = q * d;
    return std::copysign(v < 1.0L ? v : 1.0L, static_cast<long double>(x));
}

// Inputs from below the knee through the soft region: dense where the curve
// bends (z up to 40, squared spacing to crowd the knee), then geometric steps
// out to z = 1e7, past where the base of the sharpest small shape reaches 0.
std::vector<float> softRegionInputs(const ClipCurve& c)
{
    const double d = static_cast<double>(c.hardScale()), f = static_cast<double>(c.knee()),
                 w = static_cast<double>(c.softWidth());
    std::vector<float> x;
    for (int i = -64; i <= 8192; ++i)
    {
        const double r = static_cast<double>(i) / 8192.0;
        x.push_back(static_cast<float>(d * (f + w * 40.0 * r * std::fabs(r))));
    }
    for (double z = 40.0; z < 1e7; z *= 1.01)
        x.push_back(static_cast<float>(d * (f + w * z)));
    return x;
}

// Near shape 0, where 1/|s| magnifies every error made in the base 1 + s z,
// at a few ordinary shapes, and on the exponential limb: the curve stays
// within a few ulps of its mathematical form. The allowance is 4 ulps of the
// output plus what the rounding of p = |x| / d alone moves the output by (the
// slope is at most 1).
TEST(ClipCurve, FollowsTheExactCurve)
{
    const float t = 1e-6f; // the last shape on the exponential limb
    const struct
    {
        float shape;
        bool exponential;
    } shapes[] = {
        {up(t), false},  {-up(t), false}, {1e-5f, false}, {-1e-5f, false}, {1e-4f, false},   {-1e-4f, false},
        {1e-3f, false},  {-1e-3f, false}, {0.1f, false},  {-0.1f, false},  {0.5f, false},    {-0.5f, false},
        {1.0f, false},   {-0.3339f, false}, {0.0f, true}, {t, true},       {-t, true},
    };
    const Setting settings[] = {{3.34f, 0.0f, 10.0f}, {6.0f, 0.0f, 0.0f}, {12.0f, 0.0f, 0.0f}, {9.0f, 0.0f, 50.0f}};
    for (const auto& row : shapes)
        for (Setting setting : settings)
        {
            setting.shape = row.shape;
            SCOPED_TRACE(describe(setting.size, setting.shape, setting.crop));
            const ClipCurve c(setting.size, setting.shape, setting.crop);
            ASSERT_EQ(c.exponential(), row.exponential);
            const long double d = c.hardScale();
            for (float m : softRegionInputs(c))
                for (float x : {m, -m})
                {
                    const long double exact = exactCurve(c, x);
                    const float p = std::fabs(x) / c.hardScale();
                    const double pRounding = static_cast<double>(
                        d * std::fabs(static_cast<long double>(p) - std::fabs(static_cast<long double>(x)) / d));
                    const float y = c.apply(x);
                    const double deviation = static_cast<double>(std::fabs(static_cast<long double>(y) - exact));
                    const double spacing = floatSpacing(static_cast<double>(exact));
                    ASSERT_LE(deviation, 4.0 * spacing + pRounding)
                        << "x = " << x << ": apply(x) = " << y << ", exact " << static_cast<double>(exact);
                }
        }
}

// Where |shape| crosses 1e-6 the curve changes limbs. The two limbs differ by
// at most about 0.27 |s| w mathematically, so on either side of the threshold
// the curves must agree to rounding plus that.
TEST(ClipCurve, ContinuousAcrossTheLimbThreshold)
{
    const float t = 1e-6f; // the last shape on the exponential limb
    const Setting settings[] = {{3.34f, 0.0f, 10.0f}, {6.0f, 0.0f, 0.0f}, {12.0f, 0.0f, 0.0f}, {9.0f, 0.0f, 50.0f}};
    for (float sign : {1.0f, -1.0f})
        for (const Setting& s : settings)
        {
            SCOPED_TRACE(describe(s.size, sign * t, s.crop));
            const ClipCurve exponential(s.size, sign * t, s.crop);
            const ClipCurve power(s.size, sign * up(t), s.crop);
            ASSERT_TRUE(exponential.exponential());
            ASSERT_FALSE(power.exponential());
            double largest = 0.0;
            for (float x : softRegionInputs(power))
                largest = std::max(largest, static_cast<double>(std::fabs(exponential.apply(x) - power.apply(x))));
            EXPECT_LE(largest, 1e-6);
        }
}

// No staircase: on a grid over [0.5, 0.6] (all in the soft region for these
// settings) fine enough that the exact curve still rises by many ulps from
// point to point (spacing 6e-6, slope above 1/2 there), every output is above
// the one before, down to the smallest shapes.
TEST(ClipCurve, SmallShapesRiseAtEveryStep)
{
    const float smallest = up(1e-6f);
    const Setting rows[] = {
        {6.0f, smallest, 0.0f}, {6.0f, -smallest, 0.0f}, {6.0f, 1e-5f, 0.0f},  {6.0f, -1e-5f, 0.0f},
        {6.0f, 1e-4f, 0.0f},    {6.0f, -1e-4f, 0.0f},    {12.0f, smallest, 0.0f}, {12.0f, -smallest, 25.0f},
    };
    constexpr int steps = 1 << 14;
    for (const Setting& s : rows)
    {
        SCOPED_TRACE(describe(s.size, s.shape, s.crop));
        const ClipCurve c(s.size, s.shape, s.crop);
        std::vector<float> out;
        for (int i = 0; i <= steps; ++i)
            out.push_back(c.apply(0.5f + 0.1f * static_cast<float>(i) / steps));
        int rises = 0;
        for (std::size_t i = 1; i < out.size(); ++i)
            rises += out[i] > out[i - 1] ? 1 : 0;
        EXPECT_EQ(rises, steps);
    }
}

// ---------------------------------------------------------------------------
// Four-lane path against the one-sample path.

std::vector<float> laneTestInputs(std::mt19937& rng, const ClipCurve& c, std::size_t count)
{
    const float inputKnee = c.hardScale() * c.knee();
    const float specials[] = {0.0f,
                              -0.0f,
                              std::numeric_limits<float>::denorm_min(),
                              -std::numeric_limits<float>::denorm_min(),
                              fromBits(0x007fffffu),
                              fromBits(0x807fffffu),
                              std::numeric_limits<float>::min(),
                              inf,
                              -inf,
                              qnan,
                              -qnan,
                              fromBits(0x7f800001u), // signalling NaN
                              1.0f,
                              -1.0f,
                              down(1.0f),
                              up(1.0f),
                              inputKnee,
                              down(inputKnee),
                              up(inputKnee),
                              -inputKnee,
                              c.knee(),
                              c.hardScale(),
                              std::numeric_limits<float>::max(),
                              -std::numeric_limits<float>::max()};

    std::uniform_int_distribution<std::uint32_t> anyBits;
    std::uniform_real_distribution<float> audio(-8.0f, 8.0f);
    std::uniform_real_distribution<float> quiet(-0.1f, 0.1f);
    std::uniform_int_distribution<int> pick(0, 15);
    std::uniform_int_distribution<std::size_t> pickSpecial(0, std::size(specials) - 1);

    std::vector<float> v(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        const int kind = pick(rng);
        if (kind < 4)
            v[i] = fromBits(anyBits(rng));
        else if (kind < 10)
            v[i] = audio(rng);
        else if (kind < 12)
            v[i] = specials[pickSpecial(rng)];
        else if (kind < 14)
            v[i] = inputKnee * (1.0f + 0.01f * quiet(rng)); // around the knee
        else
            v[i] = quiet(rng);
    }
    // Stretches where every lane is linear, to exercise the quiet shortcut.
    for (std::size_t i = 0; i + 64 < count; i += 4096)
        for (std::size_t j = 0; j < 64; ++j)
            v[i + j] = quiet(rng) * inputKnee;
    return v;
}

std::vector<Setting> laneTestSettings()
{
    std::vector<Setting> s = {
        {3.34f, 0.0f, 10.0f}, {6.0f, -0.3339f, 0.0f}, {12.0f, 1.0f, 0.0f},   {0.0f, 0.5f, 30.0f},
        {0.0f, 0.0f, 0.0f},   {6.0f, -1.0f, 100.0f},  {9.0f, up(1e-6f), 50.0f}, {1e-3f, -0.2f, 100.0f},
        {6.0f, -up(1e-6f), 0.0f}, {3.34f, 1e-4f, 10.0f}, {12.0f, -1e-3f, 0.0f},
    };
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> size(0.0f, 12.0f), shape(-1.0f, 1.0f), crop(0.0f, 100.0f);
    for (int i = 0; i < 8; ++i)
        s.push_back({size(rng), shape(rng), crop(rng)});
    return s;
}

// How a block is run: with or without flush-to-zero, and by which loop (the widest ones only
// where the machine has them).
struct LaneMode
{
    bool flushToZero;
    ClipCurve::VectorPath path;
};

const char* pathName(ClipCurve::VectorPath path)
{
    switch (path)
    {
        case ClipCurve::VectorPath::avx512: return "Avx512";
        case ClipCurve::VectorPath::avx2: return "Avx2";
        case ClipCurve::VectorPath::fourLanes: break;
    }
    return "FourLanes";
}

std::string nameOf(const LaneMode& mode) { return std::string(mode.flushToZero ? "FlushToZero" : "Ieee") + pathName(mode.path); }

void PrintTo(const LaneMode& mode, std::ostream* os) { *os << nameOf(mode); }

std::vector<LaneMode> laneModes()
{
    using Path = ClipCurve::VectorPath;
    std::vector<LaneMode> modes;
    for (const bool flush : {false, true})
        for (const Path path : {Path::fourLanes, Path::avx2, Path::avx512})
        {
            ClipCurve::limitVectorPath(path);
            if (ClipCurve::vectorPath() == path)
                modes.push_back({flush, path});
        }
    ClipCurve::limitVectorPath(Path::avx512);
    return modes;
}

class ClipCurveLanes : public ::testing::TestWithParam<LaneMode>
{
protected:
    void SetUp() override
    {
        ClipCurve::limitVectorPath(GetParam().path);
        ASSERT_EQ(ClipCurve::vectorPath(), GetParam().path);
    }

    void TearDown() override { ClipCurve::limitVectorPath(ClipCurve::VectorPath::avx512); }
};

TEST_P(ClipCurveLanes, BlockPathEqualsOneSamplePath)
{
    const FlushDenormals mode(GetParam().flushToZero);
    std::mt19937 rng(99);
    constexpr std::size_t n = (1u << 18) + 3;
    for (const Setting& s : laneTestSettings())
    {
        SCOPED_TRACE(describe(s.size, s.shape, s.crop));
        const ClipCurve c(s.size, s.shape, s.crop);
        const std::vector<float> in = laneTestInputs(rng, c, n);

        std::vector<float> expected(n);
        for (std::size_t i = 0; i < n; ++i)
            expected[i] = c.apply(in[i]);

        // Out of place from an unaligned start with an odd length, then in place.
        std::vector<float> out(n, 123.0f);
        c.apply(in.data() + 1, out.data() + 1, static_cast<int>(n - 1));
        std::vector<float> inPlace = in;
        c.applyInPlace(inPlace.data(), static_cast<int>(n));

        EXPECT_EQ(out[0], 123.0f);
        for (std::size_t i = 0; i < n; ++i)
        {
            if (i > 0 && !sameResult(out[i], expected[i]))
                FAIL() << "out of place, x = " << in[i] << " (bits " << std::hex << bitsOf(in[i]) << "): lanes "
                       << out[i] << ", one-sample " << expected[i];
            if (!sameResult(inPlace[i], expected[i]))
                FAIL() << "in place, x = " << in[i] << " (bits " << std::hex << bitsOf(in[i]) << "): lanes "
                       << inPlace[i] << ", one-sample " << expected[i];
        }
    }
}

// Every count up to two sixteen-lane groups, a four-lane group and three more: each wide loop,
// the four-lane loop and the one-sample tail end where they must, and nothing is written past
// the end.
TEST_P(ClipCurveLanes, EveryShortLengthEndsWhereItShould)
{
    const FlushDenormals mode(GetParam().flushToZero);
    const ClipCurve c(6.0f, -0.3339f, 0.0f);
    const float in[] = {0.3f,  0.9f, -1.7f, 5.0f,  -0.6f, 1e-40f, -inf,  0.45f, 0.52f, -0.51f,
                        2.0f,  0.01f, -0.7f, 1.1f, 0.5f,  -3.0f,  0.6f,  0.8f,  -0.9f, 0.35f,
                        -1.2f, 0.66f, 4.0f,  -0.2f, 0.71f, -0.48f, 1.5f, -2.5f, 0.05f, 0.9f,
                        -0.61f, 0.58f, 3.3f, -0.05f, 0.77f, -1.05f, 0.49f, 2.2f, -0.33f};
    constexpr int total = static_cast<int>(std::size(in));
    for (int count = 0; count <= total; ++count)
    {
        float out[total + 1];
        std::fill(std::begin(out), std::end(out), 42.0f);
        c.apply(in, out, count);
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(bitsOf(out[i]), bitsOf(c.apply(in[i]))) << "count " << count << ", i " << i;
        for (int i = count; i <= total; ++i)
            EXPECT_EQ(out[i], 42.0f) << "count " << count << ": wrote past the end";
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, ClipCurveLanes, ::testing::ValuesIn(laneModes()),
                         [](const ::testing::TestParamInfo<LaneMode>& mode) { return nameOf(mode.param); });

} // namespace
