#pragma once

// The scheduler of Oversampling::process and processStereo: which stage runs on which sample in
// which iteration, chunk by chunk, for the one- and the two-channel paths alike
// (OversamplingPaths.h). Internal to the library: included by Oversampling.cpp only.

#include "Oversampling.h"

#include <algorithm>
#include <bit>

namespace ondrel::dsp::oversampling_detail
{

// The pipeline of process and processStereo.
//
// Skew. Iteration t of the up side runs up1 on host sample t, up2 on the output up1 gave
// for sample t - 1 and up3 on what up2 gave for sample t - 2, so that within one
// iteration the three stages do not wait for each other (their inputs come from the
// iteration before). The down side does the same: down1 on sample t, down2 on t - 1,
// down3 on t - 2. A block of count samples thus takes count + 2 iterations each way;
// in the first two and the last two some stages have nothing to do.
//
// Chunks. Sample h's 8x data lives at Oversampling::offset8x (h) of buffer8x (see slot). (A block of
// count <= maximumBlockSize() samples fits: a second slot is only used when
// count > chunkLength, and then it ends at or before 8 count.) Once the up side has
// finished a chunk, at8x runs on it; then the down side works through that chunk in the
// same loop as the up side works through the next one.

//
// Chunk length. Only from the second chunk on do the up and the down side share a loop; the
// first chunk goes up and the last comes down on its own, each stage waiting for the one
// before. A short block (as hosts at low latency call with) is therefore taken in shorter
// chunks, about a quarter of the block, so that most of it still runs both sides at once:
// chunkLengthFor. Any length that divides Oversampling::chunkLength keeps every chunk within
// one slot of buffer8x, at the places offset8x gives (at most two chunks are live at a time,
// which never span more than the two slots). The stages see the same samples in the same
// order whatever the chunk length, so the results are the same bits.

/** 4, 8, 16 or 32 (Oversampling::chunkLength): the smallest with count <= 4 x it. */
constexpr int chunkLengthFor (int count) noexcept
{
    // Doubling from 4 meets chunkLength (and never passes it, which would overrun a slot) only
    // when chunkLength is a power of two of at least 4.
    static_assert (std::has_single_bit (static_cast<unsigned> (Oversampling<float>::chunkLength)) && Oversampling<float>::chunkLength >= 4);
    int k = 4;
    while (k < Oversampling<float>::chunkLength && 4 * k < count)
        k *= 2;
    return k;
}

/** Runs the block; returns what Channels::end says: whether the memories are all finite. */
template <typename Channels>
bool runPipeline (Channels channels, int count, At8xFunction at8x) noexcept
{
    const int k = chunkLengthFor (count);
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
    channels.at8x (0, 8 * std::min (k, count), at8x);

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
        channels.at8x (Oversampling<float>::offset8x (c * k), 8 * std::min (k, count - c * k), at8x);
    }

    downOnly (down, count + depth);

    return channels.end (state);
}

} // namespace ondrel::dsp::oversampling_detail
