#pragma once

// The chain's per-sample stages around the oversampled curve, for runs of samples at one
// constant input gain (the gain smoothing at rest), four samples at a time. Each sample gets
// exactly the operations the one-sample form gives it, in the same order:
//
//   input stage:  v = g x, or 0 where |v| <= inputLimit fails;   peak = |v| > peak ? |v| : peak
//   output stage: t = trim x;   (detail::finish, the one form of it)
//                 Zero Guard on:  z = t < -limit ? -limit : (t > limit ? limit : t);
//                                 peak from |z|;  y = (compensate ? z / h : z) x out
//                 Zero Guard off: peak from |t|;  y = compensate ? (t / h) x out : out x t
//
// (h = trim x g). A magnitude that is not a number leaves the peak as it is. The peak of a
// run is the largest magnitude whatever the order the samples are looked at in, so taking
// them four at a time gives the same peak as one at a time.
//
// The input stage is where the chain meets the host's samples, and the one place a sample the
// chain cannot carry is dealt with: a NaN or an infinity at the input, or a finite sample that
// the gain takes beyond inputLimit (beyond the float range, for one), becomes 0 before anything
// else sees it (the meter, the filters, the curve), so it spoils nothing but itself: the
// channel gives what it gives for the same input with that sample set to 0 (g x 0 is +0 too),
// and every product within the limit is left exactly as it was.

#include "Simd.h"

#include <cmath>

namespace ondrel::dsp
{

/** The largest magnitude the input stage passes on: 2^100 (about 1.3e30, 600 dB above full
    scale). The oversampler's filters raise a magnitude by far less than the 2^28 left to the
    float range, so nothing within the limit can overflow them, and by less than the 2^18 left
    to 2^118, below which they give the same bits on arm64 as on x86-64 (HalfBand.h); a larger
    magnitude is not audio but a broken or hostile host, and counts as 0 like a NaN. */
constexpr float inputLimit = 0x1p100f;

/** The input stage for one sample: g x, or +0 when that is not within inputLimit (x a NaN or
    infinite, or |g x| too large). For the gain's per-sample glide; gainWithPeak takes runs. */
inline float inputSample (float x, float g) noexcept
{
    const float v = g * x;
    return std::fabs (v) <= inputLimit ? v : 0.0f;
}

namespace detail
{
// The output stage in its one form, for a lane type: float, or the four-lane vector of the
// runs, whose operations perform the same IEEE operation lane by lane (so the two give the same
// bits). minOf and maxOf give the second operand when either is not a number, for float and
// for the vector alike (dsp/Simd.h).
template <bool zeroGuard, bool compensate, typename Lane>
inline Lane finish (Lane x, Lane trim, Lane h, Lane out, Lane lower, Lane upper, Lane& peak) noexcept
{
    using simd::abs;
    using simd::maxOf;
    using simd::minOf;
    const Lane t = trim * x;
    if constexpr (zeroGuard)
    {
        const Lane z = maxOf (lower, minOf (upper, t));
        peak = maxOf (abs (z), peak);
        if constexpr (compensate)
            return (z / h) * out;
        else
            return z * out;
    }
    else
    {
        peak = maxOf (abs (t), peak);
        if constexpr (compensate)
            return (t / h) * out;
        else
            return out * t;
    }
}
} // namespace detail

/** x[i] = inputSample (x[i], g) for i in [0, n); returns the peak after raising it by every
    |x[i]|. */
float gainWithPeak (float* x, int n, float g, float peak) noexcept;

struct OutputGains
{
    float trim;     // trim factor
    float h;        // trim x input gain, what compensation divides by
    float out;      // output gain factor
    float limit;    // Zero Guard's bound
    bool zeroGuard;
    bool compensate;
};

/** The output stage for one sample: returns the output and raises peak by the magnitude of
    the trimmed (and guarded) sample. For the gain's per-sample glide (h changes with every
    sample); finishWithPeak takes runs, in the same form. */
inline float finishSample (float x, const OutputGains& gains, float& peak) noexcept
{
    using detail::finish;
    const float t = gains.trim, h = gains.h, out = gains.out, lower = -gains.limit, upper = gains.limit;
    if (gains.zeroGuard)
        return gains.compensate ? finish<true, true> (x, t, h, out, lower, upper, peak) : finish<true, false> (x, t, h, out, lower, upper, peak);
    return gains.compensate ? finish<false, true> (x, t, h, out, lower, upper, peak) : finish<false, false> (x, t, h, out, lower, upper, peak);
}

/** finishSample on x[0, n) in place, at one set of gains; returns the peak after raising it by
    the magnitude of every trimmed (and guarded) sample. */
float finishWithPeak (float* x, int n, const OutputGains& gains, float peak) noexcept;

} // namespace ondrel::dsp
