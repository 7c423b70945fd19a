#pragma once

#include "Simd.h"

// Single-precision exp, pow and 10^x for the clipping curve.
//
// Each is a fixed sequence of IEEE operations (double-precision intermediates,
// one final rounding to float; no library calls), so results are the same on
// every platform and compiler that honours IEEE arithmetic without
// contraction. The four-lane overloads perform the identical sequence per
// lane and give the same bits as the one-value functions, also with
// flush-to-zero / denormals-are-zero on (which then, as for any float
// arithmetic, flushes denormal arguments and results).
//
// Accuracy: within 1 ulp of the exact result, and in all but rare cases the
// correctly rounded float. IEEE special cases: exp(-inf) = 0, exp(+inf) = inf,
// exp(NaN) = NaN; results beyond the float range overflow to inf or underflow
// through the denormals to 0.
namespace ondrel::dsp::fastmath
{

// e^x, any float x.
float exp(float x) noexcept;
simd::F32x4 exp(simd::F32x4 x) noexcept;

// 10^x, any float x.
float exp10(float x) noexcept;

// base^exponent for base in [0, +inf] and a finite, non-zero exponent:
// pow(0, k) = 0 for k > 0 and +inf for k < 0, pow(1, k) = 1,
// pow(+inf, k) = 0 for k <= -1/5 and +inf for k >= 1/5 (+inf is taken as
// 2^1024; the curve's exponents are at least 1 in magnitude). -0 is taken as
// +0; a negative or NaN base gives NaN. Other exponents are outside the
// domain.
float pow(float base, float exponent) noexcept;
simd::F32x4 pow(simd::F32x4 base, simd::F32x4 exponent) noexcept;

// (1 - u)^exponent for any float u and a finite, non-zero exponent, to the
// accuracy above relative to the exact (1 - u)^exponent: the base 1 - u is
// never rounded to a float (which pow(1 - u, k) would need, and which costs
// up to |k| 2^-25 relative, far beyond 1 ulp for a large |k|). A base that is
// not positive (u >= 1) or not a number (NaN u) counts as 0: the result is
// then 0 for exponent > 0 and +inf for exponent < 0. u = -inf gives, as
// pow(+inf, k) does, 0 for exponent <= -1/5 and +inf for exponent >= 1/5.
float powOneMinus(float u, float exponent) noexcept;
simd::F32x4 powOneMinus(simd::F32x4 u, simd::F32x4 exponent) noexcept;

} // namespace ondrel::dsp::fastmath
