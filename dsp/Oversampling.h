#pragma once

// 8x oversampler for one channel: three cascaded half-band stages up, three
// down (see HalfBand.h for the stages themselves).
//
//   upsample:   input --up1--> buffer8x[0, 2n) --up2--> buffer4x[0, 4n) --up3--> buffer8x[0, 8n)
//   downsample: buffer8x[0, 8n) --down1--> buffer4x[0, 4n) --down2--> buffer8x[0, 2n) --down3--> output
//
// Each stage reads a region of a buffer before the next stage overwrites it.
// The stages of the same rate share one coefficient set, elliptic half-bands
// with about 115 dB of stopband attenuation. Band edges as fractions of the
// stage's high rate:
//
//   N = 8 (host rate <-> 2x): passband to 0.2186, stopband from 0.2814
//   N = 4 (2x <-> 4x)       : passband to 0.1271, stopband from 0.3729
//   N = 3 (4x <-> 8x)       : passband to 0.0847, stopband from 0.4153
//
// Referred to the host rate fs the chain is flat to 0.437 fs, and whatever the
// 8x signal holds above 0.563 fs is suppressed by about 115 dB wherever the
// decimation would fold it below 0.437 fs. The chain delays low frequencies
// by about 4.95 host samples (4.948 at 0.005 fs).
//
// Besides upsample / downsample, one block can also go up, through a function
// at the 8x rate and back down in one call (process, and processStereo for two
// channels at once). Those routines run all six stages in one loop, keep the
// memories in registers for the whole block and work in chunks of
// chunkLength host samples (shorter ones in a short block, about a quarter
// of it, down to four samples): while one chunk goes up, the previous one (already
// through the 8x function) comes down in the same loop, so that the recursions
// of the up and the down stages overlap instead of waiting for each other
// (the scheduler is OversamplingPipeline.h, the one- and two-channel paths
// OversamplingPaths.h; both are the library's own, compiled in
// Oversampling.cpp and OversamplingAvx.cpp).
// The first chunk's up stages and the last chunk's down stages run alone, so
// every output of a block still comes from that block: no latency is added.
// Every stage performs the same operations on the same values in the same
// order as upsample / downsample and the plain stages, so the results are the
// same bits.
//
// All arithmetic is single precision. The results are the same bits on x86-64
// and arm64 for signals whose values in the stages stay below 2^118 in
// magnitude (HalfBand.h); the chain keeps its input within inputLimit
// (ChainStages.h, 2^100), far below that. Run it with flush-to-zero and
// denormals-are-zero on: without them, the memories of a channel that falls
// silent end up cycling among denormal values for good instead of reaching
// zero. Rounding also keeps a constant input from settling exactly: the
// sections with coefficients near 1 stay in a limit cycle of a few ulps, so
// the output alternates around the constant by about 1e-6 of it (-120 dB) at
// half the host rate.

#include "HalfBand.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <vector>

namespace ondrel::dsp
{

namespace oversampling_detail
{

/** What the loops of process and processStereo hand the 8x data to: the caller's function
    behind a plain function pointer, so that the loops are compiled once, in the library,
    whatever that function is. */
struct At8xFunction
{
    void* context;
    void (*apply) (void* context, float* data, int count);
};

template <typename At8x>
At8xFunction functionOf (At8x& at8x) noexcept
{
    using F = std::remove_reference_t<At8x>;
    return { const_cast<void*> (static_cast<const void*> (std::addressof (at8x))),
             [] (void* context, float* data, int count) { (*static_cast<F*> (context)) (data, count); } };
}

// Defined in Oversampling.cpp (see Oversampling::allowWidePath and vectorPathName).
void allowWidePath (bool allowed) noexcept;
const char* vectorPathName() noexcept;

struct OneChannel;  // OversamplingPaths.h
struct TwoChannels; // OversamplingPaths.h

} // namespace oversampling_detail

template <typename T>
class Oversampling
{
public:
    static_assert (std::is_same_v<T, float>, "the half-band stages work in single precision only");

    static constexpr int factor = 8;

    /** Coefficients of the host-rate <-> 2x stages (up1, down3). */
    static constexpr std::array<float, 8> coefficients2x {
        0.031273331f, 0.118223749f, 0.243549079f, 0.387023240f,
        0.532451689f, 0.671170294f, 0.802352786f, 0.932048380f
    };

    /** Coefficients of the 2x <-> 4x stages (up2, down2). */
    static constexpr std::array<float, 4> coefficients4x { 0.042942077f, 0.172331989f, 0.395703107f, 0.747276843f };

    /** Coefficients of the 4x <-> 8x stages (up3, down1). */
    static constexpr std::array<float, 3> coefficients8x { 0.059424896f, 0.254029036f, 0.656973124f };

