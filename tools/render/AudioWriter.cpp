#include "AudioWriter.h"

#include "ExitCodes.h"
#include "OutputFile.h"
#include "Platform.h"
#include "Quantiser.h"

#include <sndfile.h>

#include <fstream>

namespace ondrel::render
{
class AudioOutput::Quantisers
{
public:
    Quantisers(int numChannels, int bits)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            perChannel.emplace_back(bits, ch);
    }
    std::vector<TpdfQuantiser> perChannel;
};

namespace
{
std::uint32_t littleEndian32(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return value;
}

void putLittleEndian32(std::string& bytes, std::size_t at, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}
} // namespace

bool addFloatFormatExtension(const std::string& path)
{
    // libsndfile writes a float WAV's fmt chunk without the cbSize field that every format but
    // integer PCM is to have (readers such as sox warn of it), and pads its header with a "PAD "
    // chunk before the data. Two bytes of that padding become the field, cbSize 0: the data and
    // everything after it stay where they are. Chunks: ID, 32-bit size, body, padded to even.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    std::string header(512, '\0');
    file.read(header.data(), static_cast<std::streamsize>(header.size()));
    header.resize(static_cast<std::size_t>(file.gcount()));
    file.clear();
    constexpr std::size_t fmtAt = 12;
    if (header.size() < fmtAt + 24 || header.compare(0, 4, "RIFF") != 0 || header.compare(8, 4, "WAVE") != 0
        || header.compare(fmtAt, 4, "fmt ") != 0 || littleEndian32(header, fmtAt + 4) != 16
        || header[fmtAt + 8] != 3 || header[fmtAt + 9] != 0) // WAVE_FORMAT_IEEE_FLOAT
        return false;

    for (std::size_t at = fmtAt + 24; at + 8 <= header.size();)
    {
        const auto size = littleEndian32(header, at + 4);
        if (header.compare(at, 4, "data") == 0)
            return false; // no padding before the data
        if (header.compare(at, 4, "PAD ") == 0 && size >= 2)
        {
            // fmt grows by two bytes (a zero cbSize), the chunks between move up by two, and
            // the padding shrinks by two.
            std::string rebuilt = header.substr(0, fmtAt + 24);
            putLittleEndian32(rebuilt, fmtAt + 4, 18);
            rebuilt.append(2, '\0');
            rebuilt += header.substr(fmtAt + 24, at - (fmtAt + 24));
            rebuilt += "PAD ";
            rebuilt.append(4, '\0');
            putLittleEndian32(rebuilt, rebuilt.size() - 4, size - 2);
            rebuilt.append(size - 2, '\0');
            file.seekp(0);
            file.write(rebuilt.data(), static_cast<std::streamsize>(rebuilt.size()));
            file.flush();
            return static_cast<bool>(file);
        }
        at += 8 + size + (size & 1);
    }
    return false;
}

AudioOutput::AudioOutput(const juce::File& f, const std::string& messageName, OutputFormat format, double sampleRate,
                         int numChannels, int bitsPerSample)
    : file(f), name(messageName), channels(numChannels), bits(bitsPerSample),
      isFloatWav(format == OutputFormat::wav && bitsPerSample == 32)
{
    int container = SF_FORMAT_WAV;
    if (format == OutputFormat::flac)
        container = SF_FORMAT_FLAC;
    else if (format == OutputFormat::aiff)
        container = SF_FORMAT_AIFF;
    const int encoding = bits == 16 ? SF_FORMAT_PCM_16 : (bits == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_FLOAT);

    SF_INFO info {};
    info.samplerate = static_cast<int>(sampleRate);
    info.channels = channels;
    info.format = container | encoding;
    if (sf_format_check(&info) == 0)
        throw Failure(Exit::usage, "cannot write " + name + ": " + describeOutput(format, bits) + " is not a format this build writes");

    // Not made again: after a signal has removed the file, nothing must bring it back.
    const int fd = platform::openExistingForWriting(pathOf(file));
    if (fd < 0)
        throw Failure(Exit::outputUnwritable, "cannot write " + name + ": " + platform::systemError(platform::lastError()));
    handle = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE); // closes fd when it fails
    if (handle == nullptr)
        throw Failure(Exit::outputUnwritable, "cannot write " + name + ": " + sf_strerror(nullptr));

    // No PEAK chunk: it carries the time of writing, and the same render must give the same bytes.
    sf_command(handle, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    if (bits != 32)
        quantisers = std::make_unique<Quantisers>(channels, bits);
}

AudioOutput::~AudioOutput()
{
    if (handle != nullptr)
        sf_close(handle);
}

std::int64_t AudioOutput::clippedSamples() const noexcept
{
    std::int64_t clipped = 0;
    if (quantisers != nullptr)
        for (const auto& q : quantisers->perChannel)
            clipped += q.clippedSamples();
    return clipped;
}

void AudioOutput::write(float* const* samples, int numSamples)
{
    const auto total = static_cast<std::size_t>(numSamples) * static_cast<std::size_t>(channels);
    sf_count_t written = 0;
    if (quantisers == nullptr)
    {
        floats.resize(total);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < numSamples; ++i)
                floats[static_cast<std::size_t>(i * channels + ch)] = samples[ch][i];
        written = sf_writef_float(handle, floats.data(), numSamples);
    }
    else
    {
        // libsndfile takes 32-bit integers and keeps their top bits, so each value goes in
        // shifted up to the top of the word.
        integers.resize(total);
        for (int ch = 0; ch < channels; ++ch)
        {
            auto& q = quantisers->perChannel[static_cast<std::size_t>(ch)];
            for (int i = 0; i < numSamples; ++i)
            {
                const auto value = q.quantise(samples[ch][i]);
                samples[ch][i] = q.toFloat(value);
                integers[static_cast<std::size_t>(i * channels + ch)]
                    = static_cast<int>(static_cast<std::uint32_t>(value) << (32 - bits));
            }
        }
        written = sf_writef_int(handle, integers.data(), numSamples);
    }
    if (written != numSamples)
        throw Failure(Exit::outputUnwritable, "writing " + name + " failed: the disk is full or unavailable");
}

void AudioOutput::close(std::int64_t expectedLength)
{
    // Closing writes the final header; read the file back to see that it all arrived.
    const auto closed = sf_close(handle);
    handle = nullptr;
    if (closed == 0 && isFloatWav)
        addFloatFormatExtension(pathOf(file));
    SF_INFO info {};
    auto* check = closed == 0 ? sf_open(pathOf(file).c_str(), SFM_READ, &info) : nullptr;
    const bool complete = check != nullptr && info.frames == expectedLength && info.channels == channels;
    if (check != nullptr)
        sf_close(check);
    if (! complete)
        throw Failure(Exit::outputUnwritable, "writing " + name + " failed: the disk is full or unavailable");
}
} // namespace ondrel::render
