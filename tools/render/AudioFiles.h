#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sf_private_tag;

namespace ondrel::render
{
inline constexpr double lowestSampleRate = 22050.0;
inline constexpr double highestSampleRate = 384000.0;

// The name that means stdin as an input and stdout as an output.
inline constexpr const char* standardStream = "-";

// An input, open and checked: mono or stereo, at least one sample, a supported rate. Decoded by
// libsndfile, so anything it reads is accepted: WAV (PCM, float, mu-law, A-law, ADPCM, GSM), RF64,
// W64, AIFF/AIFF-C, FLAC, Ogg Vorbis and Opus, MP3, CAF and more.
//
// stdin ("-") and anything that is not a regular file (a fifo, a character device) is first
// copied to an unnamed temporary file, so every format reads from a pipe as from a file and the
// length is known before the render starts. A size field that says "unknown", as streaming
// writers leave it (0xFFFFFFFF, or a placeholder of at least 2^31 - 2^16 bytes), is taken to
// mean "up to the end of the data"; any other size field larger than the data is a truncated file.
class InputFile
{
public:
    // Throws Failure: inputMissing, inputUnreadable, inputUnsupported, inputTooManyChannels,
    // inputEmpty or inputSampleRate.
    explicit InputFile(const std::string& name);
    ~InputFile();

    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    int numChannels() const noexcept;
    double sampleRate() const noexcept;
    std::int64_t length() const noexcept;
    // The container and the encoding as libsndfile names them, e.g. "WAV (Microsoft), Signed 24 bit PCM".
    std::string formatName() const;

    // Reads the next numSamples (the file is read from start to end once; start must be where
    // the previous read ended). Throws Failure (inputUnsupported) when the file turns out to be
    // damaged or shorter than its header says.
    void read(float* const* channels, std::int64_t start, int numSamples);

private:
    struct Close
    {
        void operator()(sf_private_tag* handle) const noexcept;
    };

    std::string name;
    std::unique_ptr<sf_private_tag, Close> file; // closed however the constructor ends
    int channels = 0;
    int rate = 0;
    std::int64_t frames = 0;
    int format = 0;
    std::int64_t position = 0;
    std::vector<float> interleaved;
};

} // namespace ondrel::render
