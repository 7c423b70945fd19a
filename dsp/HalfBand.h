#pragma once

// Polyphase IIR half-band stages: factor-of-2 interpolation and decimation.
//
// A stage with N coefficients a_0 .. a_(N-1) is made of two parallel paths of
// first-order allpass sections, each section running at the stage's low rate:
//
//     y = x1 + a (x - y1)        x1 = previous input, y1 = previous output
//
// which is the allpass (a + z^-2) / (1 + a z^-2) at the stage's high rate
// (see halfband_detail::allpassProductScale for how the product is formed).
// Path 0 holds the sections a_0, a_2, a_4, ...; path 1 holds a_1, a_3, ...;
// within a path the sections run in increasing coefficient order, each one
// feeding the next. With A0 and A1 the allpass products of the two paths the
// stage is the high-rate filter A0(z^2) + z^-1 A1(z^2) (interpolator, around
// zero-stuffing) or 0.5 (A0(z^2) + z^-1 A1(z^2)) (decimator, keeping the
// odd-indexed samples). Passband gain is 1 in both directions.
// Stability needs |a_i| < 1; the filters used here have 0 < a_i < 1.
// Same bits on x86-64 and arm64 (with flush-to-zero on and off) for stage
// values below 2^118 in magnitude: on arm64 with flush-to-zero on, the product
// a (x - y1) is formed in two scaled steps, and beyond that the first step
// could overflow where the one multiplication does not (see
// halfband_detail::allpassProductScale).
//
// Storage: N + 2 cells of {coefficient, memory}.
//   cells 0 and 1: no coefficient (0); memory = previous input of path 0 / 1.
//   cell i + 2   : coefficient a_i; memory = previous output of that section.
// A section's previous input is the previous output of the section before it
// in the same path (or the path's previous input), which is the memory of the
// cell two places before its own; so one memory per section plus one per path
// is all the state there is. The coefficients and the memories are kept in two
// arrays of their own, in cell order (with one more, always 0, for an odd N),
// so that the two of a pair (below) are one load and one store.
//
// The two paths are computed side by side as the two lanes of a simd::F32x2
// (lane 0 = path 0, lane 1 = path 1), pair j holding the cells 2j and 2j + 1.
// When N is odd, path 0 has one section more than path 1; that last section
// runs in lane 0 only, and lane 1 passes path 1's output through unchanged.
// Every lane performs exactly the scalar operations of the formula above, in
// the same order, so the results are bit-identical to a scalar implementation
// of the same recurrences (with -ffp-contract=off and without -ffast-math).
// The memories are read once before the sample loop and written back once
// after it; inside the loop they live in registers.
//
// Two channels' stages of the same kind can also run together in one
// simd::F32x4 (QuadRunningState): lanes {left, right} of one path, then
// {left, right} of the other. Up stages put path 0 in the low half, down
// stages in the high half, which makes the rearrangements between the stages
// single instructions. The lanes still perform exactly the scalar operations,
// and each channel's memories stay in its own object. All of these forms are
// one template, AllpassLanes, over the vector type and the lanes path 0 runs in.

#include "Simd.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

// The per-sample steps of the stage loops: they are only fast when they are
// inlined into the loop that runs them, so that the memories stay in registers.
// Sanitizer builds, where speed does not matter, leave inlining to the compiler:
// forced, the instrumented loops take minutes to compile.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    #define ONDREL_HALFBAND_SANITIZED 1
#elif defined(__has_feature)
    #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
        #define ONDREL_HALFBAND_SANITIZED 1
    #endif
#endif

#if defined(ONDREL_HALFBAND_SANITIZED)
    #define ONDREL_HALFBAND_STEP inline
    #define ONDREL_HALFBAND_LAMBDA_STEP
#elif defined(__GNUC__) || defined(__clang__)
    #define ONDREL_HALFBAND_STEP [[gnu::always_inline]] inline
    #define ONDREL_HALFBAND_LAMBDA_STEP __attribute__ ((always_inline)) // after a lambda's parameters
#elif defined(_MSC_VER)
    #define ONDREL_HALFBAND_STEP __forceinline
    #define ONDREL_HALFBAND_LAMBDA_STEP
