// The curve many samples at a time with a wide x86 backend of the vector vocabulary: eight
// lanes (F32x8) whose double-precision intermediates are two AVX registers (AVX2), or two of
// them side by side, sixteen lanes (Twice<F32x8>), with the double-precision intermediates of
// each half in one AVX-512 register, and eight lanes for what is left of that. The loop itself is curvekernel::applyBlocks, the one the
// four-lane path runs too. Included by exactly two source files, ClipCurveAvx512.cpp and
// ClipCurveAvx2.cpp, each of which sets ONDREL_CURVE_WIDE_AVX512 to 1 or 0 and is the one file
// built with that instruction set enabled (see CMakeLists.txt); everything else in the library
// stays at the baseline and calls in only where the machine has the instruction set. The entry
// points live in namespace curvekernel::avx512 or curvekernel::avx2 accordingly. Built without
// the instruction set (another processor or compiler), the file gives a stub whose haveLoop()
// is false.
//
// So that no code compiled here can take the place of baseline code elsewhere, the lane types
// have internal linkage (SimdAvx.h), every template instantiated with them does too, and the
// only functions exported are the two entry points. A test checks that.

#include "ClipCurveWide.h"

#if !defined(ONDREL_CURVE_WIDE_AVX512)
#error "define ONDREL_CURVE_WIDE_AVX512 to 0 or 1 before including this file"
#endif

#if ONDREL_CURVE_WIDE_AVX512
#define ONDREL_CURVE_WIDE_TIER avx512
#if defined(__AVX512F__)
#define ONDREL_CURVE_WIDE_HAVE 1
#include "SimdAvx512.h"
#endif
#else
#define ONDREL_CURVE_WIDE_TIER avx2
#if defined(__AVX2__)
#define ONDREL_CURVE_WIDE_HAVE 1
#include "SimdAvx.h"
#endif
#endif

#if defined(ONDREL_CURVE_WIDE_HAVE)

// After the lane types: the kernels' qualified calls must see their functions.
#include "ClipCurveKernel.h"

namespace ondrel::dsp::curvekernel::ONDREL_CURVE_WIDE_TIER
{
namespace
{

// With AVX-512 two eight-lane vectors go side by side: twice the independent work in each step
// of the sequence, and there are registers enough for both halves.
#if ONDREL_CURVE_WIDE_AVX512
using Block = simd::Twice<simd::F32x8>;
#else
using Block = simd::F32x8;
#endif

} // namespace

bool haveLoop() noexcept { return true; }

int apply(const Constants& c, const float* input, float* output, int count) noexcept
{
    int done = c.exponential ? applyBlocks<Block, true>(c, input, output, 0, count) : applyBlocks<Block, false>(c, input, output, 0, count);
#if ONDREL_CURVE_WIDE_AVX512
    // Then eight at a time: eight floats, their double-precision steps in one AVX-512 register
    // (half the instructions of the AVX2 loop, for a short block's eight samples of a call).
    done = c.exponential ? applyBlocks<simd::F32x8, true>(c, input, output, done, count)
                         : applyBlocks<simd::F32x8, false>(c, input, output, done, count);
#endif
    return done;
}

} // namespace ondrel::dsp::curvekernel::ONDREL_CURVE_WIDE_TIER

#else

namespace ondrel::dsp::curvekernel::ONDREL_CURVE_WIDE_TIER
{

bool haveLoop() noexcept { return false; }
int apply(const Constants&, const float*, float*, int) noexcept { return 0; }

} // namespace ondrel::dsp::curvekernel::ONDREL_CURVE_WIDE_TIER

#endif

#undef ONDREL_CURVE_WIDE_HAVE
#undef ONDREL_CURVE_WIDE_TIER
