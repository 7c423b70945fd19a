// The loops of process and processStereo live here, so that they are compiled once, with this
// library's flags, whatever the caller's 8x function is (it is called once per chunk, through a
// plain function). The wide (AVX) form of processStereo's full iterations is the same template
// instantiated in OversamplingAvx.cpp, the one file built with AVX; it runs only where the
// machine reports AVX. This file also instantiates the one specialisation the plug-in uses, so
// that it is compiled (and warned about) with this library's flags.

#include "Oversampling.h"

#include "CpuFeatures.h"
#include "OversamplingPaths.h"
#include "OversamplingPipeline.h"

#include <atomic>

namespace ondrel::dsp
{

namespace oversampling_detail
{
namespace
{
std::atomic<bool> widePathAllowed { true };
} // namespace

void allowWidePath (bool allowed) noexcept { widePathAllowed.store (allowed, std::memory_order_relaxed); }

bool wideStereoActive() noexcept { return avx::haveLoop() && cpu::hasAvx() && widePathAllowed.load (std::memory_order_relaxed); }

const char* vectorPathName() noexcept { return wideStereoActive() ? "AVX" : simd::baselineName; }

} // namespace oversampling_detail

template <>
bool Oversampling<float>::processOne (const float* input, float* output, int count, At8xFunction at8x) noexcept
{
    return oversampling_detail::runPipeline (oversampling_detail::OneChannel { *this, input, output }, count, at8x);
}

template <>
bool Oversampling<float>::processTwo (Oversampling& left, Oversampling& right, const float* inLeft, const float* inRight, float* outLeft,
                                      float* outRight, int count, At8xFunction at8x) noexcept
{
    return oversampling_detail::runPipeline (oversampling_detail::TwoChannels { left, right, inLeft, inRight, outLeft, outRight }, count, at8x);
}

template class HalfBandUpsampler<8>;
template class HalfBandUpsampler<4>;
template class HalfBandUpsampler<3>;
template class HalfBandDownsampler<3>;
template class HalfBandDownsampler<4>;
template class HalfBandDownsampler<8>;
template class Oversampling<float>;

} // namespace ondrel::dsp
