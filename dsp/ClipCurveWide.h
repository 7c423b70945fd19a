#pragma once

// The curve's eight-lane block loops, one for AVX-512 and one for AVX2, each in a file of its own
// that is the only one compiled with that instruction set (ClipCurveAvx512.cpp and
// ClipCurveAvx2.cpp, both built from ClipCurveWideLoop.h). Nothing they define is visible outside
// their file but the functions below, so none of their code can stand in for baseline code
// elsewhere.
//
// For each of the namespaces avx512 and avx2:
//   haveLoop()  true where this build has the loop at all (x86-64 with g++ or clang);
//   apply()     the curve on input[0, m) into output[0, m), sixteen (AVX-512) or eight (AVX2)
//               samples at a time, for the largest multiple m of that not above count; returns
//               m. Lane for lane the same bits as curvekernel::apply. Only call it where haveLoop() and the machine has the
//               instruction set (cpu::hasAvx512(), cpu::hasAvx2()); input == output is allowed.

namespace ondrel::dsp::curvekernel
{

struct Constants; // ClipCurveKernel.h

namespace avx512
{
bool haveLoop() noexcept;
int apply(const Constants& c, const float* input, float* output, int count) noexcept;
} // namespace avx512

namespace avx2
{
bool haveLoop() noexcept;
int apply(const Constants& c, const float* input, float* output, int count) noexcept;
} // namespace avx2

} // namespace ondrel::dsp::curvekernel