#else
    #define ONDREL_HALFBAND_STEP inline
    #define ONDREL_HALFBAND_LAMBDA_STEP
#endif

namespace ondrel::dsp
{

namespace halfband_detail
{

/** Calls fn (std::integral_constant<int, I>) for I = 0 .. Count - 1, unrolled. */
template <int Count, typename Fn>
ONDREL_HALFBAND_STEP void unrolled (Fn&& fn)
{
    [&]<int... I> (std::integer_sequence<int, I...>) ONDREL_HALFBAND_LAMBDA_STEP
    {
        (fn (std::integral_constant<int, I> {}), ...);
    } (std::make_integer_sequence<int, Count> {});
}

/** Which half of a stereo F32x4 holds path 0 ({left, right}); the other half holds path 1. */
enum class QuadLayout
{
    path0Low,
    path0High
};

} // namespace halfband_detail

namespace halfband_detail
{

// The allpass product a (x - y1), and why it is not always one multiplication.
//
// With flush-to-zero on, x86 and Arm disagree on a product whose exact value lies just below
// the smallest normal float, in [FLT_MIN (1 - 2^-25), FLT_MIN): x86 detects tininess after
// rounding and gives FLT_MIN, Arm detects it before and gives 0. The stages take x86's answer
// everywhere: where the processor detects tininess before rounding and flush-to-zero is on,
// the product is formed as ((a / s) (x - y1)) s with s = 2^-8, which is exactly what x86's one
// multiplication gives: where a (x - y1) rounds to a normal number, both steps are exact
// scalings of that rounded product; where it rounds below FLT_MIN, s times a float comes out
// at most FLT_MIN (1 - 2^-24), tiny by either rule, and is flushed; and (a / s) (x - y1) itself
// is never tiny (with flush-to-zero on, x - y1 is 0 or at least FLT_MIN, and a / s at least
// 0.03 x 2^8). Elsewhere (x86; flush-to-zero off, where both follow IEEE 754 to the bit) s = 1
// and the product is the one multiplication. Sums and differences that come out tiny are
// exact, so they never land in that range, nor does the downsampler's halving of a sum. So
// every path gives the same bits on x86-64 and on arm64, with flush-to-zero on and off, for
// every signal whose stage values stay below 2^118 in magnitude (beyond that (a / s) (x - y1)
// could overflow where a (x - y1) does not; the chain's input stage passes nothing above 2^100).
#if (defined(__aarch64__) || defined(_M_ARM64)) && (defined(__GNUC__) || defined(__clang__))
inline constexpr bool tininessBeforeRounding = true;

/** s for the current floating-point mode: 2^-8 when FPCR.FZ (bit 24) is set, else 1. */
inline float allpassProductScale() noexcept
{
    unsigned long long fpcr = 0;
    __asm__ volatile ("mrs %0, fpcr" : "=r"(fpcr));
    return ((fpcr >> 24) & 1u) != 0 ? 0x1p-8f : 1.0f;
}
#else
inline constexpr bool tininessBeforeRounding = false;

inline float allpassProductScale() noexcept { return 1.0f; }
#endif

/** What a running state holds in place of s where it is always 1. */
struct NoScale
{
};

} // namespace halfband_detail

/** Pairs of allpass sections, one from each path, in the lanes of a vector V: c[j] holds the
    coefficients a_(2j) and a_(2j+1), m[j] the memories of cells 2j and 2j + 1, in the lanes of
    path 0 (the set bits of Path0Lanes) and of path 1 (the others), each coefficient divided by
    s (halfband_detail::allpassProductScale, in every lane of s). run takes one low-rate
    sample through both paths. When N is odd the last pair has only its path-0 section; the
    path-1 lanes pass their input through there (their coefficient and memory lanes are 0). */
template <int N, class V, int Path0Lanes>
struct AllpassLanes
{
    static constexpr int numPairs = (N + 1) / 2;
    static constexpr bool lastPairIsSingle = (N % 2) != 0;

