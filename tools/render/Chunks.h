#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace ondrel::render
{
// The render loop moves a block of --block-size samples at a time, as few as one. What is paid
// per call on either side of it (a decoder's or encoder's call, a loudness meter's, a hand-over
// to the meter thread) is paid per chunk of these instead.

// The length of a chunk: large enough that a call per chunk costs little beside the samples,
// small enough that a few of them stay in the caches.
inline constexpr int chunkLength = 4096;

// Serves the render's reads from chunks read ahead from `source`, in order from the start.
class ChunkedSource
{
public:
    // Fills the channels with [start, start + numSamples) of the input.
    using Read = std::function<void(float* const* channels, std::int64_t start, int numSamples)>;

    // numChannels 1 or 2; `length` samples in all (no chunk reads past them).
    ChunkedSource(int numChannels, std::int64_t length, Read source);

    // The next numSamples; start must be where the previous read ended. Throws Failure
    // (internalError) otherwise, and passes on what `source` throws.
    void read(float* const* channels, std::int64_t start, int numSamples);

private:
    void refill();

    int channels;
    std::int64_t length;
    Read source;
    std::array<std::vector<float>, 2> chunk;
    std::int64_t chunkStart = 0; // the input sample at chunk[ch][0]
    int available = 0;           // samples in the chunk
    int used = 0;                // of which handed out
};

// Gathers the render's written blocks into chunks for `sink`, in order. A block of a chunk's
// length or more, arriving while nothing is gathered, goes straight through.
class ChunkedSink
{
public:
    // Takes the next numSamples (it may change them in place).
    using Write = std::function<void(float* const* channels, int numSamples)>;

    ChunkedSink(int numChannels, Write sink);

    void write(float* const* channels, int numSamples);
    // Passes on what is gathered; call after the last write().
    void flush();

private:
    int channels;
    Write sink;
    std::array<std::vector<float>, 2> chunk;
    int gathered = 0;
};
} // namespace ondrel::render
