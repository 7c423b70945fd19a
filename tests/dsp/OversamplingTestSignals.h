#pragma once

// What the oversampler tests share: flush-to-zero for a scope, bit comparison, every filter
// memory of an oversampler, and the long test signals and block-size sequences that exercise
// the filters in many ways.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "FloatTestSupport.h"

#include <gtest/gtest.h>

namespace oversamplingtest
{

inline constexpr double twoPi = 2.0 * std::numbers::pi;

using floattest::bitsOf;
// Flush-to-zero for a scope, failing the test where it does not take effect.
using ScopedFlushDenormals = floattest::FlushDenormals;

/** Index of the first sample whose bit pattern differs, or -1. */
inline long firstDifference (const float* a, const float* b, long count)
{
    for (long i = 0; i < count; ++i)
        if (bitsOf (a[i]) != bitsOf (b[i]))
            return i;
    return -1;
}

/** Uniform noise within +-4 FLT_MIN: products of the filters' coefficients with such values
    lie around the smallest normal float, where flush-to-zero rounds differently on x86 and Arm. */
inline std::vector<float> makeTinyNoise (std::size_t length, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> u (-4.0f, 4.0f);
    std::vector<float> x (length);
    for (auto& v : x)
        v = u (rng) * std::numeric_limits<float>::min();
    return x;
}

/** A test signal that exercises the filters in many ways: noise of varying
    level, sines, steps, stretches of silence after loud passages (decaying
    memories), and very small values down into the denormal range. */
inline std::vector<float> makeMixedSignal (std::size_t length, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    std::uniform_int_distribution<int> kind (0, 5);
    std::uniform_int_distribution<std::size_t> segment (1, 20000);

    std::vector<float> s;
    s.reserve (length);

    while (s.size() < length)
    {
        const auto len = std::min (segment (rng), length - s.size());
        const int k = kind (rng);
        const float level = std::pow (10.0f, uniform (rng) * 2.0f - 1.0f); // about -60 dB .. +20 dB
        const double f = 0.5 * std::fabs (static_cast<double> (uniform (rng)));

        for (std::size_t i = 0; i < len; ++i)
        {
            float v = 0.0f;
            switch (k)
            {
                case 0: v = level * uniform (rng); break;
                case 1: v = level * static_cast<float> (std::sin (twoPi * f * static_cast<double> (i))); break;
                case 2: v = (i / 37) % 2 == 0 ? level : -level; break;
                case 3: v = 0.0f; break;
                case 4: v = 1.0e-38f * uniform (rng); break; // around the denormal threshold
                default: v = uniform (rng) > 0.99f ? level : 0.0f; break; // sparse clicks
            }
            s.push_back (v);
        }
    }
    return s;
}

/** Block sizes summing to total: many tiny blocks, many medium, some long. */
inline std::vector<int> makeBlockSizes (std::size_t total, int maximum, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_int_distribution<int> pick (0, 9);
    std::uniform_int_distribution<int> tiny (1, 3), medium (1, 64), any (1, maximum);

    std::vector<int> sizes;
    std::size_t used = 0;
    while (used < total)
    {
        const int p = pick (rng);
        int n = p < 3 ? tiny (rng) : p < 6 ? medium (rng) : any (rng);
        n = static_cast<int> (std::min<std::size_t> (static_cast<std::size_t> (n), total - used));
        sizes.push_back (n);
        used += static_cast<std::size_t> (n);
    }
    return sizes;
}


/** Every memory of every stage of an oversampler, in order. */
template <typename Oversampler>
std::vector<float> memoriesOf (const Oversampler& os)
{
    std::vector<float> m;
    const auto add = [&] (const auto& stage)
    {
        for (const auto& cell : stage.getCells())
            m.push_back (cell.memory);
    };
    add (os.upStage1());
    add (os.upStage2());
    add (os.upStage3());
    add (os.downStage1());
    add (os.downStage2());
    add (os.downStage3());
    return m;
}

} // namespace oversamplingtest