    // Plain arrays: the wide files touch them without calling any function of a baseline type.
    V c[static_cast<std::size_t> (numPairs)];
    V m[static_cast<std::size_t> (numPairs + 1)];
    // s in every lane, where tininessBeforeRounding (elsewhere nothing at all).
    [[no_unique_address]] std::conditional_t<halfband_detail::tininessBeforeRounding, V, halfband_detail::NoScale> s;

    ONDREL_HALFBAND_STEP V run (V v) noexcept
    {
        halfband_detail::unrolled<numPairs> ([&] (auto pair) ONDREL_HALFBAND_LAMBDA_STEP
        {
            constexpr int j = decltype (pair)::value;

            // y = x1 + a (x - y1): x1 is the memory two cells back, y1 our own; c[j] holds a / s.
            V product = c[j] * (v - m[j + 1]);
            if constexpr (halfband_detail::tininessBeforeRounding)
                product = product * s;
            const V y = m[j] + product;
            m[j] = v;

            if constexpr (j == numPairs - 1)
                m[j + 1] = y;

            if constexpr (j == numPairs - 1 && lastPairIsSingle)
                v = simd::blend<Path0Lanes> (v, y); // path 1 has no section here
            else
                v = y;
        });

        return v;
    }

    /** +0 in every lane while every memory is a finite number, a NaN in each lane where one is
        not: the sum of m - m over the memories (m - m is +0 for a finite m and a NaN for a NaN
        or an infinity, and a NaN stays one whatever is added). What a block leaves in the
        memories can thus be checked before they are written back, in a few vector steps. The
        path-1 lanes of the last memory of an odd N belong to no cell and are left out. */
    ONDREL_HALFBAND_STEP V nonFiniteMarks() const noexcept
    {
        V marks = m[0] - m[0];
        for (int j = 1; j < numPairs; ++j)
            marks = marks + (m[j] - m[j]);
        const V last = m[numPairs] - m[numPairs];
        if constexpr (lastPairIsSingle)
            return marks + simd::blend<Path0Lanes> (V::broadcast (0.0f), last);
        else
            return marks + last;
    }
};

/** Storage and allpass recurrences shared by both directions. N >= 1. */
template <int N>
class HalfBandCells
{
public:
    static_assert (N >= 1, "a half-band stage needs at least one allpass section");

    static constexpr int numCoefficients = N;

    struct Cell
    {
        float coefficient;
        float memory;
    };
    static_assert (sizeof (Cell) == 2 * sizeof (float));

    static constexpr int numCells = N + 2;

    /** Loads a_0 .. a_(N-1) into cells 2 .. N + 1; memories are left as they are.
        Each a_i must satisfy |a_i| < 1. */
    void setCoefficients (const std::array<float, static_cast<std::size_t> (N)>& coefficients) noexcept
    {
        coefficients_.fill (0.0f);
        for (std::size_t i = 0; i < static_cast<std::size_t> (N); ++i)
            coefficients_[i + 2] = coefficients[i];
    }

    /** Zeroes all N + 2 memories; the coefficients stay. */
    void clearMemories() noexcept { memories_.fill (0.0f); }

    /** True when every memory is a finite number. A NaN or an infinity that reached the
        recursion stays in it for ever; the owner checks this after a block and clears. */
    bool memoriesAreFinite() const noexcept
    {
        // A float is a NaN or an infinity exactly when its exponent bits are all ones. Integer
        // steps with no chain of floating-point additions: the check runs after every block,
        // however short.
        constexpr std::uint32_t exponentBits = 0x7f800000u;
        std::uint32_t largestExponent = 0;
        for (std::size_t i = 0; i < static_cast<std::size_t> (numCells); ++i)
        {
            std::uint32_t bits;
            std::memcpy (&bits, &memories_[i], sizeof bits);
            largestExponent = std::max (largestExponent, bits & exponentBits);
        }
        return largestExponent != exponentBits;
    }

    /** The cells as they are, for inspection (a copy). */
    std::array<Cell, static_cast<std::size_t> (numCells)> getCells() const noexcept
    {
        std::array<Cell, static_cast<std::size_t> (numCells)> cells {};
        for (std::size_t i = 0; i < cells.size(); ++i)
            cells[i] = { coefficients_[i], memories_[i] };
        return cells;
    }

