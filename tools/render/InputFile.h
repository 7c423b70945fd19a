#pragma once

#include "AudioFiles.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct sf_private_tag;

namespace ondrel::render
{
// An input, open and checked: mono or stereo, at least one sample, a supported rate. Decoded by
// libsndfile: WAV (PCM, float, mu-law, A-law, ADPCM, GSM), RF64/BW64, W64, AIFF/AIFF-C, FLAC,
// Ogg Vorbis and Opus, MP3, CAF (PCM and float) and the other formats it reads.
//
// The renderer reads the size fields of WAV, RF64, W64, AIFF and CAF files itself
// (RiffChunks.h): audio that ends before its size field says is a truncated file and refused;
// fields that disagree without cutting audio are warnings(). A size field that says "unknown",
// as streaming writers leave it, means "up to the end of the data". The fmt chunk decides how
// samples decode; a compressed WAV's `fact` chunk gives its length. An MP3 is decoded to its
// end to learn its length unless its Xing/Info header gives it.
//
// stdin ("-") and anything that is not a regular file (a fifo, a character device) is first
// copied to an unnamed temporary file in TMPDIR, so every format reads from a pipe as from a
// file and the length is known before the render starts; a stream whose first bytes start no
// format the renderer reads is refused before anything is copied.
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
    // What is odd about the file without making it unreadable, one sentence each, naming it.
    const std::vector<std::string>& warnings() const noexcept { return notes; }

    // Reads the next numSamples (the file is read from start to end once; start must be where
    // the previous read ended). Throws Failure (inputUnsupported) when the file turns out to be
    // damaged or shorter than its header says.
    void read(float* const* channels, std::int64_t start, int numSamples);

    struct Source; // the bytes the decoder sees: the file, with its header's placeholders filled in

private:
    struct Close
    {
        void operator()(sf_private_tag* handle) const noexcept;
    };

    std::string name;
    std::unique_ptr<Source> source;
    std::unique_ptr<sf_private_tag, Close> file; // closed however the constructor ends, before source
    int channels = 0;
    int rate = 0;
    std::int64_t frames = 0;
    int format = 0;
    std::int64_t position = 0;
    std::vector<float> interleaved;
    std::vector<std::string> notes;
};
} // namespace ondrel::render
