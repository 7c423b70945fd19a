/*
 * Decodes a WAV stream from a descriptor into float channels, and encodes float channels as a WAV
 * stream to another, block by block. For input, the constructor walks the chunks up to the audio
 * and decides whether the format can be read; read() then tops up one byte buffer through fill(),
 * converts whole frames and keeps the rest. For output, the constructor sends a header with
 * unknown sizes, write() converts and counts what it sends, and finish() fills in the sizes where
 * it can. Call read() and formatName() only on a streamable input, and finish() once, after the
 * last write().
 */
#include "Streaming.h"

#include "AudioFiles.h"
#include "ExitCodes.h"
#include "Platform.h"
#include "RiffChunks.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace ondrel::render
{
namespace
{
// Everything before the audio is held in memory, so this bounds what a huge chunk size can make
// the constructor read.
constexpr std::size_t largestHeader = 1 << 20;

// Starts from the last byte, so the machine's byte order and alignment do not matter: the bytes 34
// 12 give 0x12, then 0x1234. `bytes` is at most 8.
std::uint64_t littleEndian(const unsigned char* p, int bytes)
{
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | p[i];
    return value;
}

// One read of up to size bytes, retried when a signal interrupts it; 0 at the end of the
// stream. Throws Failure (inputUnreadable) when reading fails.
std::size_t readSome(int fd, void* into, std::size_t size, const std::string& name)
{
    const auto got = platform::readSome(fd, into, size);
    // The check comes before the cast, which would turn a negative result into an enormous size.
    if (got < 0)
        throw Failure(Exit::inputUnreadable, "reading " + name + " failed: " + platform::systemError(platform::lastError()));
    return static_cast<std::size_t>(got);
}

// The inverse of littleEndian: 0x1234 in 4 bytes goes out as 34 12 00 00.
void putLittleEndian(std::vector<unsigned char>& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<unsigned char>((value >> (8 * i)) & 0xff));
}
} // namespace

//==============================================================================
StreamInput::StreamInput(int descriptor, std::string streamName) : name(std::move(streamName)), fd(descriptor)
{
    // The header is read into `header` as far as it is needed.
    const auto need = [&](std::size_t size) {
        while (header.size() < size)
        {
            char chunk[4096];
            // Asks for no more than is missing, so when the walk reaches the data chunk the
            // descriptor stands at the first byte of audio.
            const auto got = readSome(fd, chunk, std::min(sizeof chunk, size - header.size()), name);
            if (got == 0)
                return false;
            header.append(chunk, got);
        }
        return true;
    };
    const auto at = [&](std::size_t offset) { return reinterpret_cast<const unsigned char*>(header.data()) + offset; };

    // Every early return leaves `ok` false; the bytes already read are not put back on the
    // descriptor.
    if (! need(12) || header.compare(8, 4, "WAVE") != 0)
        return;
    rf64 = header.compare(0, 4, "RF64") == 0 || header.compare(0, 4, "BW64") == 0;
    if (! rf64 && header.compare(0, 4, "RIFF") != 0)
        return;

    std::uint64_t ds64Data = 0;
    int blockAlign = 0;
    for (std::size_t chunk = 12;;)
    {
        if (chunk + 8 > largestHeader || ! need(chunk + 8))
            return;
        const auto id = header.substr(chunk, 4);
        const auto size = littleEndian(at(chunk + 4), 4);
        if (id == "data")
        {
            // In RF64 this value refers to the 64-bit size in ds64. If no ds64 chunk came before,
            // or it gave 0, the audio runs to the end of the stream. An RF64 file with an ordinary
            // 32-bit size takes the other branch.
            if (rf64 && size == 0xffffffffu)
                sizeKnown = ds64Data != 0;
            else
                sizeKnown = ! isPlaceholderSize(static_cast<std::uint32_t>(size));
            remaining = sizeKnown ? (rf64 && size == 0xffffffffu ? ds64Data : size) : std::numeric_limits<std::uint64_t>::max();
            // The bytes of data already read come first.
            buffer.assign(header.begin() + static_cast<std::ptrdiff_t>(chunk + 8), header.end());
            buffered = buffer.size();
            break;
        }
        // Chunks are padded to an even length: after one at 12 with size 17, the next starts at 12
        // + 8 + 17 + 1 = 38. The sum is 64 bits wide, so a size near 2^32 cannot wrap round and
        // slip under the limit.
        const auto next = chunk + 8 + size + (size & 1);
        if (next > largestHeader || ! need(next))
            return;
        // The ds64 payload holds the RIFF size first and the data size second, hence the extra 8.
        if (id == "ds64" && size >= 24)
            ds64Data = littleEndian(at(chunk + 8 + 8), 8);
        else if (id == "fmt " && size >= 16)
        {
            formatTag = static_cast<int>(littleEndian(at(chunk + 8), 2));
            channels = static_cast<int>(littleEndian(at(chunk + 10), 2));
            rate = static_cast<double>(littleEndian(at(chunk + 12), 4));
            blockAlign = static_cast<int>(littleEndian(at(chunk + 20), 2));
            // In the extensible form the real tag is the first two bytes of the sub-format GUID,
            // 24 bytes into the payload.
            if (formatTag == 0xfffe && size >= 26)
                formatTag = static_cast<int>(littleEndian(at(chunk + 8 + 24), 2));
        }
        chunk = next;
    }

    // The channel count is tested first so that the remainder is never taken by 0. Reaching the
    // data without a fmt chunk leaves it at 0 and ends here too.
    if (channels < 1 || channels > 2 || blockAlign % channels != 0 || ! (rate >= lowestSampleRate && rate <= highestSampleRate))
        return;
    bytesPerSample = blockAlign / channels;
    // The sample size comes from the block alignment: a 6-byte stereo frame has 3 bytes per
    // sample. An alignment of 0 fails here, so read() has no zero frame size to divide by once
    // streamable() is true.
    ok = (formatTag == 1 && bytesPerSample >= 1 && bytesPerSample <= 4) || (formatTag == 3 && (bytesPerSample == 4 || bytesPerSample == 8));
}