    /** Loads the coefficients into all six stages and zeroes their memories.
        The buffers stay empty until reset: until then upsample and downsample
        process nothing (see "Long blocks" below). */
    Oversampling()
    {
        up1.setCoefficients (coefficients2x);
        up2.setCoefficients (coefficients4x);
        up3.setCoefficients (coefficients8x);
        down1.setCoefficients (coefficients8x);
        down2.setCoefficients (coefficients4x);
        down3.setCoefficients (coefficients2x);
        clearMemories();
    }

    /** Sizes the buffers for blocks of up to maximumBlockSize host samples
        (buffer4x: 4 x, buffer8x: 8 x that many floats; growing appends zeros,
        shrinking drops the tail) and zeroes the 21 up-side and 21 down-side
        memories. A negative size counts as 0. This is the only member that
        allocates, so it belongs outside the audio thread. */
    void reset (int maximumBlockSize)
    {
        const auto size = static_cast<std::size_t> (std::max (maximumBlockSize, 0));
        buffer4x.resize (4 * size);
        buffer8x.resize (8 * size);
        clearMemories();
    }

    /** The largest block upsample and downsample will process, as set by reset. */
    int maximumBlockSize() const noexcept { return static_cast<int> (buffer4x.size() / 4); }


    /** Reads n host-rate samples from input and leaves 8n samples at the start
        of buffer8x (oversampledData()), which the caller may change in place
        before calling downsample with the same n. input must not point into
        this object's buffers. n <= 0 touches neither the memories nor any data.

        Long blocks: n greater than maximumBlockSize() is cut to
        maximumBlockSize(); only that many inputs are converted, and the buffers
        are never written past their end. Callers split long blocks themselves. */
    void upsample (const T* input, int n) noexcept
    {
        const int count = std::min (n, maximumBlockSize());
        if (count <= 0)
            return;

        up1.process (buffer8x.data(), input, count);
        up2.process (buffer4x.data(), buffer8x.data(), 2 * count);
        up3.process (buffer8x.data(), buffer4x.data(), 4 * count);
    }

    /** Reads the 8n samples at the start of buffer8x and writes n host-rate
        samples to output, which may be the array upsample read from.
        n <= 0 touches neither the memories nor any data.

        Long blocks: with n greater than maximumBlockSize(), the first
        maximumBlockSize() outputs are computed as above and output[that, n) is
        filled with zeros, so no unfiltered signal passes. */
    void downsample (T* output, int n) noexcept
    {
        const int count = std::min (n, maximumBlockSize());
        if (n <= 0)
            return;

        if (count > 0)
        {
            down1.process (buffer4x.data(), buffer8x.data(), 4 * count);
            down2.process (buffer8x.data(), buffer4x.data(), 2 * count);
            down3.process (output, buffer8x.data(), count);
        }

        std::fill (output + count, output + n, T (0));
    }

    /** The instruction set processStereo runs with on this machine: "AVX", or the baseline
        backend's name ("SSE2", "NEON" or "scalar"). */
    static const char* vectorPathName() noexcept { return oversampling_detail::vectorPathName(); }

    /** Number of host samples the routines below take up at a time; at8x sees the 8x data
        of one such chunk (or less, at the end of a block) per call. */
    static constexpr int chunkLength = 32;

    /** The same as upsample (input, n), then at8x (oversampledData(), 8 n), then
        downsample (output, n), for an at8x that treats every sample on its own: the 8x data
        goes to at8x (float* data, int count) in consecutive pieces of at most
        8 x chunkLength samples, in order, each to be changed in place. output may be input
        (the plain overload below) or must not overlap it; input must not point into this
        object's buffers. n <= 0 touches nothing, and an n above maximumBlockSize() is
        handled as by upsample and downsample. buffer8x is working space here: afterwards it
        does not hold the block's 8x data.

        Returns memoriesAreFinite() as it is afterwards, found from the memories while they
        are still in registers (false: a NaN or an infinity has reached the recursions, which
        keep it for ever; the owner clears them). */
    template <typename At8x>
    bool process (const T* input, T* output, int n, At8x&& at8x) noexcept
    {
        if (n <= 0)
            return memoriesAreFinite();
        const int count = std::min (n, maximumBlockSize());
        const bool finite = count > 0 ? processOne (input, output, count, oversampling_detail::functionOf (at8x)) : memoriesAreFinite();
        std::fill (output + count, output + n, T (0));
        return finite;
    }

    /** process in place on io. */
    template <typename At8x>
    bool process (T* io, int n, At8x&& at8x) noexcept
    {
        return process (io, io, n, at8x);
    }

