// The curve's eight-lane loop with AVX2 (this file is built with -mavx2; see ClipCurveWideLoop.h).
#define ONDREL_CURVE_WIDE_AVX512 0
#include "ClipCurveWideLoop.h"
