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

// The containers the renderer writes, chosen by the output's extension (or --format for stdout).
enum class OutputFormat { wav, flac, aiff };

// wav, flac, aif/aiff/aifc (any case); nothing for another extension.
std::optional<OutputFormat> outputFormatForName(const std::string& name);
// "wav", "flac" or "aiff".
const char* extensionOf(OutputFormat format);
// The output sample format when --bits is not given: 32-bit float, except for FLAC, which holds
// integers only (24 bits).
int defaultBits(OutputFormat format);
// "WAV, 32-bit float", "FLAC, 24-bit, TPDF dither", ...
std::string describeOutput(OutputFormat format, int bits);

// A file that appears at its path complete or not at all: it is written under a temporary name
// in the same directory and renamed over the target by commit(). If the object is destroyed
// before commit(), or the process is interrupted or terminated, the temporary file is removed.
// For stdout, a fifo or a device the temporary file sits in the temporary directory and commit()
// copies it there: nothing reaches the stream unless the whole file was made.
class AtomicFile
{
public:
    // Throws Failure (outputUnwritable) when nothing can be created beside the target.
    explicit AtomicFile(const juce::File& target);
    // devicePath empty: stdout.
    static std::unique_ptr<AtomicFile> toStream(const std::string& devicePath = {});
    ~AtomicFile();

    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    const juce::File& temporary() const noexcept { return temp; }
    const juce::File& target() const noexcept { return destination; }

    // Flushes the temporary file to disk and renames it over the target (or copies it to
    // stdout). Throws Failure (outputUnwritable).
    void commit();

private:
    AtomicFile() = default;
    void create(const juce::File& directory, const juce::String& baseName);

    juce::File destination;
    juce::File temp;
    bool toStdout = false;
    std::string device; // with toStdout: where to copy, empty for stdout itself
    bool committed = false;
};

// Writes an audio file of 32-bit floats, or of 16- or 24-bit integers with TPDF dither.
class AudioOutput
{
public:
    // `name` is what messages call the file. Throws Failure (outputUnwritable, usage).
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
    sf_private_tag* handle = nullptr;
    std::unique_ptr<Quantisers> quantisers;
    std::vector<float> floats;
    std::vector<int> integers;
};

// The directory for temporary files: $TMPDIR, or /tmp when it is not set.
juce::File temporaryDirectory();

// Writes all of data to a descriptor, retrying after signals; false (errno says why) if it cannot.
bool writeAll(int fd, const char* data, std::size_t size);

// Copies everything from one descriptor to another. When it fails it says which side failed,
// and errno why.
enum class CopyFailure { none, reading, writing };
CopyFailure copyAll(int from, int to);

// Writes a block of bytes into an AtomicFile's temporary file (commit() puts it in place).
// Throws Failure (outputUnwritable).
void fillTemporary(AtomicFile& file, const juce::MemoryBlock& data);
} // namespace ondrel::render