    /** process for two channels at once, each with its own oversampler (left and right
        must be different objects): the stages of both run side by side in the lanes of one
        vector. Gives exactly what left.process (inLeft, outLeft, n, at8x) and
        right.process (inRight, outRight, n, at8x) give; at8x sees left's piece of each
        chunk, then right's. Returns left.memoriesAreFinite() && right.memoriesAreFinite() as
        they are afterwards (see process). */
    template <typename At8x>
    static bool processStereo (Oversampling& left, Oversampling& right, const T* inLeft, const T* inRight, T* outLeft, T* outRight,
                               int n, At8x&& at8x) noexcept
    {
        if (n <= 0)
            return left.memoriesAreFinite() && right.memoriesAreFinite();
        const int count = std::min ({ n, left.maximumBlockSize(), right.maximumBlockSize() });
        const bool finite = count > 0 ? processTwo (left, right, inLeft, inRight, outLeft, outRight, count, oversampling_detail::functionOf (at8x))
                                      : left.memoriesAreFinite() && right.memoriesAreFinite();
        std::fill (outLeft + count, outLeft + n, T (0));
        std::fill (outRight + count, outRight + n, T (0));
        return finite;
    }

    /** processStereo in place on l and r. */
    template <typename At8x>
    static bool processStereo (Oversampling& left, Oversampling& right, T* l, T* r, int n, At8x&& at8x) noexcept
    {
        return processStereo (left, right, l, r, l, r, n, at8x);
    }

    /** The 8x block: upsample leaves 8n samples here, downsample reads them. */
    T* oversampledData() noexcept { return buffer8x.data(); }
    const T* oversampledData() const noexcept { return buffer8x.data(); }

    /** The stages, read-only (their memories can be inspected). */
    const HalfBandUpsampler<8>& upStage1() const noexcept { return up1; }
    const HalfBandUpsampler<4>& upStage2() const noexcept { return up2; }
    const HalfBandUpsampler<3>& upStage3() const noexcept { return up3; }
    const HalfBandDownsampler<3>& downStage1() const noexcept { return down1; }
    const HalfBandDownsampler<4>& downStage2() const noexcept { return down2; }
    const HalfBandDownsampler<8>& downStage3() const noexcept { return down3; }

    /** True when all 42 filter memories are finite numbers. */
    bool memoriesAreFinite() const noexcept
    {
        return up1.memoriesAreFinite() && up2.memoriesAreFinite() && up3.memoriesAreFinite()
            && down1.memoriesAreFinite() && down2.memoriesAreFinite() && down3.memoriesAreFinite();
    }

    /** Zeroes the 21 up-side and 21 down-side memories; the coefficients and buffers stay. */
    void clearMemories() noexcept
    {
        up1.clearMemories();
        up2.clearMemories();
        up3.clearMemories();
        down1.clearMemories();
        down2.clearMemories();
        down3.clearMemories();
    }

    /** Where process and processStereo keep the 8x data of chunk c, and of host sample h,
        in buffer8x while they run: two chunk slots alternate, so the working set stays small. */
    ONDREL_SIMD_INLINE static constexpr int slot (int chunk) noexcept { return (chunk & 1) * 8 * chunkLength; }
    ONDREL_SIMD_INLINE static constexpr int offset8x (int h) noexcept { return slot (h / chunkLength) + 8 * (h % chunkLength); }

    /** Whether processStereo may use its wide (AVX) loop on a machine that has AVX; on by
        default. Either way the results are the same bits; this is for tests and measurements. */
    static void allowWidePath (bool allowed) noexcept { oversampling_detail::allowWidePath (allowed); }

private:
    friend struct oversampling_detail::OneChannel;
    friend struct oversampling_detail::TwoChannels;
    using At8xFunction = oversampling_detail::At8xFunction;

    /** The loops of process and processStereo for count samples, 0 < count <= the prepared
        size (defined in Oversampling.cpp); they return whether the memories are all finite. */
    bool processOne (const T* input, T* output, int count, At8xFunction at8x) noexcept;
    static bool processTwo (Oversampling& left, Oversampling& right, const T* inLeft, const T* inRight, T* outLeft, T* outRight,
                            int count, At8xFunction at8x) noexcept;

    std::vector<T> buffer4x;
    std::vector<T> buffer8x;
    HalfBandUpsampler<8> up1;
    HalfBandUpsampler<4> up2;
    HalfBandUpsampler<3> up3;
    HalfBandDownsampler<3> down1;
    HalfBandDownsampler<4> down2;
    HalfBandDownsampler<8> down3;
};

// Defined in Oversampling.cpp.
template <>
bool Oversampling<float>::processOne (const float* input, float* output, int count, At8xFunction at8x) noexcept;
template <>
bool Oversampling<float>::processTwo (Oversampling& left, Oversampling& right, const float* inLeft, const float* inRight, float* outLeft,
                                      float* outRight, int count, At8xFunction at8x) noexcept;

} // namespace ondrel::dsp