    // What follows is for the routines that run several stages in one loop (Oversampling.h);
    // each stage's process() below is the plain way to use a stage.

    using F32x2 = simd::F32x2;
    using F32x4 = simd::F32x4;

    /** The stage's coefficients and memories as local values, so that they
        stay in registers for the length of a loop: taken by beginRun, advanced
        one low-rate sample at a time by run (v = {path 0 input, path 1 input},
        giving {path 0 output, path 1 output}), written back by endRun.
        c[j] = {a_(2j), a_(2j+1)}, m[j] = memories of cells 2j and 2j + 1
        (for an odd N the missing lane 1 of the last pair is 0). */
    using RunningState = AllpassLanes<N, F32x2, 0x1>;

    // Pairs of sections, one from each path (AllpassLanes).
    static constexpr int numPairs = RunningState::numPairs;

    ONDREL_HALFBAND_STEP RunningState beginRun() const noexcept
    {
        RunningState state {};
        [[maybe_unused]] const float scale = halfband_detail::allpassProductScale();
        if constexpr (halfband_detail::tininessBeforeRounding)
            state.s = F32x2::broadcast (scale);
        halfband_detail::unrolled<numPairs + 1> ([&] (auto j)
        {
            constexpr int index = decltype (j)::value;
            state.m[index] = memoryPair<index>();
            if constexpr (index < numPairs)
                state.c[index] = coefficientPair<index> (scale);
        });
        return state;
    }

    ONDREL_HALFBAND_STEP void endRun (const RunningState& state) noexcept
    {
        halfband_detail::unrolled<numPairs + 1> ([&] (auto j)
        {
            constexpr int index = decltype (j)::value;
            storeMemoryPair<index> (state.m[index]);
        });
    }

    using QuadLayout = halfband_detail::QuadLayout;

    /** Two channels' copies of the stage as one value for a loop, the counterpart of
        RunningState: c[j] holds a_(2j) and a_(2j+1), m[j] the memories of cells 2j and 2j + 1,
        each for left and right, placed as the layout says (a missing cell of an odd N is 0);
        run takes v and gives its result laid out as the lanes of the state. */
    template <QuadLayout layout>
    using QuadRunningState = AllpassLanes<N, F32x4, layout == QuadLayout::path0Low ? 0x3 : 0xC>;

    template <QuadLayout layout>
    ONDREL_HALFBAND_STEP static QuadRunningState<layout> beginQuadRun (const HalfBandCells& left, const HalfBandCells& right) noexcept
    {
        QuadRunningState<layout> state {};
        [[maybe_unused]] const float scale = halfband_detail::allpassProductScale();
        if constexpr (halfband_detail::tininessBeforeRounding)
            state.s = F32x4::broadcast (scale);
        halfband_detail::unrolled<numPairs + 1> ([&] (auto j)
        {
            constexpr int index = decltype (j)::value;
            state.m[index] = quadOf<layout> (left.template memoryPair<index>(), right.template memoryPair<index>());
            if constexpr (index < numPairs)
                state.c[index] = quadOf<layout> (left.template coefficientPair<index> (scale), right.template coefficientPair<index> (scale));
        });
        return state;
    }

