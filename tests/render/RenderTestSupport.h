#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace ondrel::render::test
{
// A directory of its own for one test, removed with everything in it afterwards.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string path(const std::string& name) const { return (root / name).string(); }
    const std::filesystem::path& directory() const { return root; }
    // Names of the directory's entries, hidden ones included, sorted.
    std::vector<std::string> entries() const;

private:
    std::filesystem::path root;
};

struct Run
{
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs the built ondrel-render with the arguments and waits for it. stdin is /dev/null; stdout
// and stderr are captured, or stderr goes to a pseudo-terminal when stderrIsTerminal is set.
Run runRenderer(const std::vector<std::string>& arguments, bool stderrIsTerminal = false);

// Runs it with `input` written to its stdin through a pipe.
Run runRendererFeeding(const std::vector<std::string>& arguments, const std::string& input);

// Starts ondrel-render without waiting (output discarded); the caller waits with waitpid.
pid_t startRenderer(const std::vector<std::string>& arguments);

// Whether the text holds the part.
bool contains(const std::string& text, const std::string& part);

// Whether a directory (which may not exist yet) holds a temporary output, a ".partial" file.
bool hasPartialFiles(const std::filesystem::path& directory);

// Starts ondrel-render, sends it the signal once a temporary output has appeared in the
// directory (or after 10 s), and waits for it to end.
struct Interruption
{
    bool sawPartial = false;
    int status = 0; // as waitpid gives it
};
Interruption interruptWhileWriting(const std::vector<std::string>& arguments, const std::filesystem::path& directory,
                                   int signalNumber);

struct Audio
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
    int bitsPerSample = 0;
    bool floatingPoint = false;
    int format = 0; // libsndfile's SF_FORMAT_* of the file
};

enum class FileFormat { wav, aiff, flac };

// Writes the samples to a file; bits 32 means 32-bit float for WAV.
void writeAudio(const std::string& path, const juce::AudioBuffer<float>& samples, double sampleRate,
                int bits = 32, FileFormat format = FileFormat::wav);
// Writes the samples with libsndfile in any of its formats (SF_FORMAT_WAV | SF_FORMAT_ULAW, ...).
void writeSndfile(const std::string& path, const juce::AudioBuffer<float>& samples, double sampleRate, int format);
// Reads a file with libsndfile, decoded to floats as the renderer decodes it.
Audio readAudio(const std::string& path);

std::string readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::string& bytes);

// Deterministic test material: a few sines and noise, peaking near `peak`.
juce::AudioBuffer<float> testSignal(int numChannels, int numSamples, double sampleRate, float peak = 0.9f);

// The plug-in's processor run the way a host runs it, without the renderer: the same preroll
// of silence, then the samples (followed by `latency` zeros and with the first `latency`
// outputs dropped when compensating), a block of at most blockSize at a time.
juce::AudioBuffer<float> processDirectly(const juce::AudioBuffer<float>& input, double sampleRate, int blockSize,
                                         bool compensateLatency,
                                         const std::function<void(juce::AudioProcessor&)>& configure = {});

// A parameter's real value from a saved state, via a fresh processor.
float parameterFromState(const std::string& stateFile, const char* id);

juce::var parseJson(const std::string& text);

// Where two buffers first differ in their bits ("channel c sample i: a vs b", or their shapes),
// or an empty string when they are bit-identical.
std::string firstDifference(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);
} // namespace ondrel::render::test