std::string StreamInput::formatName() const
{
    const std::string container = rf64 ? "RF64 (RIFF 64)" : "WAV (Microsoft)";
    if (formatTag == 3)
        return container + ", " + (bytesPerSample == 4 ? "32" : "64") + " bit float, streamed";
    if (bytesPerSample == 1)
        return container + ", Unsigned 8 bit PCM, streamed";
    // Names the size a sample takes up in the stream: 3 bytes give "Signed 24 bit PCM".
    return container + ", Signed " + std::to_string(8 * bytesPerSample) + " bit PCM, streamed";
}

bool StreamInput::fill(std::size_t bytes)
{
    // The buffer only grows; `buffered`, not its size, says how many of its bytes are real data.
    if (buffer.size() < bytes)
        buffer.resize(bytes);
    // A pipe may hand over less than was asked for, so one read is not enough. At the end of the
    // stream the bytes that did arrive stay buffered for the caller.
    while (buffered < bytes)
    {
        const auto got = readSome(fd, buffer.data() + buffered, bytes - buffered, name);
        if (got == 0)
            return false;
        buffered += got;
    }
    return true;
}

int StreamInput::read(float* const* destination, int numSamples)
{
    const auto frameBytes = static_cast<std::size_t>(bytesPerSample * channels);
    // Stops at the end of the data chunk, so chunks after it are not decoded as sound. With
    // `remaining` at UINT64_MAX the quotient is beyond any int and numSamples decides.
    auto wanted = std::min<std::uint64_t>(static_cast<std::uint64_t>(numSamples), remaining / frameBytes);
    fill(static_cast<std::size_t>(wanted) * frameBytes);
    // Works from what arrived, so the result of fill() is not needed, and an incomplete last frame
    // is left out: 10 bytes in 4-byte frames give 2 frames.
    const auto frames = static_cast<int>(std::min<std::uint64_t>(wanted, buffered / frameBytes));
    // Has to run before `remaining` is lowered. With 4000 bytes left, 4-byte frames and 300 of 512
    // frames arrived, it reports 4000 - 1200 = 2800 bytes. Further reads keep the first message.
    if (sizeKnown && frames < static_cast<int>(wanted) && cut.empty())
        cut = "its data ended " + std::to_string(remaining - static_cast<std::uint64_t>(frames) * frameBytes)
              + " bytes before its size field says";

    const unsigned char* p = buffer.data();
    for (int i = 0; i < frames; ++i)
        for (int ch = 0; ch < channels; ++ch, p += bytesPerSample)
        {
            float value = 0.0f;
            if (formatTag == 3 && bytesPerSample == 4)
            {
                const auto bits = static_cast<std::uint32_t>(littleEndian(p, 4));
                std::memcpy(&value, &bits, sizeof value);
            }
            else if (formatTag == 3)
            {
                const auto bits = littleEndian(p, 8);
                double wide = 0.0;
                std::memcpy(&wide, &bits, sizeof wide);
                value = static_cast<float>(wide);
            }
            else if (bytesPerSample == 1)
                value = static_cast<float>(static_cast<int>(p[0]) - 128) * (1.0f / 128.0f);
            else
            {
                // The sample at the top of a 32-bit word, as libsndfile decodes it.
                const auto word = static_cast<std::uint32_t>(littleEndian(p, bytesPerSample) << (32 - 8 * bytesPerSample));
                // The shift puts the sample's sign bit at bit 31, so one scale serves 16, 24 and
                // 32 bits: the 24-bit 0xC00000 becomes 0xC0000000, which is -0.5.
                value = static_cast<float>(static_cast<std::int32_t>(word)) * (1.0f / 2147483648.0f);
            }
            destination[ch][i] = value;
        }

    const auto used = static_cast<std::size_t>(frames) * frameBytes;
    // Moves any bytes of an unfinished frame to the front, where fill() appends to them.
    std::memmove(buffer.data(), buffer.data() + used, buffered - used);
    buffered -= used;
    // UINT64_MAX is a mark, not a count; subtracting from it would turn it into one.
    if (remaining != std::numeric_limits<std::uint64_t>::max())
        remaining -= used;
    return frames;
}

