// The curve many samples at a time: the operation sequence of ClipCurveKernel.h on an eight-lane
// float type (one AVX register) whose double-precision intermediates are two AVX registers
// (AVX2), or on two of them side by side, sixteen lanes, with the double-precision intermediates
// of each half in one AVX-512 register. Included by exactly two source files, ClipCurveAvx512.cpp and
// ClipCurveAvx2.cpp, each of which sets ONDREL_CURVE_WIDE_AVX512 to 1 or 0 and is the one file
// built with that instruction set enabled (see CMakeLists.txt); everything else in the library
// stays at the x86-64 baseline and calls in only where the machine has the instruction set. The
// entry points live in namespace curvekernel::avx512 or curvekernel::avx2 accordingly. Built
// without the instruction set (another processor or compiler), the file gives a stub whose
// haveLoop() is false.
//
// So that no code compiled here can take the place of baseline code elsewhere, every type and
// function here has internal linkage (the lane types live in an unnamed namespace, so every
// template instantiated with them does too), nothing calls an inline function of another
// header on baseline types, and the only functions exported are the two entry points. A test
// checks that.
//
// Each function below is one IEEE operation or one bit operation per lane, exactly as in
// Simd.h: no fused multiply-add (the library is built with -ffp-contract=off), comparisons with
// the same predicates, minimum and maximum with the same operand rule, and conversions rounding
// as the control register says, so the results are the bits of the four-lane and the
// one-sample path.

#include "ClipCurveWide.h"

#include "Simd.h"

#if !defined(ONDREL_CURVE_WIDE_AVX512)
#error "define ONDREL_CURVE_WIDE_AVX512 to 0 or 1 before including this file"
#endif

#if ONDREL_CURVE_WIDE_AVX512
#define ONDREL_CURVE_WIDE_TIER avx512
#if defined(__AVX512F__)
#define ONDREL_CURVE_WIDE_HAVE 1
#endif
#else
#define ONDREL_CURVE_WIDE_TIER avx2
#if defined(__AVX2__)
#define ONDREL_CURVE_WIDE_HAVE 1
#endif
#endif

#if defined(ONDREL_CURVE_WIDE_HAVE)

#include <immintrin.h>

#include <cstdint>
#include <type_traits>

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

#if ONDREL_CURVE_WIDE_AVX512

struct F64x8
{
    __m512d v;

    F64x8() = default;
    F64x8(__m512d x) noexcept : v(x) {}
    F64x8(double x) noexcept : v(_mm512_set1_pd(x)) {} // broadcast
};

struct MaskD8
{
    __mmask8 v;
};

struct U64x8
{
    __m512i v;

    U64x8() = default;
    U64x8(__m512i x) noexcept : v(x) {}
    U64x8(std::uint64_t x) noexcept : v(_mm512_set1_epi64(static_cast<long long>(x))) {} // broadcast
};

#else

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

#endif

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

#if ONDREL_CURVE_WIDE_AVX512

F64x8 operator+(F64x8 a, F64x8 b) noexcept { return _mm512_add_pd(a.v, b.v); }
F64x8 operator-(F64x8 a, F64x8 b) noexcept { return _mm512_sub_pd(a.v, b.v); }
F64x8 operator*(F64x8 a, F64x8 b) noexcept { return _mm512_mul_pd(a.v, b.v); }
F64x8 operator/(F64x8 a, F64x8 b) noexcept { return _mm512_div_pd(a.v, b.v); }
F64x8 minOf(F64x8 a, F64x8 b) noexcept { return _mm512_min_pd(a.v, b.v); }
F64x8 maxOf(F64x8 a, F64x8 b) noexcept { return _mm512_max_pd(a.v, b.v); }
MaskD8 operator==(F64x8 a, F64x8 b) noexcept { return {_mm512_cmp_pd_mask(a.v, b.v, _CMP_EQ_OQ)}; }
F64x8 select(MaskD8 m, F64x8 a, F64x8 b) noexcept { return _mm512_mask_blend_pd(m.v, b.v, a.v); }
U64x8 asBits(F64x8 a) noexcept { return _mm512_castpd_si512(a.v); }
F64x8 asDouble(U64x8 a) noexcept { return _mm512_castsi512_pd(a.v); }
U64x8 operator+(U64x8 a, U64x8 b) noexcept { return _mm512_add_epi64(a.v, b.v); }
U64x8 operator-(U64x8 a, U64x8 b) noexcept { return _mm512_sub_epi64(a.v, b.v); }
U64x8 operator|(U64x8 a, U64x8 b) noexcept { return _mm512_or_si512(a.v, b.v); }

template <int N>
U64x8 shiftLeft(U64x8 a) noexcept
{
    return _mm512_slli_epi64(a.v, N);
}

template <int N>
U64x8 shiftRight(U64x8 a) noexcept
{
    return _mm512_srli_epi64(a.v, N);
}

F64x8 widen(F32x8 a) noexcept { return _mm512_cvtps_pd(a.v); }
F32x8 narrow(F64x8 a) noexcept { return {_mm512_cvtpd_ps(a.v)}; }

#else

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

#endif

#if ONDREL_CURVE_WIDE_AVX512

// Two vectors of a lane type side by side, every operation applied to both: sixteen lanes from
// two eight-lane vectors. Twice the independent work in each step of the sequence, so the
// processor's scheduler, which holds a limited number of waiting instructions, always finds
// work it can start; with AVX-512 there are registers enough for both halves. Lane for lane
// the operations are those of the halves.
template <class T>
struct Twice
{
    T lo, hi;

