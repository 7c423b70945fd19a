#include "ChainStages.h"

#include "Simd.h"

#include <cmath>

namespace ondrel::dsp
{

namespace
{

inline float raised (float peak, float magnitude) noexcept { return magnitude > peak ? magnitude : peak; }

inline float magnitudeOf (float x) noexcept { return std::fabs (x); }

// One output sample, the reference form of the four-lane loop below.
inline float finishOne (float x, const OutputGains& gains, float& peak) noexcept
{
    const float t = gains.trim * x;
    if (gains.zeroGuard)
    {
        const float z = t < -gains.limit ? -gains.limit : (t > gains.limit ? gains.limit : t);
        peak = raised (peak, magnitudeOf (z));
        return (gains.compensate ? z / gains.h : z) * gains.out;
    }
    peak = raised (peak, magnitudeOf (t));
    return gains.compensate ? (t / gains.h) * gains.out : gains.out * t;
}

template <bool zeroGuard, bool compensate>
float finishRun (float* x, int n, const OutputGains& gains, float peak) noexcept
{
    using namespace simd;
    const F32x4 trim = broadcast (gains.trim), h = broadcast (gains.h), out = broadcast (gains.out);
    const F32x4 upper = broadcast (gains.limit), lower = broadcast (-gains.limit);
    F32x4 peaks = broadcast (peak);

    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const F32x4 t = trim * load (x + i);
        F32x4 y;
        if constexpr (zeroGuard)
        {
            const F32x4 z = maxOf (lower, minOf (upper, t));
            peaks = maxOf (abs (z), peaks);
            y = (compensate ? z / h : z) * out;
        }
        else
        {
            peaks = maxOf (abs (t), peaks);
            y = compensate ? (t / h) * out : out * t;
        }
        store (x + i, y);
    }

    peak = raised (peak, greatestLane (peaks));
    for (; i < n; ++i)
        x[i] = finishOne (x[i], gains, peak);
    return peak;
}

} // namespace

float gainWithPeak (float* x, int n, float g, float peak) noexcept
{
    using namespace simd;
    const F32x4 gain = broadcast (g);
    F32x4 peaks = broadcast (peak);

    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const F32x4 v = gain * load (x + i);
        peaks = maxOf (abs (v), peaks);
        store (x + i, v);
    }

    peak = raised (peak, greatestLane (peaks));
    for (; i < n; ++i)
    {
        const float v = g * x[i];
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
