// The curve eight samples at a time with AVX2: the operation sequence of ClipCurveKernel.h on an
// eight-lane float type whose double-precision intermediates are two four-lane AVX registers.
//
// This is the one source file built with AVX2 enabled (see CMakeLists.txt); everything else in
// the library stays at the x86-64 baseline and calls in here only where the machine has AVX2.
// So that no code compiled here can take the place of baseline code elsewhere, every type and
// function in this file has internal linkage (the lane types live in an unnamed namespace, so
// every template instantiated with them does too), it calls no inline function of another
// header on baseline types, and the only symbol it exports is applyWide. A test checks that.
//
// Each function below is one IEEE operation or one bit operation per lane, exactly as in
// Simd.h: no fused multiply-add (the library is built with -ffp-contract=off, and -mavx2 does
// not enable FMA), comparisons with the same predicates, minimum and maximum with the same
// operand rule, so the results are the bits of the four-lane and the one-sample path.

#include "ClipCurveWide.h"

#include "Simd.h"

#if defined(__AVX2__)

#include <immintrin.h>

#include <cstdint>

namespace ondrel::dsp::simd
{
inline namespace
{

struct F32x8
{
    __m256 v;
};

struct Mask8
{
    __m256 v;
};

struct F64x8
{
    __m256d lo, hi; // lanes 0-3 and lanes 4-7

    F64x8() = default;
    F64x8(__m256d l, __m256d h) noexcept : lo(l), hi(h) {}
    F64x8(double x) noexcept : lo(_mm256_set1_pd(x)), hi(lo) {} // broadcast
};

struct MaskD8
{
    __m256d lo, hi;
};

struct U64x8
{
    __m256i lo, hi;

    U64x8() = default;
    U64x8(__m256i l, __m256i h) noexcept : lo(l), hi(h) {}
    U64x8(std::uint64_t x) noexcept : lo(_mm256_set1_epi64x(static_cast<long long>(x))), hi(lo) {} // broadcast
};

F32x8 load8(const float* p) noexcept { return {_mm256_loadu_ps(p)}; }
void store8(float* p, F32x8 a) noexcept { _mm256_storeu_ps(p, a.v); }
F32x8 broadcast8(float x) noexcept { return {_mm256_set1_ps(x)}; }

F32x8 operator+(F32x8 a, F32x8 b) noexcept { return {_mm256_add_ps(a.v, b.v)}; }
F32x8 operator-(F32x8 a, F32x8 b) noexcept { return {_mm256_sub_ps(a.v, b.v)}; }
F32x8 operator*(F32x8 a, F32x8 b) noexcept { return {_mm256_mul_ps(a.v, b.v)}; }
F32x8 operator/(F32x8 a, F32x8 b) noexcept { return {_mm256_div_ps(a.v, b.v)}; }
F32x8 operator-(F32x8 a) noexcept { return {_mm256_xor_ps(a.v, _mm256_set1_ps(-0.0f))}; }
F32x8 abs(F32x8 a) noexcept { return {_mm256_andnot_ps(_mm256_set1_ps(-0.0f), a.v)}; }

F32x8 copySign(F32x8 magnitude, F32x8 sign) noexcept
{
    const __m256 signBit = _mm256_set1_ps(-0.0f);
    return {_mm256_or_ps(_mm256_andnot_ps(signBit, magnitude.v), _mm256_and_ps(signBit, sign.v))};
}

// cmpgt_ps is "less than, ordered, signalling" with the operands swapped.
Mask8 operator>(F32x8 a, F32x8 b) noexcept { return {_mm256_cmp_ps(a.v, b.v, _CMP_GT_OS)}; }
F32x8 select(Mask8 m, F32x8 a, F32x8 b) noexcept { return {_mm256_blendv_ps(b.v, a.v, m.v)}; }
F32x8 minOf(F32x8 a, F32x8 b) noexcept { return {_mm256_min_ps(a.v, b.v)}; }
bool allOf(Mask8 m) noexcept { return _mm256_movemask_ps(m.v) == 0xff; }

#define ONDREL_DSP_PAIRWISE(T, op, a, b) T(op((a).lo, (b).lo), op((a).hi, (b).hi))

F64x8 operator+(F64x8 a, F64x8 b) noexcept { return ONDREL_DSP_PAIRWISE(F64x8, _mm256_add_pd, a, b); }
F64x8 operator-(F64x8 a, F64x8 b) noexcept { return ONDREL_DSP_PAIRWISE(F64x8, _mm256_sub_pd, a, b); }
F64x8 operator*(F64x8 a, F64x8 b) noexcept { return ONDREL_DSP_PAIRWISE(F64x8, _mm256_mul_pd, a, b); }
F64x8 operator/(F64x8 a, F64x8 b) noexcept { return ONDREL_DSP_PAIRWISE(F64x8, _mm256_div_pd, a, b); }
F64x8 minOf(F64x8 a, F64x8 b) noexcept { return ONDREL_DSP_PAIRWISE(F64x8, _mm256_min_pd, a, b); }
F64x8 maxOf(F64x8 a, F64x8 b) noexcept { return ONDREL_DSP_PAIRWISE(F64x8, _mm256_max_pd, a, b); }

MaskD8 operator==(F64x8 a, F64x8 b) noexcept
{
    return {_mm256_cmp_pd(a.lo, b.lo, _CMP_EQ_OQ), _mm256_cmp_pd(a.hi, b.hi, _CMP_EQ_OQ)};
}

F64x8 select(MaskD8 m, F64x8 a, F64x8 b) noexcept
{
    return {_mm256_blendv_pd(b.lo, a.lo, m.lo), _mm256_blendv_pd(b.hi, a.hi, m.hi)};
}

U64x8 asBits(F64x8 a) noexcept { return {_mm256_castpd_si256(a.lo), _mm256_castpd_si256(a.hi)}; }
F64x8 asDouble(U64x8 a) noexcept { return {_mm256_castsi256_pd(a.lo), _mm256_castsi256_pd(a.hi)}; }

U64x8 operator+(U64x8 a, U64x8 b) noexcept { return ONDREL_DSP_PAIRWISE(U64x8, _mm256_add_epi64, a, b); }
U64x8 operator-(U64x8 a, U64x8 b) noexcept { return ONDREL_DSP_PAIRWISE(U64x8, _mm256_sub_epi64, a, b); }
U64x8 operator|(U64x8 a, U64x8 b) noexcept { return ONDREL_DSP_PAIRWISE(U64x8, _mm256_or_si256, a, b); }

#undef ONDREL_DSP_PAIRWISE

template <int N>
U64x8 shiftLeft(U64x8 a) noexcept
{
    return {_mm256_slli_epi64(a.lo, N), _mm256_slli_epi64(a.hi, N)};
}

template <int N>
U64x8 shiftRight(U64x8 a) noexcept
{
    return {_mm256_srli_epi64(a.lo, N), _mm256_srli_epi64(a.hi, N)};
}

// Exact float -> double per lane, and double -> float rounded as the control register says.
F64x8 widen(F32x8 a) noexcept
{
    return {_mm256_cvtps_pd(_mm256_castps256_ps128(a.v)), _mm256_cvtps_pd(_mm256_extractf128_ps(a.v, 1))};
}

F32x8 narrow(F64x8 a) noexcept
{
    return {_mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(a.lo)), _mm256_cvtpd_ps(a.hi), 1)};
}

} // namespace
} // namespace ondrel::dsp::simd

// After the lane type: the kernels' qualified calls must see its functions.
#include "ClipCurveKernel.h"

namespace ondrel::dsp::curvekernel
{
namespace
{

template <bool Exponential>
int run(const Constants& constants, const float* input, float* output, int count) noexcept
{
    using namespace simd;
    const Lanes<F32x8> c = lanesOf<F32x8>(constants, broadcast8);
    int i = 0;
    for (; i + 8 <= count; i += 8)
        store8(output + i, apply<Exponential>(c, load8(input + i)));
    return i;
}

} // namespace

bool haveWideLoop() noexcept { return true; }

int applyWide(const Constants& c, const float* input, float* output, int count) noexcept
{
    return c.exponential ? run<true>(c, input, output, count) : run<false>(c, input, output, count);
}

} // namespace ondrel::dsp::curvekernel

#else

namespace ondrel::dsp::curvekernel
{

bool haveWideLoop() noexcept { return false; }
int applyWide(const Constants&, const float*, float*, int) noexcept { return 0; }

} // namespace ondrel::dsp::curvekernel

#endif
