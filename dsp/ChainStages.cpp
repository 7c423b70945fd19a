#include "ChainStages.h"

#include "SimdLanes.h"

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
    using namespace ondrel::lanes;
    const FloatQuad trim = broadcastQuad (gains.trim), h = broadcastQuad (gains.h), out = broadcastQuad (gains.out);
    const FloatQuad upper = broadcastQuad (gains.limit), lower = broadcastQuad (-gains.limit);
    FloatQuad peaks = broadcastQuad (peak);

    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const FloatQuad t = trim * loadQuad (x + i);
        FloatQuad y;
        if constexpr (zeroGuard)
        {
            const FloatQuad z = greaterOf (lower, lesserOf (upper, t));
            peaks = greaterOf (magnitude (z), peaks);
            y = (compensate ? z / h : z) * out;
        }
        else
        {
            peaks = greaterOf (magnitude (t), peaks);
            y = compensate ? (t / h) * out : out * t;
        }
        storeQuad (x + i, y);
    }

    peak = raised (peak, greatestLane (peaks));
    for (; i < n; ++i)
        x[i] = finishOne (x[i], gains, peak);
    return peak;
}

} // namespace

float gainWithPeak (float* x, int n, float g, float peak) noexcept
{
    using namespace ondrel::lanes;
    const FloatQuad gain = broadcastQuad (g);
    FloatQuad peaks = broadcastQuad (peak);

    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const FloatQuad v = gain * loadQuad (x + i);
        peaks = greaterOf (magnitude (v), peaks);
        storeQuad (x + i, v);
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