    template <int Path0Lanes>
    ONDREL_HALFBAND_STEP static void endQuadRun (HalfBandCells& left, HalfBandCells& right, const AllpassLanes<N, F32x4, Path0Lanes>& state) noexcept
    {
        using namespace simd;
        halfband_detail::unrolled<numPairs + 1> ([&] (auto j)
        {
            constexpr int index = decltype (j)::value;
            const F32x4 m = state.m[index];
            if constexpr (Path0Lanes == 0x3) // QuadLayout::path0Low: {left, right} of path 0, then of path 1
            {
                left.template storeMemoryPair<index> (asPair (pick<0, 2, 0, 2> (m, m)));
                right.template storeMemoryPair<index> (asPair (pick<1, 3, 1, 3> (m, m)));
            }
            else // path0High
            {
                left.template storeMemoryPair<index> (asPair (pick<2, 0, 2, 0> (m, m)));
                right.template storeMemoryPair<index> (asPair (pick<3, 1, 3, 1> (m, m)));
            }
        });
    }

protected:
    /** A channel's pair {path 0, path 1} as the lanes of a quad: {left, right} of path 0 and
        of path 1, placed as the layout says. */
    template <QuadLayout layout>
    ONDREL_HALFBAND_STEP static F32x4 quadOf (F32x2 left, F32x2 right) noexcept
    {
        using namespace simd;
        if constexpr (layout == QuadLayout::path0Low)
            return interleaveLow (asQuad (left), asQuad (right));
        else
            return interleaveLow (asQuad (swapLanes (left)), asQuad (swapLanes (right)));
    }

    /** The memories of cells 2 Index and 2 Index + 1 (the second 0 past the last cell). */
    template <int Index>
    ONDREL_HALFBAND_STEP F32x2 memoryPair() const noexcept
    {
        return F32x2::load (memories_.data() + 2 * Index);
    }

    /** Writes a pair back; past the last cell (an odd N) nothing is written, so that the extra
        memory stays 0. */
    template <int Index>
    ONDREL_HALFBAND_STEP void storeMemoryPair (F32x2 pair) noexcept
    {
        if constexpr (2 * Index + 1 < numCells)
            simd::store (memories_.data() + 2 * Index, pair);
        else
            memories_[2 * Index] = simd::lane0 (pair);
    }

    /** a_(2 Index) and a_(2 Index + 1) (cells 2 Index + 2 and 2 Index + 3; 0 past the last), each
        divided by s where that is not always 1. */
    template <int Index>
    ONDREL_HALFBAND_STEP F32x2 coefficientPair ([[maybe_unused]] float scale) const noexcept
    {
        const F32x2 pair = F32x2::load (coefficients_.data() + 2 * Index + 2);
        if constexpr (halfband_detail::tininessBeforeRounding)
            return simd::makePair (simd::lane0 (pair) / scale, simd::lane1 (pair) / scale);
        else
            return pair;
    }

    // Cell i's coefficient and memory at index i; one more of each, 0, for an odd N, so that
    // every pair of cells can be loaded as one.
    static constexpr std::size_t storedCells = static_cast<std::size_t> (2 * ((N + 1) / 2) + 2);
    std::array<float, storedCells> coefficients_ {};
    std::array<float, storedCells> memories_ {};
};

/** Factor-of-2 interpolator: count inputs give 2 x count outputs.
    out[2i] = path 0 output, out[2i + 1] = path 1 output, both paths fed with in[i]. */
template <int N>
class HalfBandUpsampler : public HalfBandCells<N>
{
public:
    /** Preconditions: in holds count samples, out has room for 2 x count; the
        two arrays do not overlap. count <= 0 does nothing at all. */
    void process (float* out, const float* in, int count) noexcept
    {
        using namespace simd;

        if (count <= 0)
            return;

        auto state = this->beginRun();
        for (int i = 0; i < count; ++i)
            store (out + 2 * i, state.run (F32x2::broadcast (in[i])));
        this->endRun (state);
    }
};

/** Factor-of-2 decimator: 2 x count inputs give count outputs.
    Path 0 takes in[2i + 1], path 1 takes in[2i]; out[i] = 0.5 x (path 0 + path 1). */
template <int N>
class HalfBandDownsampler : public HalfBandCells<N>
{
public:
    /** Preconditions: in holds 2 x count samples, out has room for count.
        out may be the same array as in (each output is written after the two
        inputs it comes from have been read); any other overlap is not allowed.
        count <= 0 does nothing at all. */
    void process (float* out, const float* in, int count) noexcept
    {
        using namespace simd;

        if (count <= 0)
            return;

        auto state = this->beginRun();
        for (int i = 0; i < count; ++i)
            out[i] = halfSumOfLanes (state.run (swapLanes (F32x2::load (in + 2 * i))));
        this->endRun (state);
    }
};

} // namespace ondrel::dsp