//==============================================================================
StreamOutput::StreamOutput(int descriptor, double sampleRate, int numChannels, int bitsPerSample)
    : fd(descriptor), channels(numChannels), bits(bitsPerSample)
{
    // write() recognises float output by this vector being empty.
    if (bits != 32)
        for (int ch = 0; ch < channels; ++ch)
            quantisers.emplace_back(bits, ch);
    const auto bytesPerSample = bits / 8;
    const auto rate = static_cast<std::uint32_t>(sampleRate);
    std::vector<unsigned char> head;
    const auto text = [&](const char* s) { head.insert(head.end(), s, s + 4); };
    text("RIFF");
    putLittleEndian(head, 0xffffffffu, 4);
    text("WAVE");
    text("fmt ");
    putLittleEndian(head, 18, 4); // with a cbSize of 0
    putLittleEndian(head, bits == 32 ? 3 : 1, 2);
    putLittleEndian(head, static_cast<std::uint64_t>(channels), 2);
    putLittleEndian(head, rate, 4);
    // Bytes per second: 48000 Hz with 2 channels of 24 bits is 48000 * 6 = 288000.
    putLittleEndian(head, rate * static_cast<std::uint32_t>(channels * bytesPerSample), 4);
    putLittleEndian(head, static_cast<std::uint64_t>(channels * bytesPerSample), 2);
    putLittleEndian(head, static_cast<std::uint64_t>(bits), 2);
    putLittleEndian(head, 0, 2);
    text("data");
    putLittleEndian(head, 0xffffffffu, 4);
    // Asked before the header goes out, because writing moves the position.
    headerAt = platform::rewritablePositionOf(fd);
    put(head.data(), head.size());
}

void StreamOutput::finish()
{
    // RIFF size at 4, data size at 42: the header is 46 bytes (fmt of 18).
    constexpr std::uint64_t headerBytes = 46;
    // The RIFF size leaves out its own first 8 bytes but counts the pad: one 24-bit mono sample
    // gives 3 + 46 - 8 + 1 = 42.
    if (headerAt < 0 || dataBytes + headerBytes - 8 + (dataBytes & 1) > 0xffffffffull)
        return; // a stream, or too large for the sizes: they stay "unknown"
    // At 16, 24 or 32 bits, only an odd number of mono 24-bit samples gets here. put() does not
    // add to `dataBytes`, so the data size written below leaves the pad out.
    if ((dataBytes & 1) != 0)
    {
        const unsigned char pad = 0;
        put(&pad, 1);
    }
    std::vector<unsigned char> size;
    putLittleEndian(size, dataBytes + headerBytes - 8 + (dataBytes & 1), 4);
    putLittleEndian(size, dataBytes, 4);
    // The offsets count from the header, which need not be at the start of the file.
    const auto at = static_cast<std::uint64_t>(headerAt);
    if (! platform::writeAllAt(fd, at + 4, reinterpret_cast<const char*>(size.data()), 4)
        || ! platform::writeAllAt(fd, at + 42, reinterpret_cast<const char*>(size.data() + 4), 4))
        throw Failure(Exit::outputUnwritable, "writing to stdout failed: " + platform::systemError(platform::lastError()));
}

std::int64_t StreamOutput::clippedSamples() const noexcept
{
    std::int64_t clipped = 0;
    // Float output has no quantisers, so its count is 0.
    for (const auto& q : quantisers)
        clipped += q.clippedSamples();
    return clipped;
}

void StreamOutput::write(float* const* samples, int numSamples)
{
    bytes.clear();
    for (int i = 0; i < numSamples; ++i)
        for (int ch = 0; ch < channels; ++ch)
        {
            if (quantisers.empty())
            {
                std::uint32_t word = 0;
                // Copies the float's bits unchanged, so values beyond full scale are kept.
                std::memcpy(&word, &samples[ch][i], sizeof word);
                putLittleEndian(bytes, word, 4);
                continue;
            }
            auto& q = quantisers[static_cast<std::size_t>(ch)];
            const auto value = q.quantise(samples[ch][i]);
            samples[ch][i] = q.toFloat(value);
            // The low bytes of the two's complement form are enough for a negative value: -2 in 24
            // bits goes out as FE FF FF.
            putLittleEndian(bytes, static_cast<std::uint32_t>(value), bits / 8);
        }
    put(bytes.data(), bytes.size());
    // Reached only when put() did not throw; finish() builds both size fields from this count.
    dataBytes += bytes.size();
}

void StreamOutput::put(const unsigned char* data, std::size_t size)
{
    if (! platform::writeAll(fd, reinterpret_cast<const char*>(data), size))
        throw Failure(Exit::outputUnwritable, "writing to stdout failed: " + platform::systemError(platform::lastError()));
}
} // namespace ondrel::render
