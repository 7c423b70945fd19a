#pragma once

// The curve's eight-lane (AVX2) block loop, in a file of its own that is the only one compiled
// with AVX2 enabled (ClipCurveWide.cpp). Nothing it defines is visible outside that file but
// the function below, so none of its code can stand in for baseline code elsewhere.

namespace ondrel::dsp::curvekernel
{

struct Constants; // ClipCurveKernel.h

/** True where this build has the eight-lane loop at all (x86-64 with g++ or clang). */
bool haveWideLoop() noexcept;

/** The curve on input[0, m) into output[0, m), eight samples at a time, for the largest
    multiple m of 8 not above count; returns m. Lane for lane the same bits as apply(). Only
    call it where cpu::hasAvx2() and haveWideLoop(); input == output is allowed. */
int applyWide(const Constants& c, const float* input, float* output, int count) noexcept;

} // namespace ondrel::dsp::curvekernel
