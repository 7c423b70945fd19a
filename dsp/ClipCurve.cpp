#include "ClipCurve.h"

#include "FastMathKernels.h"

#include <cmath>

namespace ondrel::dsp
{

float powerOfTen(float x) noexcept
{
    // Our own 10^x rather than the platform's, so the curve constants are the
    // same bits on every platform.
    return fastmath::detail::exp10(x);
}

ClipCurve::ClipCurve(float sizeDb, float shape, float cropPercent) noexcept
{
    softWidth_ = 1.0f - powerOfTen(sizeDb / -20.0f);
    knee_ = 1.0f - softWidth_; // from w, not from the power of ten
    hardScale_ = powerOfTen(((cropPercent / 100.0f) * sizeDb) / 20.0f);
    shape_ = shape;
    exponent_ = -1.0f / shape; // infinite for a zero shape; unused then
    exponential_ = std::fabs(static_cast<double>(shape)) < 1e-6;
}

// q for p at or past the knee (or NaN).
float ClipCurve::softValue(float p) const noexcept
{
    const float w = softWidth_;
    float e;
    if (exponential_)
    {
        e = fastmath::detail::exp(-((p + -1.0f) + w) / w);
    }
    else
    {
        // E = (1 - u)^k, a base that is not positive (u >= 1) or not a
        // number counting as 0. The base is never rounded (see ClipCurve.h).
        const float u = ((p - knee_) * (-shape_)) / w;
        e = fastmath::detail::powOneMinus(u, exponent_);
    }
    return (1.0f - e) * w + knee_;
}

float ClipCurve::apply(float x) const noexcept
{
    const float p = std::fabs(x) / hardScale_;
    const float q = knee_ > p ? p : softValue(p);
    const float v = q * hardScale_;
    const float magnitude = v < 1.0f ? v : 1.0f; // NaN gives 1
    return std::copysign(magnitude, x);
}

// The same steps as softValue, lane by lane.
simd::F32x4 ClipCurve::softValue4(simd::F32x4 p) const noexcept
{
    using namespace simd;
    const F32x4 w = broadcast(softWidth_);
    const F32x4 one = broadcast(1.0f);
    F32x4 e;
    if (exponential_)
    {
        e = fastmath::detail::exp(-((p + broadcast(-1.0f)) + w) / w);
    }
    else
    {
        const F32x4 u = ((p - broadcast(knee_)) * broadcast(-shape_)) / w;
        e = fastmath::detail::powOneMinus(u, broadcast(exponent_));
    }
    return (one - e) * w + broadcast(knee_);
}

simd::F32x4 ClipCurve::apply4(simd::F32x4 x) const noexcept
{
    using namespace simd;
    const F32x4 d = broadcast(hardScale_);
    const F32x4 f = broadcast(knee_);
    const F32x4 p = abs(x) / d;
    const Mask4 linear = f > p;
    F32x4 q = p;
    if (!allOf(linear))
    {
        // Lanes that stay linear are evaluated at the knee instead of at p,
        // so they cannot raise overflow flags the one-sample path would not.
        q = select(linear, p, softValue4(select(linear, f, p)));
    }
    const F32x4 v = q * d;
    return copySign(minOf(v, broadcast(1.0f)), x); // v < 1 ? v : 1
}

void ClipCurve::apply(const float* input, float* output, int count) const noexcept
{
    int i = 0;
    for (; i + 4 <= count; i += 4)
        simd::store(output + i, apply4(simd::load(input + i)));
    for (; i < count; ++i)
        output[i] = apply(input[i]);
}

} // namespace ondrel::dsp
