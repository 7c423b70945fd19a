#pragma once

// The chain's per-sample stages around the oversampled curve, for runs of samples at one
// constant input gain (the gain smoothing at rest), four samples at a time. Each sample gets
// exactly the operations the one-sample form gives it, in the same order:
//
//   input stage:  v = g x;   peak = |v| > peak ? |v| : peak
//   output stage: t = trim x;
//                 Zero Guard on:  z = t < -limit ? -limit : (t > limit ? limit : t);
//                                 peak from |z|;  y = (compensate ? z / h : z) x out
//                 Zero Guard off: peak from |t|;  y = compensate ? (t / h) x out : out x t
//
// (h = trim x g). A magnitude that is not a number leaves the peak as it is. The peak of a
// run is the largest magnitude whatever the order the samples are looked at in, so taking
// them four at a time gives the same peak as one at a time.

namespace ondrel::dsp
{

/** x[i] = g x[i] for i in [0, n); returns the peak after raising it by every |x[i]|. */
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

/** The output stage on x[0, n) in place; returns the peak after raising it by the magnitude
    of every trimmed (and guarded) sample. */
float finishWithPeak (float* x, int n, const OutputGains& gains, float peak) noexcept;

} // namespace ondrel::dsp
