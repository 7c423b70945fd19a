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

namespace
{
// The "broadcast" of one value: the value itself.
constexpr auto oneLane = [](float v) noexcept { return v; };
} // namespace

curvekernel::Constants ClipCurve::constants() const noexcept
{
    return {softWidth_, knee_, hardScale_, -shape_, exponent_, exponential_};
}

float ClipCurve::apply(float x) const noexcept
{
    const auto c = curvekernel::lanesOf<float>(constants(), oneLane);
    return exponential_ ? curvekernel::apply<true>(c, x) : curvekernel::apply<false>(c, x);
}

namespace
{

using VectorPath = ClipCurve::VectorPath;

std::atomic<VectorPath> widestAllowed{VectorPath::avx512};

VectorPath activePath() noexcept
{
    const VectorPath widest = widestAllowed.load(std::memory_order_relaxed);
    if (widest >= VectorPath::avx512 && curvekernel::avx512::haveLoop() && cpu::hasAvx512())
        return VectorPath::avx512;
    if (widest >= VectorPath::avx2 && curvekernel::avx2::haveLoop() && cpu::hasAvx2())
        return VectorPath::avx2;
    return VectorPath::fourLanes;
}

template <bool Exponential>
void applyFourAtATime(const curvekernel::Constants& constants, const float* input, float* output, int i, int count) noexcept
{
    i = curvekernel::applyBlocks<simd::F32x4, Exponential>(constants, input, output, i, count);
    const auto c1 = curvekernel::lanesOf<float>(constants, oneLane);
    for (; i < count; ++i)
        output[i] = curvekernel::apply<Exponential>(c1, input[i]);
}

} // namespace

void ClipCurve::apply(const float* input, float* output, int count) const noexcept
{
    const curvekernel::Constants c = constants();
    int done = 0;
    switch (activePath())
    {
        case VectorPath::avx512:
            // Sixteen samples at a time, then eight (a short block, as at 1-sample host blocks,
            // where every call has eight).
            done = curvekernel::avx512::apply(c, input, output, count);
            break;
        case VectorPath::avx2: done = curvekernel::avx2::apply(c, input, output, count); break;
        case VectorPath::fourLanes: break;
    }
    if (exponential_)
        applyFourAtATime<true>(c, input, output, done, count);
    else
        applyFourAtATime<false>(c, input, output, done, count);
}

void ClipCurve::limitVectorPath(VectorPath widest) noexcept { widestAllowed.store(widest, std::memory_order_relaxed); }

ClipCurve::VectorPath ClipCurve::vectorPath() noexcept { return activePath(); }

const char* ClipCurve::vectorPathName() noexcept
{
    switch (activePath())
    {
        case VectorPath::avx512: return "AVX-512";
        case VectorPath::avx2: return "AVX2";
        case VectorPath::fourLanes: break;
    }
    return simd::baselineName;
}

} // namespace ondrel::dsp