    Twice() = default;
    Twice(T l, T h) noexcept : lo(l), hi(h) {}
    template <class S, class = std::enable_if_t<std::is_arithmetic_v<S>>>
    Twice(S x) noexcept : lo(T(x)), hi(T(x)) {} // broadcast

    friend Twice operator+(Twice a, Twice b) noexcept { return {a.lo + b.lo, a.hi + b.hi}; }
    friend Twice operator-(Twice a, Twice b) noexcept { return {a.lo - b.lo, a.hi - b.hi}; }
    friend Twice operator*(Twice a, Twice b) noexcept { return {a.lo * b.lo, a.hi * b.hi}; }
    friend Twice operator/(Twice a, Twice b) noexcept { return {a.lo / b.lo, a.hi / b.hi}; }
    friend Twice operator|(Twice a, Twice b) noexcept { return {a.lo | b.lo, a.hi | b.hi}; }
    friend Twice operator-(Twice a) noexcept { return {-a.lo, -a.hi}; }
    friend auto operator>(Twice a, Twice b) noexcept { return Twice<decltype(a.lo > b.lo)>{a.lo > b.lo, a.hi > b.hi}; }
    friend auto operator==(Twice a, Twice b) noexcept { return Twice<decltype(a.lo == b.lo)>{a.lo == b.lo, a.hi == b.hi}; }
};

template <class T>
Twice<T> abs(Twice<T> a) noexcept
{
    return {abs(a.lo), abs(a.hi)};
}

template <class T>
Twice<T> copySign(Twice<T> magnitude, Twice<T> sign) noexcept
{
    return {copySign(magnitude.lo, sign.lo), copySign(magnitude.hi, sign.hi)};
}

template <class M, class T>
Twice<T> select(Twice<M> m, Twice<T> a, Twice<T> b) noexcept
{
    return {select(m.lo, a.lo, b.lo), select(m.hi, a.hi, b.hi)};
}

template <class T>
Twice<T> minOf(Twice<T> a, Twice<T> b) noexcept
{
    return {minOf(a.lo, b.lo), minOf(a.hi, b.hi)};
}

template <class T>
Twice<T> maxOf(Twice<T> a, Twice<T> b) noexcept
{
    return {maxOf(a.lo, b.lo), maxOf(a.hi, b.hi)};
}

template <class M>
bool allOf(Twice<M> m) noexcept
{
    return allOf(m.lo) & allOf(m.hi); // both halves asked, one branch
}

template <class T>
auto asBits(Twice<T> a) noexcept
{
    return Twice<decltype(asBits(a.lo))>{asBits(a.lo), asBits(a.hi)};
}

template <class T>
auto asDouble(Twice<T> a) noexcept
{
    return Twice<decltype(asDouble(a.lo))>{asDouble(a.lo), asDouble(a.hi)};
}

template <int N, class T>
Twice<T> shiftLeft(Twice<T> a) noexcept
{
    return {shiftLeft<N>(a.lo), shiftLeft<N>(a.hi)};
}

template <int N, class T>
Twice<T> shiftRight(Twice<T> a) noexcept
{
    return {shiftRight<N>(a.lo), shiftRight<N>(a.hi)};
}

template <class T>
auto widen(Twice<T> a) noexcept
{
    return Twice<decltype(widen(a.lo))>{widen(a.lo), widen(a.hi)};
}

template <class T>
auto narrow(Twice<T> a) noexcept
{
    return Twice<decltype(narrow(a.lo))>{narrow(a.lo), narrow(a.hi)};
}

// The loop's lane type: sixteen floats.
using Block = Twice<F32x8>;
constexpr int blockLanes = 16;
Block loadBlock(const float* p) noexcept { return {load8(p), load8(p + 8)}; }
void storeBlock(float* p, Block a) noexcept
{
    store8(p, a.lo);
    store8(p + 8, a.hi);
}
Block broadcastBlock(float x) noexcept { return {broadcast8(x), broadcast8(x)}; }

#else

// The loop's lane type: eight floats.
using Block = F32x8;
constexpr int blockLanes = 8;
Block loadBlock(const float* p) noexcept { return load8(p); }
void storeBlock(float* p, Block a) noexcept { store8(p, a); }
Block broadcastBlock(float x) noexcept { return broadcast8(x); }

#endif

} // namespace
} // namespace ondrel::dsp::simd

// After the lane types: the kernels' qualified calls must see their functions.
#include "ClipCurveKernel.h"

namespace ondrel::dsp::curvekernel::ONDREL_CURVE_WIDE_TIER
{
namespace
{

template <bool Exponential>
int run(const Constants& constants, const float* input, float* output, int count) noexcept
{
    using namespace simd;
    const Lanes<Block> c = lanesOf<Block>(constants, broadcastBlock);
    int i = 0;
    for (; i + blockLanes <= count; i += blockLanes)
        storeBlock(output + i, apply<Exponential>(c, loadBlock(input + i)));
    return i;
}

} // namespace

bool haveLoop() noexcept { return true; }

int apply(const Constants& c, const float* input, float* output, int count) noexcept
{
    return c.exponential ? run<true>(c, input, output, count) : run<false>(c, input, output, count);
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
