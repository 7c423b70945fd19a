#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ondrel::render
{
inline constexpr double lowestSampleRate = 22050.0;
inline constexpr double highestSampleRate = 384000.0;

// "WAV, AIFF or FLAC" or "WAV or AIFF", as this build reads them.
const char* readableFormats();

// An input file, open and checked: mono or stereo, at least one sample, a supported rate.
class InputFile
{
public:
    // Throws Failure: inputMissing, inputUnreadable, inputUnsupported, inputTooManyChannels,
    // inputEmpty or inputSampleRate.
    explicit InputFile(const juce::File& file);
    ~InputFile();

    int numChannels() const noexcept;
    double sampleRate() const noexcept;
    std::int64_t length() const noexcept;
    // The file's sample format, e.g. "24-bit" or "32-bit float".
    std::string sampleFormat() const;
    std::string formatName() const;

    // Reads numSamples from start into the channels. Throws Failure (inputUnsupported) when the
    // file turns out to be damaged or shorter than its header says.
    void read(float* const* channels, std::int64_t start, int numSamples);

private:
    class CheckedStream;

    juce::File file;
    std::unique_ptr<juce::AudioFormat> format;
    std::unique_ptr<juce::AudioFormatReader> reader;
    CheckedStream* stream = nullptr; // owned by reader
};

// A file that appears at its path complete or not at all: it is written under a temporary name
// in the same directory and renamed over the target by commit(). If the object is destroyed
// before commit(), or the process is interrupted or terminated, the temporary file is removed.
class AtomicFile
{
public:
    // Throws Failure (outputUnwritable) when nothing can be created beside the target.
    explicit AtomicFile(const juce::File& target);
    ~AtomicFile();

    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    const juce::File& temporary() const noexcept { return temp; }
    const juce::File& target() const noexcept { return destination; }

    // Flushes the temporary file to disk and renames it over the target. Throws Failure
    // (outputUnwritable).
    void commit();

private:
    juce::File destination;
    juce::File temp;
    bool committed = false;
};

// Writes a WAV file of 32-bit floats, or of 16- or 24-bit integers with TPDF dither.
class WavOutput
{
public:
    WavOutput(const juce::File& file, double sampleRate, int numChannels, int bits);
    ~WavOutput();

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
    double rate;
    int channels;
    int bits;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    std::unique_ptr<Quantisers> quantisers;
    std::vector<std::vector<int>> integers;
};

// Writes a block of bytes into an AtomicFile's temporary file (commit() puts it in place).
// Throws Failure (outputUnwritable).
void fillTemporary(AtomicFile& file, const juce::MemoryBlock& data);
} // namespace ondrel::render
