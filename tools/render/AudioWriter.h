#pragma once

#include "OutputFormat.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct sf_private_tag;

namespace ondrel::render
{
// Gives a float WAV written by libsndfile the fmt chunk's cbSize field (0), in place, using two
// bytes of the padding it leaves before the data. False, and the file untouched, when the file is
// not laid out that way.
bool addFloatFormatExtension(const std::string& path);

// Writes an audio file of 32-bit floats, or of 16- or 24-bit integers with TPDF dither.
class AudioOutput
{
public:
    // `file` exists already (an AtomicFile's temporary file) and is not made again. `name` is
    // what messages call the file. Throws Failure (outputUnwritable, usage).
    AudioOutput(const juce::File& file, const std::string& name, OutputFormat format, double sampleRate,
                int numChannels, int bits);
    ~AudioOutput();

    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // Writes numSamples. For integer output the samples are first replaced by the quantised
    // values that are written, so that whatever measures them afterwards sees the file's content.
    // Throws Failure (outputUnwritable) when the disk refuses the data.
    void write(float* const* channels, int numSamples);

    // Finishes the file and checks that it reads back complete. Throws Failure (outputUnwritable).
    void close(std::int64_t expectedLength);

    std::int64_t clippedSamples() const noexcept;

private:
    class Quantisers;

    juce::File file;
    std::string name;
    int channels;
    int bits;
    bool isFloatWav;
    sf_private_tag* handle = nullptr;
    std::unique_ptr<Quantisers> quantisers;
    std::vector<float> floats;
    std::vector<int> integers;
};
} // namespace ondrel::render
