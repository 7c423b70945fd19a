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
// chunkLength host samples: while one chunk goes up, the previous one (already
// through the 8x function) comes down in the same loop, so that the recursions
// of the up and the down stages overlap instead of waiting for each other.
// The first chunk's up stages and the last chunk's down stages run alone, so
// every output of a block still comes from that block: no latency is added.
// Every stage performs the same operations on the same values in the same
// order as upsample / downsample and the plain stages, so the results are the
// same bits.
//
// All arithmetic is single precision. Run it with flush-to-zero and
// denormals-are-zero on: without them, the memories of a channel that falls
// silent end up cycling among denormal values for good instead of reaching
// zero. Rounding also keeps a constant input from settling exactly: the
// sections with coefficients near 1 stay in a limit cycle of a few ulps, so
// the output alternates around the constant by about 1e-6 of it (-120 dB) at
// half the host rate.

#include "HalfBand.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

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

    /** The instruction set processStereo runs with on this machine ("AVX" or "SSE2"). */
    static const char* vectorPathName() noexcept { return widePathActive() ? "AVX" : "SSE2"; }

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
        does not hold the block's 8x data. */
    template <typename At8x>
    void process (const T* input, T* output, int n, At8x&& at8x) noexcept
    {
        if (n <= 0)
            return;
        const int count = std::min (n, maximumBlockSize());
        if (count > 0)
            processOne (input, output, count, functionOf (at8x));
        std::fill (output + count, output + n, T (0));
    }

    /** process in place on io. */
    template <typename At8x>
    void process (T* io, int n, At8x&& at8x) noexcept
    {
        process (io, io, n, at8x);
    }

    /** process for two channels at once, each with its own oversampler (left and right
        must be different objects): the stages of both run side by side in the lanes of one
        vector. Gives exactly what left.process (inLeft, outLeft, n, at8x) and
        right.process (inRight, outRight, n, at8x) give; at8x sees left's piece of each
        chunk, then right's. */
    template <typename At8x>
    static void processStereo (Oversampling& left, Oversampling& right, const T* inLeft, const T* inRight, T* outLeft, T* outRight,
                               int n, At8x&& at8x) noexcept
    {
        if (n <= 0)
            return;
        const int count = std::min ({ n, left.maximumBlockSize(), right.maximumBlockSize() });
        if (count > 0)
            processTwo (left, right, inLeft, inRight, outLeft, outRight, count, functionOf (at8x));
        std::fill (outLeft + count, outLeft + n, T (0));
        std::fill (outRight + count, outRight + n, T (0));
    }

    /** processStereo in place on l and r. */
    template <typename At8x>
    static void processStereo (Oversampling& left, Oversampling& right, T* l, T* r, int n, At8x&& at8x) noexcept
    {
        processStereo (left, right, l, r, l, r, n, at8x);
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
    static constexpr int slot (int chunk) noexcept { return (chunk & 1) * 8 * chunkLength; }
    static constexpr int offset8x (int h) noexcept { return slot (h / chunkLength) + 8 * (h % chunkLength); }

    /** Whether processStereo may use its wide (AVX) loop on a machine that has AVX; on by
        default. Either way the results are the same bits; this is for tests and measurements. */
    static void allowWidePath (bool allowed) noexcept { widePathAllowed().store (allowed, std::memory_order_relaxed); }

private:
    /** What the loops hand the 8x data to: at8x behind a plain function, so that the loops
        are compiled once, in Oversampling.cpp, whatever at8x is. */
    struct At8xFunction
    {
        void* context;
        void (*apply) (void* context, float* data, int count);
    };

    template <typename At8x>
    static At8xFunction functionOf (At8x& at8x) noexcept
    {
        using F = std::remove_reference_t<At8x>;
        return { const_cast<void*> (static_cast<const void*> (std::addressof (at8x))),
                 [] (void* context, float* data, int count) { (*static_cast<F*> (context)) (data, count); } };
    }

    /** The loops of process and processStereo for count samples, 0 < count <= the prepared
        size (defined in Oversampling.cpp). */
    void processOne (const T* input, T* output, int count, At8xFunction at8x) noexcept;
    static void processTwo (Oversampling& left, Oversampling& right, const T* inLeft, const T* inRight, T* outLeft, T* outRight,
                            int count, At8xFunction at8x) noexcept;

    static std::atomic<bool>& widePathAllowed() noexcept
    {
        static std::atomic<bool> allowed { true };
        return allowed;
    }

    static bool widePathActive() noexcept { return machineHasWidePath() && widePathAllowed().load (std::memory_order_relaxed); }

    /** True when the processor and the operating system support AVX (defined in Oversampling.cpp). */
    static bool machineHasWidePath() noexcept;

    // The pipeline of process and processStereo.
    //
    // Skew. Iteration t of the up side runs up1 on host sample t, up2 on the output up1 gave
    // for sample t - 1 and up3 on what up2 gave for sample t - 2, so that within one
    // iteration the three stages do not wait for each other (their inputs come from the
    // iteration before). The down side does the same: down1 on sample t, down2 on t - 1,
    // down3 on t - 2. A block of count samples thus takes count + 2 iterations each way;
    // in the first two and the last two some stages have nothing to do.
    //
    // Chunks. Sample h's 8x data lives at offset8x (h) of buffer8x (see slot). (A block of
    // count <= maximumBlockSize() samples fits: a second slot is only used when
    // count > chunkLength, and then it ends at or before 8 count.) Once the up side has
    // finished a chunk, at8x runs on it; then the down side works through that chunk in the
    // same loop as the up side works through the next one.

    template <typename Channels>
    static void runPipeline (Channels channels, int count, At8xFunction at8x) noexcept
    {
        constexpr int k = chunkLength;
        constexpr int depth = 2; // how many iterations the last stage lags the first
        const int numChunks = (count + k - 1) / k;

        typename Channels::State state = channels.begin();

        // An iteration t with depth <= t < count has work for every stage: those run as one
        // straight piece of code; the others, at the edges of the block, stage by stage.
        const auto isFull = [count] (int t) { return t >= depth && t < count; };
        // How many iterations from t on are full, at most limit.
        const auto fullRun = [count] (int t, int limit) { return t >= depth ? std::max (0, std::min (limit, count - t)) : 0; };

        const auto upOnly = [&] (int& t, int end) ONDREL_HALFBAND_LAMBDA_STEP
        {
            for (; t < end && ! isFull (t); ++t)
                channels.template up<true> (state, t, count);
            for (const int e = t + fullRun (t, end - t); t < e; ++t)
                channels.template up<false> (state, t, count);
            for (; t < end; ++t)
                channels.template up<true> (state, t, count);
        };
        const auto downOnly = [&] (int& t, int end) ONDREL_HALFBAND_LAMBDA_STEP
        {
            for (; t < end && ! isFull (t); ++t)
                channels.template down<true> (state, t, count);
            for (const int e = t + fullRun (t, end - t); t < e; ++t)
                channels.template down<false> (state, t, count);
            for (; t < end; ++t)
                channels.template down<true> (state, t, count);
        };

        // The iteration after which chunk c's 8x data is complete.
        const auto chunkDoneAfter = [&] (int c) { return std::min ((c + 1) * k, count) + depth; };

        int up = 0, down = 0;
        upOnly (up, chunkDoneAfter (0));
        channels.at8x (slot (0), 8 * std::min (k, count), at8x);

        for (int c = 1; c < numChunks; ++c)
        {
            // Chunk c goes up while chunk c - 1 comes down, in one loop.
            const int upEnd = chunkDoneAfter (c), downEnd = c * k;
            for (; up < upEnd && down < downEnd && ! (isFull (up) && isFull (down)); ++up, ++down)
            {
                channels.template up<true> (state, up, count);
                channels.template down<true> (state, down, count);
            }
            const int both = std::min (fullRun (up, upEnd - up), fullRun (down, downEnd - down));
            channels.upAndDown (state, up, down, both);
            up += both;
            down += both;
            for (; up < upEnd && down < downEnd; ++up, ++down)
            {
                channels.template up<true> (state, up, count);
                channels.template down<true> (state, down, count);
            }
            downOnly (down, downEnd);
            upOnly (up, upEnd);
            channels.at8x (slot (c), 8 * std::min (k, count - c * k), at8x);
        }

        downOnly (down, count + depth);

        channels.end (state);
    }

    // One channel. At the edges of a block the two-lane stages run (up, down); the full
    // iterations in between pack the up and the down stage of each rate into one four-lane
    // vector (upAndDown). Between iterations the state carries what up1 and up2 handed on
    // (y1, y2a, y2b) and what down1 and down2 handed on (d2a, d2b, d3), each arranged as the
    // next stage's input lanes.
    struct OneChannel
    {
        Oversampling& os;
        const T* in;
        T* out;

        using FloatPair = ondrel::lanes::FloatPair;
        using FloatQuad = ondrel::lanes::FloatQuad;

        struct State
        {
            typename HalfBandUpsampler<8>::RunningState up1;
            typename HalfBandUpsampler<4>::RunningState up2;
            typename HalfBandUpsampler<3>::RunningState up3;
            typename HalfBandDownsampler<3>::RunningState down1;
            typename HalfBandDownsampler<4>::RunningState down2;
            typename HalfBandDownsampler<8>::RunningState down3;
            FloatPair y1 {}, y2a {}, y2b {}, d2a {}, d2b {}, d3 {};
        };

        ONDREL_HALFBAND_STEP State begin() const noexcept
        {
            return { os.up1.beginRun(), os.up2.beginRun(), os.up3.beginRun(),
                     os.down1.beginRun(), os.down2.beginRun(), os.down3.beginRun() };
        }

        ONDREL_HALFBAND_STEP void end (const State& s) const noexcept
        {
            os.up1.endRun (s.up1);
            os.up2.endRun (s.up2);
            os.up3.endRun (s.up3);
            os.down1.endRun (s.down1);
            os.down2.endRun (s.down2);
            os.down3.endRun (s.down3);
        }

        /** Up iteration t: up3 on sample t - 2, up2 on t - 1, up1 on t (each only for a
            sample within [0, count) when checked). */
        template <bool checked>
        ONDREL_HALFBAND_STEP void up (State& s, int t, int count) const noexcept
        {
            using namespace ondrel::lanes;
            if (! checked || (t - 2 >= 0 && t - 2 < count))
            {
                const FloatPair a = s.up3.run (duplicateLane0 (s.y2a));
                const FloatPair b = s.up3.run (duplicateLane1 (s.y2a));
                const FloatPair c = s.up3.run (duplicateLane0 (s.y2b));
                const FloatPair d = s.up3.run (duplicateLane1 (s.y2b));
                float* x8 = os.buffer8x.data() + offset8x (t - 2);
                storeQuad (x8, lowHalves (asQuad (a), asQuad (b)));
                storeQuad (x8 + 4, lowHalves (asQuad (c), asQuad (d)));
            }
            if (! checked || (t - 1 >= 0 && t - 1 < count))
            {
                s.y2a = s.up2.run (duplicateLane0 (s.y1));
                s.y2b = s.up2.run (duplicateLane1 (s.y1));
            }
            if (! checked || t < count)
                s.y1 = s.up1.run (broadcastPair (in[t]));
        }

        /** Down iteration t: down3 on sample t - 2, down2 on t - 1, down1 on t. */
        template <bool checked>
        ONDREL_HALFBAND_STEP void down (State& s, int t, int count) const noexcept
        {
            using namespace ondrel::lanes;
            if (! checked || (t - 2 >= 0 && t - 2 < count))
                out[t - 2] = halfSumOfLanes (s.down3.run (s.d3));
            if (! checked || (t - 1 >= 0 && t - 1 < count))
            {
                const FloatPair a = halfSumOfLanesAsPair (s.down2.run (s.d2a));
                const FloatPair b = halfSumOfLanesAsPair (s.down2.run (s.d2b));
                s.d3 = lane0sOf (b, a); // path 0 takes the later sample
            }
            if (! checked || t < count)
            {
                const float* x8 = os.buffer8x.data() + offset8x (t);
                const FloatQuad first = loadQuad (x8), second = loadQuad (x8 + 4);
                const FloatPair a = halfSumOfLanesAsPair (s.down1.run (lanesOf<1, 0> (first)));
                const FloatPair b = halfSumOfLanesAsPair (s.down1.run (lanesOf<3, 2> (first)));
                const FloatPair c = halfSumOfLanesAsPair (s.down1.run (lanesOf<1, 0> (second)));
                const FloatPair d = halfSumOfLanesAsPair (s.down1.run (lanesOf<3, 2> (second)));
                s.d2a = lane0sOf (b, a);
                s.d2b = lane0sOf (d, c);
            }
        }

        // The full iterations run with the up and the down stage of each rate in one FloatQuad:
        // lanes {up path 0, down path 0, up path 1, down path 1}, which is a QuadRunningState
        // with the up stage as its "left" and the down stage as its "right" channel. Up inputs
        // go to lanes 0 and 2; down inputs, the later sample of a pair (path 0) and the earlier
        // (path 1), to lanes 1 and 3. What one iteration hands the next is kept with its two
        // values in lanes 0 and 2 of a FloatQuad. Each lane does exactly what up and down do
        // in the two-lane stages.
        using QuadLayout = ondrel::halfband_detail::QuadLayout;
        template <int N>
        using Packed = typename HalfBandCells<N>::template QuadRunningState<QuadLayout::path0Low>;

        template <int N, std::size_t... C, std::size_t... M>
        ONDREL_HALFBAND_STEP static Packed<N> pack (const typename HalfBandCells<N>::RunningState& up,
                                                    const typename HalfBandCells<N>::RunningState& down, std::index_sequence<C...>,
                                                    std::index_sequence<M...>) noexcept
        {
            using namespace ondrel::lanes;
            Packed<N> p;
            ((p.c[C] = interleaveLow (asQuad (up.c[C]), asQuad (down.c[C]))), ...);
            ((p.m[M] = interleaveLow (asQuad (up.m[M]), asQuad (down.m[M]))), ...);
            return p;
        }

        template <int N, std::size_t... M>
        ONDREL_HALFBAND_STEP static void unpack (const Packed<N>& p, typename HalfBandCells<N>::RunningState& up,
                                                 typename HalfBandCells<N>::RunningState& down, std::index_sequence<M...>) noexcept
        {
            using namespace ondrel::lanes;
            ((up.m[M] = asPair (pick<0, 2, 0, 2> (p.m[M], p.m[M]))), ...);
            ((down.m[M] = asPair (pick<1, 3, 1, 3> (p.m[M], p.m[M]))), ...);
        }

        template <int N>
        ONDREL_HALFBAND_STEP static Packed<N> pack (const typename HalfBandCells<N>::RunningState& up,
                                                    const typename HalfBandCells<N>::RunningState& down) noexcept
        {
            constexpr auto pairs = static_cast<std::size_t> ((N + 1) / 2);
            return pack<N> (up, down, std::make_index_sequence<pairs> {}, std::make_index_sequence<pairs + 1> {});
        }

        template <int N>
        ONDREL_HALFBAND_STEP static void unpack (const Packed<N>& p, typename HalfBandCells<N>::RunningState& up,
                                                 typename HalfBandCells<N>::RunningState& down) noexcept
        {
            unpack<N> (p, up, down, std::make_index_sequence<static_cast<std::size_t> ((N + 1) / 2) + 1> {});
        }

        /** {u[U], d[0], u[U], d[2]}: an up input (lane U of u) and a pair of down inputs. */
        template <int U>
        ONDREL_HALFBAND_STEP static FloatQuad packedInput (FloatQuad u, FloatQuad d) noexcept
        {
            using namespace ondrel::lanes;
            const FloatQuad t = pick<U, U, 0, 2> (u, d);
            return pick<0, 2, 1, 3> (t, t);
        }

        /** Lanes 0 and 2: the down stage's outputs of invocations a (earlier) and b (later),
            later first: 0.5 (path 0 + path 1), each. */
        ONDREL_HALFBAND_STEP static FloatQuad packedDownOutputs (FloatQuad a, FloatQuad b) noexcept
        {
            using namespace ondrel::lanes;
            return (pick<1, 1, 1, 1> (b, a) + pick<3, 3, 3, 3> (b, a)) * broadcastQuad (0.5f);
        }

        ONDREL_HALFBAND_STEP void upAndDown (State& s, int tu, int td, int iterations) const noexcept
        {
            using namespace ondrel::lanes;
            if (iterations <= 0)
                return;

            Packed<3> p3 = pack<3> (s.up3, s.down1);
            Packed<4> p4 = pack<4> (s.up2, s.down2);
            Packed<8> p8 = pack<8> (s.up1, s.down3);
            FloatQuad y1 = duplicateLanes (s.y1), y2a = duplicateLanes (s.y2a), y2b = duplicateLanes (s.y2b);
            FloatQuad d2a = duplicateLanes (s.d2a), d2b = duplicateLanes (s.d2b), d3 = duplicateLanes (s.d3);

            for (int i = 0; i < iterations; ++i, ++tu, ++td)
            {
                // 4x <-> 8x: up3 on sample tu - 2, down1 on sample td.
                float* up8 = os.buffer8x.data() + offset8x (tu - 2);
                const float* down8 = os.buffer8x.data() + offset8x (td);
                const FloatQuad first = loadQuad (down8), second = loadQuad (down8 + 4);
                // Each 8x pair {earlier, later} as the down inputs: later in lane 0, earlier in lane 2.
                const FloatQuad a = p3.run (packedInput<0> (y2a, pick<1, 1, 0, 0> (first, first)));
                const FloatQuad b = p3.run (packedInput<2> (y2a, pick<3, 3, 2, 2> (first, first)));
                const FloatQuad c = p3.run (packedInput<0> (y2b, pick<1, 1, 0, 0> (second, second)));
                const FloatQuad d = p3.run (packedInput<2> (y2b, pick<3, 3, 2, 2> (second, second)));
                storeQuad (up8, evenLanes (a, b));
                storeQuad (up8 + 4, evenLanes (c, d));

                // 2x <-> 4x: up2 on sample tu - 1, down2 on sample td - 1.
                const FloatQuad e = p4.run (packedInput<0> (y1, d2a));
                const FloatQuad f = p4.run (packedInput<2> (y1, d2b));
                y2a = e;
                y2b = f;
                d2a = packedDownOutputs (a, b);
                d2b = packedDownOutputs (c, d);

                // host rate <-> 2x: up1 on sample tu, down3 on sample td - 2.
                const FloatQuad g = p8.run (packedInput<0> (broadcastQuad (in[tu]), d3));
                y1 = g;
                d3 = packedDownOutputs (e, f);
                out[td - 2] = lane0 ((pick<1, 1, 1, 1> (g, g) + pick<3, 3, 3, 3> (g, g)) * broadcastQuad (0.5f));
            }

            unpack<3> (p3, s.up3, s.down1);
            unpack<4> (p4, s.up2, s.down2);
            unpack<8> (p8, s.up1, s.down3);
            s.y1 = evenLanesAsPair (y1);
            s.y2a = evenLanesAsPair (y2a);
            s.y2b = evenLanesAsPair (y2b);
            s.d2a = evenLanesAsPair (d2a);
            s.d2b = evenLanesAsPair (d2b);
            s.d3 = evenLanesAsPair (d3);
        }

        /** A pair's lanes 0 and 1 into lanes 0 and 2 of a quad, and back. */
        ONDREL_HALFBAND_STEP static FloatQuad duplicateLanes (FloatPair a) noexcept
        {
            using namespace ondrel::lanes;
            return interleaveLow (asQuad (a), asQuad (a));
        }

        ONDREL_HALFBAND_STEP static FloatPair evenLanesAsPair (FloatQuad a) noexcept
        {
            using namespace ondrel::lanes;
            return asPair (pick<0, 2, 0, 2> (a, a));
        }

        void at8x (int at, int count, At8xFunction fn) const noexcept
        {
            fn.apply (fn.context, os.buffer8x.data() + at, count);
        }
    };

    // Two channels, in the lanes of one FloatQuad per stage: up stages hold {left, right} of
    // path 0, then of path 1; down stages path 1, then path 0. The carried values are
    // arranged the same way.
    struct TwoChannels
    {
        Oversampling& left;
        Oversampling& right;
        const T* inLeft;
        const T* inRight;
        T* outLeft;
        T* outRight;

        using FloatQuad = ondrel::lanes::FloatQuad;
        using QuadLayout = ondrel::halfband_detail::QuadLayout;
        template <int N>
        using UpState = typename HalfBandCells<N>::template QuadRunningState<QuadLayout::path0Low>;
        template <int N>
        using DownState = typename HalfBandCells<N>::template QuadRunningState<QuadLayout::path0High>;

        struct State
        {
            UpState<8> up1;
            UpState<4> up2;
            UpState<3> up3;
            DownState<3> down1;
            DownState<4> down2;
            DownState<8> down3;
            FloatQuad y1 {}, y2a {}, y2b {}, d2a {}, d2b {}, d3 {};
        };

        ONDREL_HALFBAND_STEP State begin() const noexcept
        {
            return { HalfBandCells<8>::template beginQuadRun<QuadLayout::path0Low> (left.up1, right.up1),
                     HalfBandCells<4>::template beginQuadRun<QuadLayout::path0Low> (left.up2, right.up2),
                     HalfBandCells<3>::template beginQuadRun<QuadLayout::path0Low> (left.up3, right.up3),
                     HalfBandCells<3>::template beginQuadRun<QuadLayout::path0High> (left.down1, right.down1),
                     HalfBandCells<4>::template beginQuadRun<QuadLayout::path0High> (left.down2, right.down2),
                     HalfBandCells<8>::template beginQuadRun<QuadLayout::path0High> (left.down3, right.down3) };
        }

        ONDREL_HALFBAND_STEP void end (const State& s) const noexcept
        {
            HalfBandCells<8>::endQuadRun (left.up1, right.up1, s.up1);
            HalfBandCells<4>::endQuadRun (left.up2, right.up2, s.up2);
            HalfBandCells<3>::endQuadRun (left.up3, right.up3, s.up3);
            HalfBandCells<3>::endQuadRun (left.down1, right.down1, s.down1);
            HalfBandCells<4>::endQuadRun (left.down2, right.down2, s.down2);
            HalfBandCells<8>::endQuadRun (left.down3, right.down3, s.down3);
        }

        template <bool checked>
        ONDREL_HALFBAND_STEP void up (State& s, int t, int count) const noexcept
        {
            using namespace ondrel::lanes;
            if (! checked || (t - 2 >= 0 && t - 2 < count))
            {
                const FloatQuad a = s.up3.run (lowHalves (s.y2a, s.y2a));
                const FloatQuad b = s.up3.run (highHalves (s.y2a, s.y2a));
                const FloatQuad c = s.up3.run (lowHalves (s.y2b, s.y2b));
                const FloatQuad d = s.up3.run (highHalves (s.y2b, s.y2b));
                const int at = offset8x (t - 2);
                float* left8 = left.buffer8x.data() + at;
                float* right8 = right.buffer8x.data() + at;
                storeQuad (left8, evenLanes (a, b));
                storeQuad (left8 + 4, evenLanes (c, d));
                storeQuad (right8, oddLanes (a, b));
                storeQuad (right8 + 4, oddLanes (c, d));
            }
            if (! checked || (t - 1 >= 0 && t - 1 < count))
            {
                s.y2a = s.up2.run (lowHalves (s.y1, s.y1));
                s.y2b = s.up2.run (highHalves (s.y1, s.y1));
            }
            if (! checked || t < count)
                s.y1 = s.up1.run (makeQuad (inLeft[t], inRight[t], inLeft[t], inRight[t]));
        }

        template <bool checked>
        ONDREL_HALFBAND_STEP void down (State& s, int t, int count) const noexcept
        {
            using namespace ondrel::lanes;
            if (! checked || (t - 2 >= 0 && t - 2 < count))
            {
                const FloatQuad u = halfSumOfHalves (s.down3.run (s.d3));
                storeLane0 (outLeft + t - 2, u);
                storeLane1 (outRight + t - 2, u);
            }
            if (! checked || (t - 1 >= 0 && t - 1 < count))
            {
                const FloatQuad a = halfSumOfHalves (s.down2.run (s.d2a));
                const FloatQuad b = halfSumOfHalves (s.down2.run (s.d2b));
                s.d3 = lowHalves (a, b); // the earlier sample (path 1) low, the later high
            }
            if (! checked || t < count)
            {
                const int at = offset8x (t);
                const float* left8 = left.buffer8x.data() + at;
                const float* right8 = right.buffer8x.data() + at;
                const FloatQuad l0 = loadQuad (left8), l1 = loadQuad (left8 + 4);
                const FloatQuad r0 = loadQuad (right8), r1 = loadQuad (right8 + 4);
                const FloatQuad a = halfSumOfHalves (s.down1.run (interleaveLow (l0, r0)));
                const FloatQuad b = halfSumOfHalves (s.down1.run (interleaveHigh (l0, r0)));
                const FloatQuad c = halfSumOfHalves (s.down1.run (interleaveLow (l1, r1)));
                const FloatQuad d = halfSumOfHalves (s.down1.run (interleaveHigh (l1, r1)));
                s.d2a = lowHalves (a, b);
                s.d2b = lowHalves (c, d);
            }
        }

        /** Up iterations tu, tu + 1, ... and down iterations td, td + 1, ..., all with work for
            every stage: with the wide path when the machine has it, otherwise as below. */
        ONDREL_HALFBAND_STEP void upAndDown (State& s, int tu, int td, int iterations) const noexcept
        {
            if (iterations <= 0)
                return;
            if (widePathActive())
            {
                runWide (*this, s, tu, td, iterations);
                return;
            }
            for (int i = 0; i < iterations; ++i)
                upAndDownOnce (s, tu + i, td + i);
        }

        /** Up iteration tu and down iteration td, both with work for every stage, the up and
            the down stage of the same rate taken in turn so that their recursions proceed side
            by side. */
        ONDREL_HALFBAND_STEP void upAndDownOnce (State& s, int tu, int td) const noexcept
        {
            using namespace ondrel::lanes;

            // 4x <-> 8x: up3 on sample tu - 2, down1 on sample td.
            const int upAt = offset8x (tu - 2), downAt = offset8x (td);
            const FloatQuad l0 = loadQuad (left.buffer8x.data() + downAt), l1 = loadQuad (left.buffer8x.data() + downAt + 4);
            const FloatQuad r0 = loadQuad (right.buffer8x.data() + downAt), r1 = loadQuad (right.buffer8x.data() + downAt + 4);
            const FloatQuad ua = s.up3.run (lowHalves (s.y2a, s.y2a));
            const FloatQuad da = halfSumOfHalves (s.down1.run (interleaveLow (l0, r0)));
            const FloatQuad ub = s.up3.run (highHalves (s.y2a, s.y2a));
            const FloatQuad db = halfSumOfHalves (s.down1.run (interleaveHigh (l0, r0)));
            const FloatQuad uc = s.up3.run (lowHalves (s.y2b, s.y2b));
            const FloatQuad dc = halfSumOfHalves (s.down1.run (interleaveLow (l1, r1)));
            const FloatQuad ud = s.up3.run (highHalves (s.y2b, s.y2b));
            const FloatQuad dd = halfSumOfHalves (s.down1.run (interleaveHigh (l1, r1)));
            float* left8 = left.buffer8x.data() + upAt;
            float* right8 = right.buffer8x.data() + upAt;
            storeQuad (left8, evenLanes (ua, ub));
            storeQuad (left8 + 4, evenLanes (uc, ud));
            storeQuad (right8, oddLanes (ua, ub));
            storeQuad (right8 + 4, oddLanes (uc, ud));

            // 2x <-> 4x: up2 on sample tu - 1, down2 on sample td - 1.
            s.y2a = s.up2.run (lowHalves (s.y1, s.y1));
            const FloatQuad pa = halfSumOfHalves (s.down2.run (s.d2a));
            s.y2b = s.up2.run (highHalves (s.y1, s.y1));
            const FloatQuad pb = halfSumOfHalves (s.down2.run (s.d2b));
            s.d2a = lowHalves (da, db);
            s.d2b = lowHalves (dc, dd);

            // host rate <-> 2x: up1 on sample tu, down3 on sample td - 2.
            s.y1 = s.up1.run (makeQuad (inLeft[tu], inRight[tu], inLeft[tu], inRight[tu]));
            const FloatQuad u = halfSumOfHalves (s.down3.run (s.d3));
            storeLane0 (outLeft + td - 2, u);
            storeLane1 (outRight + td - 2, u);
            s.d3 = lowHalves (pa, pb);
        }

        void at8x (int at, int count, At8xFunction fn) const noexcept
        {
            fn.apply (fn.context, left.buffer8x.data() + at, count);
            fn.apply (fn.context, right.buffer8x.data() + at, count);
        }
    };

    /** TwoChannels::upAndDown with AVX: the up and the down stage of each rate in the two
        halves of one eight-lane vector (defined in Oversampling.cpp). */
    static void runWide (const TwoChannels& channels, typename TwoChannels::State& state, int tu, int td, int iterations) noexcept;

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
void Oversampling<float>::processOne (const float* input, float* output, int count, At8xFunction at8x) noexcept;
template <>
void Oversampling<float>::processTwo (Oversampling& left, Oversampling& right, const float* inLeft, const float* inRight, float* outLeft,
                                      float* outRight, int count, At8xFunction at8x) noexcept;
template <>
bool Oversampling<float>::machineHasWidePath() noexcept;
template <>
void Oversampling<float>::runWide (const TwoChannels& channels, TwoChannels::State& state, int tu, int td, int iterations) noexcept;

