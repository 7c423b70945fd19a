#include "AudioWriter.h"

#include "ExitCodes.h"
#include "OutputFile.h"
#include "Platform.h"
#include "Quantiser.h"

#include <sndfile.h>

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

AudioOutput::AudioOutput(const juce::File& f, const std::string& messageName, OutputFormat format, double sampleRate,
                         int numChannels, int bitsPerSample)
    : file(f), name(messageName), channels(numChannels), bits(bitsPerSample)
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
    SF_INFO info {};
    auto* check = closed == 0 ? sf_open(pathOf(file).c_str(), SFM_READ, &info) : nullptr;
    const bool complete = check != nullptr && info.frames == expectedLength && info.channels == channels;
    if (check != nullptr)
        sf_close(check);
    if (! complete)
        throw Failure(Exit::outputUnwritable, "writing " + name + " failed: the disk is full or unavailable");
}
} // namespace ondrel::render
