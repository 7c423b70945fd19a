/*
 * Instantiates the header-only kernel templates for one float and for four lanes behind plain
 * out-of-line functions, so callers never compile the arithmetic themselves.
 */
#include "FastMath.h"

#include "FastMathKernels.h"

namespace ondrel::dsp::fastmath
{

float exp(float x) noexcept { return detail::exp(x); }
simd::F32x4 exp(simd::F32x4 x) noexcept { return detail::exp(x); }
float exp10(float x) noexcept { return detail::exp10(x); }
float pow(float base, float exponent) noexcept { return detail::pow(base, exponent); }
simd::F32x4 pow(simd::F32x4 base, simd::F32x4 exponent) noexcept { return detail::pow(base, exponent); }
// With u = 0.5 and exponent 2 the base reduces to 2^-1 times 1, so the result is 2^(2 * -1) =
// 0.25.
float powOneMinus(float u, float exponent) noexcept { return detail::powOneMinus(u, exponent); }
simd::F32x4 powOneMinus(simd::F32x4 u, simd::F32x4 exponent) noexcept
{
    return detail::powOneMinus(u, exponent);
}

} // namespace ondrel::dsp::fastmath
