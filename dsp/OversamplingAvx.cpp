// processStereo's full iterations with AVX: oversampling_detail::stereoFullIterations (written
// once, OversamplingPaths.h) on simd::F32x8, the up and the down stage of each rate in the two
// halves of one eight-lane vector. This is the one file of the oversampler built with AVX
// (see CMakeLists.txt); it runs only where the machine reports AVX. Everything it instantiates
// has internal linkage (the lane type is SimdAvx.h's), the baseline functions it calls are
// forced inline, and it exports only its two entry points (a test checks that). Built without
// AVX (another processor or compiler), it gives a stub whose haveLoop() is false.

#if defined(__AVX__)
#include "SimdAvx.h"
#endif

#include "OversamplingPaths.h"

namespace ondrel::dsp::oversampling_detail::avx
{

#if defined(__AVX__)

bool haveLoop() noexcept { return true; }

void stereoFullIterations (TwoChannels::State& s, const StereoIo& io, int tu, int td, int iterations) noexcept
{
    oversampling_detail::stereoFullIterations<simd::F32x8> (s, io, tu, td, iterations);
}

#else

bool haveLoop() noexcept { return false; }
void stereoFullIterations (TwoChannels::State&, const StereoIo&, int, int, int) noexcept {}

#endif

} // namespace ondrel::dsp::oversampling_detail::avx
