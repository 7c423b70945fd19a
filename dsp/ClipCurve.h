#pragma once

namespace ondrel::dsp
{

namespace curvekernel
{
struct Constants; // ClipCurveKernel.h
}

// 10^x in single precision (fastmath::exp10). Every dB-to-factor conversion
// of the curve goes through this one function, so the chain, the meter and
// the plot derive the same constants from the same parameter values.
float powerOfTen(float x) noexcept;

// ClipCurve: the clipper's static, memoryless transfer function.
//
// Parameters (raw parameter values, real units):
//   sizeDb       0 .. 12   how far below full scale the soft region starts (dB)
//   shape       -1 .. +1   -1 sharpest (the bend ends at a corner), +1 gentlest
//   cropPercent  0 .. 100  how much of the scaled curve the final clamp cuts off
//
// Derived constants, single precision, computed in this order:
//   w = 1 - 10^(sizeDb / -20)                       softWidth()
//   f = 1 - w                                       knee()        (unscaled knee)
//   d = 10^(((cropPercent / 100) * sizeDb) / 20)    hardScale()   (>= 1)
//   s = shape                                       shape()
//   k = -1 / s                                      exponent()    (-inf/+inf for s = +0/-0)
//   |s| < 1e-6, compared in double                  exponential()
//
// Transfer function, with p = |x| / d and z = (p - f) / w:
//   f > p        q = p                                   identity below the knee
//   otherwise    q = f + w (1 - exp(-z))                 exponential limb
//           or   q = f + w (1 - max(0, 1 + s z)^k)       power limb
//   apply(x) = copysign(min(q d, 1), x)
// evaluated exactly as apply() spells it out, in single precision, with the
// exp, 10^x and (1 - u)^k of FastMath.h (within 1 ulp, the same bits
// everywhere).
//
// The power limb forms u = ((p - f) (-s)) / w = -s z in single precision and
// then E = (1 - u)^k with fastmath::powOneMinus, which works from u itself
// and never rounds the base 1 - u (a base that is not positive, u >= 1, or
// not a number counts as 0); q = (1 - E) w + f. Rounding the base to a float
// first would be an error of up to 2^-25 in the base, magnified by |k| = 1/|s|
// in E: up to 5e-2 in the output at |s| = 1e-6 (the soft region turning
// into a staircase), still 5e-5 at |s| = 1e-3. As it is, E is within 1 ulp of the exact (1 - u)^k and
// the curve within a few ulps of the exact one for every shape, so it also
// moves on smoothly where |s| crosses 1e-6 and the limbs change over (the two
// forms differ there by at most about 0.27 |s| w, below 3e-7).
//
// What follows from it: the curve is odd (the sign bit of x is copied, so -0
// gives -0), the identity for |x| < d f, continuous with slope 1 at the knee,
// non-decreasing in |x|, and never above 1 in magnitude; an infinite input
// gives exactly +-1. With shape -1, size 0 or crop 100 it reduces to a plain
// clamp at magnitude 1. Size 0 makes w = 0; the soft-region arithmetic then
// divides by zero, and IEEE semantics plus the final clamp still give the
// clamp (no trap is raised, only the usual sticky flags).
//
// Preconditions: finite parameters within the ranges above. Nothing is
// checked; values outside the ranges give some curve, not necessarily a
// bounded one. A NaN input gives +-1 or +-inf depending on the limb; callers
// must not rely on either.
//
// apply(const float*, float*, int) processes sixteen samples at a time with AVX-512 (and
// eight of what is left over) or eight with AVX2 where the machine has it (chosen at run time;
// the library itself stays at the x86-64 baseline), four at a time otherwise (SSE2, NEON on arm64), and gives exactly the bits apply(float) gives for every input (NaNs may
// differ in payload only), with or without flush-to-zero / denormals-are-zero. The one-sample,
// four-lane and eight-lane forms are one operation sequence (ClipCurveKernel.h).
//
// All arithmetic lives in ClipCurve.cpp, ClipCurveAvx2.cpp and ClipCurveAvx512.cpp, which are
// built with the dsp library's floating-point options; keep it out of line so that code built
// with other options elsewhere cannot produce a different curve.
class ClipCurve
{
public:
    ClipCurve(float sizeDb, float shape, float cropPercent) noexcept;

    float softWidth() const noexcept { return softWidth_; }
    float knee() const noexcept { return knee_; }
    float hardScale() const noexcept { return hardScale_; }
    float shape() const noexcept { return shape_; }
    float exponent() const noexcept { return exponent_; }
    bool exponential() const noexcept { return exponential_; }

    // One sample.
    float apply(float x) const noexcept;

    // count samples from input to output; input == output is allowed, other
    // overlaps are not. No alignment requirement.
    void apply(const float* input, float* output, int count) const noexcept;
    void applyInPlace(float* data, int count) const noexcept { apply(data, data, count); }

    // The loops the block path can run: four lanes (the baseline backend: SSE2 on x86-64, NEON
    // on arm64, plain code elsewhere or with ONDREL_DSP_NO_SIMD),
    // eight lanes with AVX2, sixteen lanes with AVX-512.
    enum class VectorPath
    {
        fourLanes,
        avx2,
        avx512
    };

    // The widest loop the block path may use (avx512 by default); it uses the widest one up to
    // that which the machine and this build have. Either way the results are the same bits;
    // this is for tests and measurements.
    static void limitVectorPath(VectorPath widest) noexcept;

    // The loop the block path runs on this machine now, and its name (the baseline backend's
    // for four lanes: "SSE2", "NEON" or "scalar"; "AVX2", "AVX-512").
    static VectorPath vectorPath() noexcept;
    static const char* vectorPathName() noexcept;

private:
    curvekernel::Constants constants() const noexcept;

    float softWidth_;
    float knee_;
    float hardScale_;
    float shape_;
    float exponent_;
    bool exponential_;
};

} // namespace ondrel::dsp
