#pragma once

#include "Quantiser.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ondrel::render
{
// A WAV or RF64/BW64 stream of integer PCM (8 to 32 bits) or float (32 or 64 bits) samples, read
// as it arrives: memory stays the same whatever its length, and nothing is kept on disk. Its
// samples decode to the same floats as libsndfile gives for the same file.
class StreamInput
{
public:
    // Reads the header from the descriptor. If the stream is not one this class reads (another
    // container or encoding, more than two channels, a rate the plug-in does not run at, a
    // header larger than 1 MiB), streamable() is false. Throws Failure (inputUnreadable) when
    // reading fails.
    StreamInput(int fd, std::string name);

    bool streamable() const noexcept { return ok; }

    int numChannels() const noexcept { return channels; }
    double sampleRate() const noexcept { return rate; }
    // "WAV (Microsoft), Signed 16 bit PCM, streamed" and the like.
    std::string formatName() const;
    // Set after the end when the data stopped before its size field said (the stream was cut).
    const std::string& shortfall() const noexcept { return cut; }

    // Reads up to numSamples next samples; fewer only at the end (the data's size, or the end
    // of the stream). Throws Failure (inputUnreadable) when reading fails.
    int read(float* const* destination, int numSamples);

private:
    bool fill(std::size_t bytes); // reads until `bytes` are buffered or the stream ends
    std::string name;
    int fd;
    std::string header;
    bool ok = false;
    int channels = 0;
    double rate = 0.0;
    int formatTag = 0; // 1 integer, 3 float
    int bytesPerSample = 0;
    bool rf64 = false;
    std::uint64_t remaining = 0; // bytes of data left; UINT64_MAX: to the end of the stream
    bool sizeKnown = false;
    std::string cut;
    std::vector<unsigned char> buffer;
    std::size_t buffered = 0;
};

// Writes a WAV to a descriptor as the samples come, with the sizes "unknown" (0xFFFFFFFF) as
// streaming writers leave them: 32-bit float, or 16 or 24-bit integers with TPDF dither.
class StreamOutput
{
public:
    // Writes the header. Throws Failure (outputUnwritable).
    StreamOutput(int fd, double sampleRate, int numChannels, int bits);

    // Writes the samples; for integer output they are first replaced by the values written.
    // Throws Failure (outputUnwritable), e.g. when the reader has gone.
    void write(float* const* channels, int numSamples);
    // After the last write: when the descriptor is a regular file (stdout redirected to one),
    // puts the true sizes into the header (and the pad byte after data of an odd size), so
    // readers need not guess; a stream keeps its "unknown" sizes. Throws Failure (outputUnwritable).
    void finish();
    std::int64_t clippedSamples() const noexcept;

private:
    void put(const unsigned char* data, std::size_t size);
    int fd;
    int channels;
    int bits;
    std::vector<TpdfQuantiser> quantisers;
    std::vector<unsigned char> bytes;
    std::int64_t headerAt = -1;   // where the header starts in a regular file; -1 for a stream
    std::uint64_t dataBytes = 0; // written after the header
};
} // namespace ondrel::render
