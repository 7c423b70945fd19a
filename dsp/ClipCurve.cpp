#include "ClipCurve.h"

#include "ClipCurveKernel.h"
#include "ClipCurveWide.h"
#include "CpuFeatures.h"

#include <atomic>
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

curvekernel::Constants ClipCurve::constants() const noexcept
{
    return {softWidth_, knee_, hardScale_, -shape_, exponent_, exponential_};
}

float ClipCurve::apply(float x) const noexcept
{
    const auto c = curvekernel::lanesOf<float>(constants(), [](float v) { return v; });
    return exponential_ ? curvekernel::apply<true>(c, x) : curvekernel::apply<false>(c, x);
}

namespace
{

std::atomic<bool> widePathAllowed{true};

bool widePathActive() noexcept
{
    return curvekernel::haveWideLoop() && cpu::hasAvx2() && widePathAllowed.load(std::memory_order_relaxed);
}

template <bool Exponential>
void applyFourAtATime(const curvekernel::Constants& constants, const float* input, float* output, int i, int count) noexcept
{
    const auto c4 = curvekernel::lanesOf<simd::F32x4>(constants, simd::broadcast);
    for (; i + 4 <= count; i += 4)
        simd::store(output + i, curvekernel::apply<Exponential>(c4, simd::load(input + i)));
    const auto c1 = curvekernel::lanesOf<float>(constants, [](float v) { return v; });
    for (; i < count; ++i)
        output[i] = curvekernel::apply<Exponential>(c1, input[i]);
}

} // namespace

simd::F32x4 ClipCurve::apply4(simd::F32x4 x) const noexcept
{
    const auto c = curvekernel::lanesOf<simd::F32x4>(constants(), simd::broadcast);
    return exponential_ ? curvekernel::apply<true>(c, x) : curvekernel::apply<false>(c, x);
}

void ClipCurve::apply(const float* input, float* output, int count) const noexcept
{
    const curvekernel::Constants c = constants();
    const int done = widePathActive() ? curvekernel::applyWide(c, input, output, count) : 0;
    if (exponential_)
        applyFourAtATime<true>(c, input, output, done, count);
    else
        applyFourAtATime<false>(c, input, output, done, count);
}

void ClipCurve::allowWidePath(bool allowed) noexcept { widePathAllowed.store(allowed, std::memory_order_relaxed); }

const char* ClipCurve::vectorPathName() noexcept { return widePathActive() ? "AVX2" : "SSE2"; }

} // namespace ondrel::dsp
