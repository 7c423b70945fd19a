#include "ChainStages.h"

#include "Simd.h"

#include <cmath>

namespace ondrel::dsp
{

namespace
{

inline float raised (float peak, float magnitude) noexcept { return magnitude > peak ? magnitude : peak; }

inline float magnitudeOf (float x) noexcept { return std::fabs (x); }

template <bool zeroGuard, bool compensate>
float finishRun (float* x, int n, const OutputGains& gains, float peak) noexcept
{
    using namespace simd;
    const F32x4 trim = broadcast (gains.trim), h = broadcast (gains.h), out = broadcast (gains.out);
    const F32x4 upper = broadcast (gains.limit), lower = broadcast (-gains.limit);
    F32x4 peaks = broadcast (peak);

    int i = 0;
    for (; i + 4 <= n; i += 4)
        store (x + i, detail::finish<zeroGuard, compensate> (load (x + i), trim, h, out, lower, upper, peaks));

    peak = raised (peak, greatestLane (peaks));
    for (; i < n; ++i)
        x[i] = detail::finish<zeroGuard, compensate> (x[i], gains.trim, gains.h, gains.out, -gains.limit, gains.limit, peak);
    return peak;
}

} // namespace

float gainWithPeak (float* x, int n, float g, float peak) noexcept
{
    using namespace simd;
    const F32x4 gain = broadcast (g);
    F32x4 peaks = broadcast (peak);

    // v - v is 0 for a finite v and a NaN otherwise, so the sum stays 0 exactly while every
    // product is finite, and the peak shows a product beyond the limit: two cheap operations
    // instead of a per-lane choice. A run that met a product out of bounds is mended
    // afterwards (below), which is rare.
    F32x4 unfinite = broadcast (0.0f);
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const F32x4 v = gain * load (x + i);
        unfinite = unfinite + (v - v);
        peaks = maxOf (abs (v), peaks);
        store (x + i, v);
    }

    float sums[4];
    store (sums, unfinite);
    const float runPeak = greatestLane (peaks);
    if (sums[0] != 0.0f || sums[1] != 0.0f || sums[2] != 0.0f || sums[3] != 0.0f || ! (runPeak <= inputLimit))
    {
        // The four-lane part held a product out of bounds: it becomes 0, and the peak is taken
        // again without it (the peak does not depend on the order of the samples).
        for (int k = 0; k < i; ++k)
        {
            if (! (magnitudeOf (x[k]) <= inputLimit))
                x[k] = 0.0f;
            peak = raised (peak, magnitudeOf (x[k]));
        }
    }
    else
    {
        peak = raised (peak, runPeak);
    }

    for (; i < n; ++i)
    {
        const float v = inputSample (x[i], g);
        peak = raised (peak, magnitudeOf (v));
        x[i] = v;
    }
    return peak;
}

float finishWithPeak (float* x, int n, const OutputGains& gains, float peak) noexcept
{
    if (gains.zeroGuard)
        return gains.compensate ? finishRun<true, true> (x, n, gains, peak) : finishRun<true, false> (x, n, gains, peak);
    return gains.compensate ? finishRun<false, true> (x, n, gains, peak) : finishRun<false, false> (x, n, gains, peak);
}

} // namespace ondrel::dsp
