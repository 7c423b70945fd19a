#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ondrel::render
{
// What a file's own header says about its audio, read by the renderer itself rather than taken
// from the decoder: where the audio data starts, how long its size fields say it is, whether the
// file holds that much, and what its fmt chunk says the samples are.
//
// Read for RIFF WAV, RF64/BW64, Sony Wave64, AIFF/AIFF-C and CAF; any other file is `understood`
// false and left to the decoder alone.

// Reads up to `size` bytes at `offset`; returns fewer at the end of the file.
using ReadAt = std::function<std::string(std::uint64_t offset, std::size_t size)>;

// Bytes to show the decoder in place of the file's own, at `offset`: a size field that a
// streaming writer could not fill in, replaced by the size the file really has.
struct HeaderPatch
{
    std::uint64_t offset = 0;
    std::string bytes;
};

struct ContainerLayout
{
    bool understood = false;
    std::string container; // "RIFF", "RF64", "W64", "AIFF", "CAF"

    std::uint64_t dataOffset = 0;    // the first byte of audio
    std::uint64_t dataBytes = 0;     // the bytes of audio the file really holds
    bool sizeUnknown = false;        // the data size was a streaming placeholder: audio runs to the end
    std::string truncation;          // not empty: the audio ends before its size field says; why
    std::vector<std::string> warnings; // fields that disagree without cutting any audio

    // From a WAV fmt chunk (extensible sub-format resolved): 1 integer PCM, 3 IEEE float, other
    // tags as they stand; 0 when there is no fmt chunk.
    int formatTag = 0;
    int bitsPerSample = 0;
    int bytesPerSample = 0; // the container of one sample: block align / channels (0 if unknown)
    bool extensible = false;
    int samplesPerBlock = 0; // a compressed format's block, from the fmt extension; 0 if none
    std::optional<std::int64_t> factFrames; // the true length of compressed audio, from `fact`

    std::vector<HeaderPatch> patches;
};

// A size field as streaming writers leave it when they cannot go back: 0xFFFFFFFF, 0 where
// 0 cannot be meant, or the placeholders sox writes on a pipe (0x7FFFF000 for WAV data,
// 0x7F000000 and a little more for AIFF): [0x7F000000, 0x7F010000) and [0x7FFF0000, 2^32).
bool isPlaceholderSize(std::uint32_t size) noexcept;

// Reads the layout of a file of `fileSize` bytes.
ContainerLayout readLayout(const ReadAt& read, std::uint64_t fileSize);

// Whether the first bytes of a stream (at least 12 of them, fewer only if the stream is that
// short) start a container or an MPEG stream that the renderer decodes: RIFF/RF64/BW64, W64,
// FORM (AIFF), caff, fLaC, OggS, an ID3 tag or an MPEG audio frame header, Sun/NeXT .snd.
bool startsLikeAudio(const std::string& firstBytes) noexcept;
} // namespace ondrel::render
