// The chain's gain stages for runs of samples against the one-sample steps they stand for:
// every length from 0 to 37 (so every remainder after the four-lane part), samples that are
// not numbers, infinities, finite samples the gain takes beyond the float range, signed zeros, values on both sides of Zero Guard's bound, and all
// four combinations of Zero Guard and compensation.

#include "ChainStages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{

using ondrel::dsp::OutputGains;

std::uint32_t bitsOf (float x)
{
    std::uint32_t b;
    std::memcpy (&b, &x, sizeof b);
    return b;
}

void raise (float& peak, float magnitude)
{
    if (magnitude > peak)
        peak = magnitude;
}

// The one-sample forms, as the chain spells them out: the input stage counts a product that is
// not finite, or beyond 2^100, as 0.
float inputOne (float x, float g, float& peak)
{
    float v = g * x;
    if (! (std::abs (v) <= 0x1p100f))
        v = 0.0f;
    raise (peak, std::abs (v));
    return v;
}

float outputOne (float x, const OutputGains& s, float& peak)
{
    const float t = s.trim * x;
    if (s.zeroGuard)
    {
        const float z = t < -s.limit ? -s.limit : (t > s.limit ? s.limit : t);
        raise (peak, std::abs (z));
        return (s.compensate ? z / s.h : z) * s.out;
    }
    raise (peak, std::abs (t));
    return s.compensate ? (t / s.h) * s.out : s.out * t;
}

std::vector<float> awkwardSamples (std::size_t length, unsigned seed)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    // 3e38 and -2e38 are finite, but not after a gain of 1.9; after it, 2^99 lies within the
    // input stage's limit of 2^100, 2^100 beyond it.
    const float special[] = { std::numeric_limits<float>::quiet_NaN(), inf, -inf, 0.0f, -0.0f, 0.99999f, -0.99999f, 1.0f, 1e-40f, 7.5f, 3e38f, -2e38f,
                              0x1p99f, -0x1p100f };
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> uniform (-2.0f, 2.0f);
    std::uniform_int_distribution<std::size_t> pick (0, 3 * std::size (special));
    std::vector<float> v (length);
    for (auto& x : v)
    {
        const auto k = pick (rng);
        x = k < std::size (special) ? special[k] : uniform (rng);
    }
    return v;
}

TEST (ChainStages, RunsEqualTheOneSampleSteps)
{
    const OutputGains outputs[] = {
        { 0.9f, 0.9f * 1.7f, 0.8f, 0.99999f, true, true },
        { 0.9f, 0.9f * 1.7f, 0.8f, 0.99999f, true, false },
        { 0.7f, 0.7f * 3.9f, 1.0f, 0.99999f, false, true },
        { 1.0f, 1.0f, 0.5f, 0.99999f, false, false },
    };
    for (int n = 0; n <= 37; ++n)
        for (const float startPeak : { 0.0f, 0.5f, 100.0f })
        {
            const auto input = awkwardSamples (static_cast<std::size_t> (n), 100u + static_cast<unsigned> (n));

            auto run = input, one = input;
            float runPeak = ondrel::dsp::gainWithPeak (run.data(), n, 1.9f, startPeak), onePeak = startPeak;
            for (auto& x : one)
                x = inputOne (x, 1.9f, onePeak);
            ASSERT_EQ (bitsOf (runPeak), bitsOf (onePeak)) << "input peak, n = " << n;
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (bitsOf (run[static_cast<std::size_t> (i)]), bitsOf (one[static_cast<std::size_t> (i)])) << "input, n = " << n << ", i = " << i;

            for (const auto& gains : outputs)
            {
                auto runOut = input, oneOut = input;
                const float outPeak = ondrel::dsp::finishWithPeak (runOut.data(), n, gains, startPeak);
                float oneOutPeak = startPeak;
                for (auto& x : oneOut)
                    x = outputOne (x, gains, oneOutPeak);
                ASSERT_EQ (bitsOf (outPeak), bitsOf (oneOutPeak)) << "output peak, n = " << n << ", guard " << gains.zeroGuard;
                for (int i = 0; i < n; ++i)
                {
                    const float a = runOut[static_cast<std::size_t> (i)], b = oneOut[static_cast<std::size_t> (i)];
                    ASSERT_TRUE (bitsOf (a) == bitsOf (b) || (std::isnan (a) && std::isnan (b)))
                        << "output, n = " << n << ", i = " << i << ", guard " << gains.zeroGuard << ", compensate " << gains.compensate;
                }
            }
        }
}

TEST (ChainStages, PeaksSkipNumbersThatAreNot)
{
    std::vector<float> v (13, std::numeric_limits<float>::quiet_NaN());
    v[6] = -0.25f;
    v[2] = std::numeric_limits<float>::infinity();
    v[11] = -std::numeric_limits<float>::max();
    EXPECT_EQ (ondrel::dsp::gainWithPeak (v.data(), 13, 2.0f, 0.0f), 0.5f);
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ (bitsOf (v[static_cast<std::size_t> (i)]), bitsOf (i == 6 ? -0.5f : 0.0f)) << i;
    std::vector<float> w (13, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (ondrel::dsp::finishWithPeak (w.data(), 13, { 1.0f, 1.0f, 1.0f, 0.99999f, true, false }, 0.125f), 0.125f);
}

} // namespace
