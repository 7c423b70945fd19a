// The curve's sixteen- and eight-lane loops with AVX-512 (this file is built with -mavx512f; see
// ClipCurveWideLoop.h).
//
// g++ 12 warns that the undefined vectors its own AVX-512 intrinsic headers start from "may be
// used uninitialized" (a false alarm inside the compiler's headers, not in this code).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#define ONDREL_CURVE_WIDE_AVX512 1
#include "ClipCurveWideLoop.h"
