/*
 * Moves samples between a caller that works in blocks and callbacks that cost something per call,
 * by way of one buffer of chunkLength samples per channel. The source refills its buffer when a
 * read has used it up, and the sink hands its buffer on once it is full. Both keep their place
 * between calls, so reads must follow one another and the sink needs a last flush().
 */
#include "Chunks.h"

#include "ExitCodes.h"

#include <algorithm>
#include <utility>

namespace ondrel::render
{
ChunkedSource::ChunkedSource(int numChannels, std::int64_t total, Read read)
    : channels(numChannels), length(total), source(std::move(read))
{
    for (int ch = 0; ch < channels; ++ch)
        chunk[static_cast<std::size_t>(ch)].resize(static_cast<std::size_t>(chunkLength));
}

void ChunkedSource::refill()
{
    // Before the first refill `available` is 0, so chunkStart stays at 0. A length of 10000 gives
    // chunks of 4096, 4096 and 1808, and then an empty one.
    chunkStart += available;
    available = static_cast<int>(std::min<std::int64_t>(chunkLength, length - chunkStart));
    used = 0;
    std::array<float*, 2> pointers {};
    for (int ch = 0; ch < channels; ++ch)
        pointers[static_cast<std::size_t>(ch)] = chunk[static_cast<std::size_t>(ch)].data();
    if (available > 0)
        source(pointers.data(), chunkStart, available);
}

void ChunkedSource::read(float* const* destination, std::int64_t start, int numSamples)
{
    if (start != chunkStart + used)
        throw Failure(Exit::internalError, "the input was read out of order");
    for (int done = 0; done < numSamples;)
    {
        if (used == available)
            refill();
        const int n = std::min(numSamples - done, available - used);
        if (n <= 0)
            break; // past the end: the render asks for no more than `length`
        for (int ch = 0; ch < channels; ++ch)
        {
            const auto* from = chunk[static_cast<std::size_t>(ch)].data() + used;
            std::copy(from, from + n, destination[ch] + done);
        }
        used += n;
        done += n;
    }
}

ChunkedSink::ChunkedSink(int numChannels, Write write) : channels(numChannels), sink(std::move(write))
{
    for (int ch = 0; ch < channels; ++ch)
        chunk[static_cast<std::size_t>(ch)].resize(static_cast<std::size_t>(chunkLength));
}

void ChunkedSink::write(float* const* samples, int numSamples)
{
    if (gathered == 0 && numSamples >= chunkLength)
    {
        sink(samples, numSamples);
        return;
    }
    // With blocks of 3000, the second gives 1096 samples to fill the chunk, which goes out, and
    // its other 1904 start the next.
    for (int done = 0; done < numSamples;)
    {
        const int n = std::min(numSamples - done, chunkLength - gathered);
        for (int ch = 0; ch < channels; ++ch)
            std::copy(samples[ch] + done, samples[ch] + done + n, chunk[static_cast<std::size_t>(ch)].data() + gathered);
        gathered += n;
        done += n;
        if (gathered == chunkLength)
            flush();
    }
}

void ChunkedSink::flush()
{
    if (gathered == 0)
        return;
    std::array<float*, 2> pointers {};
    for (int ch = 0; ch < channels; ++ch)
        pointers[static_cast<std::size_t>(ch)] = chunk[static_cast<std::size_t>(ch)].data();
    const int n = gathered;
    // Reset before the call, so that a sink that throws does not get the same samples again from a
    // later flush().
    gathered = 0;
    sink(pointers.data(), n);
}
} // namespace ondrel::render
