#include "Cli.h"

#include "AudioFiles.h"
#include "InputFile.h"
#include "Streaming.h"
#include "DemoSignal.h"
#include "ExitCodes.h"
#include "Help.h"
#include "Json.h"
#include "Loudness.h"
#include "Meters.h"
#include "Options.h"
#include "Render.h"
#include "StateFile.h"
#include "Summary.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace ondrel::render
{
namespace
{
juce::File fileFor(const std::string& name)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(name.c_str()));
}

bool isStream(const std::string& name)
{
    return name == standardStream;
}

// An existing path that is not a file or directory: a fifo, a terminal, /dev/stdout on a pipe.
// Written like stdout, never replaced.
bool isDevice(const std::string& name)
{
    struct stat status {};
    return ! isStream(name) && ::stat(name.c_str(), &status) == 0 && ! S_ISREG(status.st_mode) && ! S_ISDIR(status.st_mode);
}

// Whether writing to this output lands on our own stdout ("-", or /dev/stdout and the like).
bool writesToStdout(const std::string& name)
{
    if (isStream(name))
        return true;
    struct stat path {};
    struct stat out {};
    return isDevice(name) && ::stat(name.c_str(), &path) == 0 && ::fstat(STDOUT_FILENO, &out) == 0
           && path.st_dev == out.st_dev && path.st_ino == out.st_ino;
}

bool sameFile(const std::string& a, const std::string& b)
{
    if (isStream(a) || isStream(b))
        return false;
    if (fileFor(a) == fileFor(b))
        return true;
    std::error_code error;
    return std::filesystem::equivalent(fileFor(a).getFullPathName().toStdString(),
                                       fileFor(b).getFullPathName().toStdString(), error);
}

// One key for what sameFile() tells apart: an existing file's identity, otherwise its full path
// ("-" stays "-").
std::string fileIdentity(const std::string& name)
{
    if (isStream(name))
        return name;
    const auto full = fileFor(name).getFullPathName().toStdString();
    struct stat status {};
    if (::stat(full.c_str(), &status) == 0)
        return "file " + std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
    return "path " + full;
}

// An output may not be the input, may not replace a file without --force, and needs a place.
void checkOutput(const std::string& name, const std::string* input, bool force)
{
    if (isStream(name) || isDevice(name))
        return;
    const auto file = fileFor(name);
    if (input != nullptr && sameFile(name, *input))
        throw Failure(Exit::outputIsInput, "output " + name + " is the input file; choose another name");
    if (file.isDirectory())
        throw Failure(Exit::outputUnwritable, "cannot write " + name + ": it is a directory");
    if (file.existsAsFile() && ! force)
        throw Failure(Exit::outputExists, "output " + name + " exists; use --force to replace it");
}

// The container for an output: --format for stdout and for a batch, otherwise OUT's extension
// (which --format, if given, must agree with).
OutputFormat formatFor(const std::string& name, const Options& options)
{
    if (isStream(name) || (isDevice(name) && ! outputFormatForName(name)))
        return options.format.value_or(OutputFormat::wav);
    const auto byName = outputFormatForName(name);
    if (! byName && options.format)
        return *options.format;
    if (! byName)
        throw Failure(Exit::usage, "OUT must end in .wav, .flac, .aif, .aiff or .aifc (or give --format), got '" + name + "'");
    if (options.format && *options.format != *byName)
        throw Failure(Exit::usage, std::string("--format ") + extensionOf(*options.format) + " does not match OUT '" + name + "'");
    return *byName;
}

int bitsFor(OutputFormat format, const Options& options)
{
    const auto bits = options.bits.value_or(defaultBits(format));
    if (bits == 32 && format == OutputFormat::flac)
        throw Failure(Exit::usage, "FLAC holds integers only: use --bits 16 or 24");
    return bits;
}

std::unique_ptr<AtomicFile> placeFor(const std::string& name)
{
    if (isStream(name))
        return AtomicFile::toStream();
    if (isDevice(name))
        return AtomicFile::toStream(name);
    // Through a symbolic link the file it names is replaced, not the link.
    std::error_code error;
    const auto real = std::filesystem::canonical(fileFor(name).getFullPathName().toStdString(), error);
    return std::make_unique<AtomicFile>(error ? fileFor(name) : juce::File(juce::String::fromUTF8(real.c_str())));
}

// A bar on stderr for renders long enough to wait for, when someone is watching.
class ProgressBar
{
public:
    ProgressBar(std::int64_t total, double sampleRate, bool wanted)
        : length(total), enabled(wanted && ::isatty(STDERR_FILENO) != 0 && static_cast<double>(total) / sampleRate > 5.0)
    {
    }

    ~ProgressBar() { clear(); }

    void update(std::int64_t done)
    {
        if (! enabled)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (done < length && now - last < std::chrono::milliseconds(100))
            return;
        last = now;
        constexpr int width = 40;
        const double fraction = static_cast<double>(done) / static_cast<double>(length);
        const auto filled = static_cast<int>(fraction * width);
        std::string bar(static_cast<std::size_t>(filled), '#');
        bar.append(static_cast<std::size_t>(width - filled), '.');
        std::fprintf(stderr, "\rrendering [%s] %3d%%", bar.c_str(), static_cast<int>(fraction * 100.0));
        std::fflush(stderr);
        shown = true;
    }

    void clear()
    {
        if (shown)
            std::fprintf(stderr, "\r%60s\r", "");
        shown = false;
    }

private:
    std::int64_t length;
    bool enabled;
    bool shown = false;
    std::chrono::steady_clock::time_point last {};
};

// The meters of one render: the output's peaks and loudness, and the input's loudness measured
// on what the processor makes of it (a non-finite sample as 0). The input's loudness is measured
// in line. With a thread of their own the output's meters, the larger share of the work, take
// copies of the blocks and measure beside the render, in the same order, so the figures are the
// same either way; a batch, whose files already run side by side, measures everything in line.
class RenderMeters
{
public:
    RenderMeters(int numChannels, double sampleRate, bool ownThread)
        : channels(static_cast<std::size_t>(numChannels)),
          output(numChannels),
          inputLoudness(numChannels, sampleRate),
          outputLoudness(numChannels, sampleRate)
    {
        if (ownThread)
            worker = std::thread([this] { drain(); });
    }

    ~RenderMeters() { stop(); }

    void input(const float* const* samples, int numSamples)
    {
        std::array<const float*, 2> pointers {};
        for (std::size_t ch = 0; ch < channels; ++ch)
        {
            auto& finite = inputScratch[ch];
            finite.resize(static_cast<std::size_t>(numSamples));
            std::transform(samples[ch], samples[ch] + numSamples, finite.begin(),
                           [](float sample) { return std::isfinite(sample) ? sample : 0.0f; });
            pointers[ch] = finite.data();
        }
        inputLoudness.process(pointers.data(), numSamples);
    }

    void written(const float* const* samples, int numSamples)
    {
        if (! worker.joinable())
        {
            measure(samples, numSamples);
            return;
        }
        Block block;
        block.length = numSamples;
        for (std::size_t ch = 0; ch < channels; ++ch)
            block.samples[ch].assign(samples[ch], samples[ch] + numSamples);
        std::unique_lock<std::mutex> lock(mutex);
        space.wait(lock, [this] { return queue.size() < maximumQueued || failure; });
        if (failure)
            return; // finish() reports it
        queue.push_back(std::move(block));
        lock.unlock();
        ready.notify_one();
    }

    // Waits for every block to be measured. Throws what a meter threw.
    void finish()
    {
        stop();
        if (failure)
            std::rethrow_exception(failure);
        output.finish();
    }

    const OutputMeter& outputPeaks() const { return output; }
    LoudnessFigures inputFigures() const { return inputLoudness.figures(); }
    LoudnessFigures outputFigures() const { return outputLoudness.figures(); }

private:
    struct Block
    {
        int length = 0;
        std::array<std::vector<float>, 2> samples;
    };

    void measure(const float* const* samples, int numSamples)
    {
        output.process(samples, numSamples);
        outputLoudness.process(samples, numSamples);
    }

    void drain()
    {
        for (;;)
        {
            std::unique_lock<std::mutex> lock(mutex);
            ready.wait(lock, [this] { return ! queue.empty() || finished; });
            if (queue.empty())
                return;
            auto block = std::move(queue.front());
            queue.pop_front();
            lock.unlock();
            space.notify_one();
            try
            {
                std::array<const float*, 2> pointers {};
                for (std::size_t ch = 0; ch < channels; ++ch)
                    pointers[ch] = block.samples[ch].data();
                measure(pointers.data(), block.length);
            }
            catch (...)
            {
                const std::lock_guard<std::mutex> relock(mutex);
                failure = std::current_exception();
                queue.clear();
                space.notify_all();
                return;
            }
        }
    }

    void stop()
    {
        if (! worker.joinable())
            return;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            finished = true;
        }
        ready.notify_one();
        worker.join();
    }

    static constexpr std::size_t maximumQueued = 64;

    std::size_t channels;
    OutputMeter output;            // on the worker, if there is one
    LoudnessMeter inputLoudness;   // on the render's thread
    LoudnessMeter outputLoudness;  // on the worker, if there is one
    std::array<std::vector<float>, 2> inputScratch;

    std::mutex mutex;
    std::condition_variable ready;
    std::condition_variable space;
    std::deque<Block> queue;
    bool finished = false;
    std::exception_ptr failure;
    std::thread worker;
};

// One file through one processor, its output appearing complete or not at all.
struct FileJob
{
    std::string input;  // "-" for stdin
    std::string output; // "-" for stdout
    std::string dry;    // the demo's unprocessed file, written first; empty otherwise
    std::string saveState; // empty: none
};

// The summary of a render: what went in and out, and what was measured.
Summary summarise(const FileJob& job, const std::string& inputFormat, const std::string& outputName,
                  const std::string& outputFormat, int bits, const Options& options, const RenderSetup& setup,
                  const RenderResult& result, const RenderMeters& meters, std::int64_t clipped)
{
    Summary summary;
    summary.input = ! job.dry.empty() ? job.dry : (isStream(job.input) ? std::string("stdin") : job.input);
    summary.output = outputName;
    summary.dry = job.dry;
    summary.inputFormat = inputFormat;
    summary.outputFormat = outputFormat;
    summary.sampleRate = setup.sampleRate;
    summary.numChannels = setup.numChannels;
    summary.length = setup.length;
    summary.bits = bits;
    summary.blockSize = options.blockSize;
    summary.latencyCompensated = options.compensateLatency;
    summary.latency = result.latency;
    summary.inputPeak = result.inputPeak;
    summary.nonfiniteInputSamples = result.nonfiniteInputSamples;
    summary.inputSamplesBeyondLimit = result.inputSamplesBeyondLimit;
    summary.outputPeak = meters.outputPeaks().samplePeak();
    summary.outputTruePeak = meters.outputPeaks().truePeak();
    summary.samplesOver = meters.outputPeaks().samplesOver();
    summary.clippedInConversion = clipped;
    summary.inputLoudness = meters.inputFigures();
    summary.outputLoudness = meters.outputFigures();
    summary.seconds = result.seconds;
    return summary;
}

Summary renderFile(const FileJob& job, const Options& options, juce::AudioProcessor& processor, bool alone)
{
    const auto format = formatFor(job.output, options);
    const auto bits = bitsFor(format, options);
    const bool demo = ! job.dry.empty();

    std::unique_ptr<InputFile> input;
    if (! demo)
    {
        input = std::make_unique<InputFile>(job.input);
        for (const auto& warning : input->warnings())
            std::cerr << "ondrel-render: warning: " + warning + "\n";
    }
    checkOutput(job.output, demo ? nullptr : &job.input, options.force);
    if (demo)
        checkOutput(job.dry, nullptr, options.force);
    if (! job.saveState.empty())
        checkOutput(job.saveState, demo ? nullptr : &job.input, options.force);

    // Places for every output before any work is done, so an unwritable one fails at once.
    auto out = placeFor(job.output);
    std::unique_ptr<AtomicFile> dry;
    if (demo)
    {
        dry = std::make_unique<AtomicFile>(fileFor(job.dry));
        auto signal = makeDemoSignal();
        AudioOutput dryWriter(dry->temporary(), job.dry, format, demoSampleRate, signal.getNumChannels(), bits);
        dryWriter.write(signal.getArrayOfWritePointers(), signal.getNumSamples());
        dryWriter.close(signal.getNumSamples());
        input = std::make_unique<InputFile>(dry->temporary().getFullPathName().toStdString());
    }
    std::unique_ptr<AtomicFile> stateOut;
    if (! job.saveState.empty())
        stateOut = std::make_unique<AtomicFile>(fileFor(job.saveState));

    RenderSetup setup;
    setup.sampleRate = input->sampleRate();
    setup.numChannels = input->numChannels();
    setup.length = input->length();
    setup.blockSize = options.blockSize;
    setup.compensateLatency = options.compensateLatency;

    const auto outputName = writesToStdout(job.output) ? std::string("stdout") : job.output;
    // Output to a stream is made whole in TMPDIR first: a disk that fills there is TMPDIR's.
    const auto writingName = isStream(job.output) || isDevice(job.output)
                                 ? outputName + " (made whole first in the temporary directory "
                                       + out->temporary().getParentDirectory().getFullPathName().toStdString() + ", TMPDIR)"
                                 : outputName;
    AudioOutput writer(out->temporary(), writingName, format, setup.sampleRate, setup.numChannels, bits);
    RenderMeters meters(setup.numChannels, setup.sampleRate, alone);
    ProgressBar bar(setup.length, setup.sampleRate, alone);

    const auto result = render(
        processor, setup,
        [&](float* const* channels, std::int64_t start, int n) {
            input->read(channels, start, n);
            meters.input(channels, n);
        },
        [&](float* const* channels, int n) {
            writer.write(channels, n);
            meters.written(channels, n);
        },
        [&](std::int64_t done) { bar.update(done); });
    meters.finish();
    writer.close(setup.length);
    bar.clear();

    // Everything is written; only the renames are left.
    if (stateOut)
        fillTemporary(*stateOut, saveState(processor));
    if (dry)
        dry->commit();
    out->commit();
    if (stateOut)
        stateOut->commit();

    return summarise(job, input->formatName(), outputName, describeOutput(format, bits), bits, options, setup, result, meters,
                     writer.clippedSamples());
}

// stdin to stdout as WAV, rendered as it arrives (--stream): memory and disk stay bounded at any
// length, and the output, behind the input by a block and the latency, ends with it. What has
// gone out cannot be taken back: a stream cut short before its size field says is refused
// after the samples that came.
Summary renderStream(StreamInput& input, const FileJob& job, const Options& options, juce::AudioProcessor& processor)
{
    const auto bits = bitsFor(OutputFormat::wav, options);
    RenderSetup setup;
    setup.sampleRate = input.sampleRate();
    setup.numChannels = input.numChannels();
    setup.blockSize = options.blockSize;
    setup.compensateLatency = options.compensateLatency;
    setup.untilInputEnds = true;

    StreamOutput writer(STDOUT_FILENO, setup.sampleRate, setup.numChannels, bits);
    RenderMeters meters(setup.numChannels, setup.sampleRate, true);
    const auto result = render(
        processor, setup,
        [&](float* const* channels, int n) {
            const auto got = input.read(channels, n);
            meters.input(channels, got);
            return got;
        },
        [&](float* const* channels, int n) {
            writer.write(channels, n);
            meters.written(channels, n);
        },
        {});
    meters.finish();
    if (! input.shortfall().empty())
        throw Failure(Exit::inputUnsupported, "input stdin is truncated: " + input.shortfall() + "; the "
                                                  + std::to_string(result.length) + " samples before it have been written");
    setup.length = result.length;
    return summarise(job, input.formatName(), "stdout", describeOutput(OutputFormat::wav, bits), bits, options, setup, result,
                     meters, writer.clippedSamples());
}

// The lines that tell of input samples the processor reads as 0; empty when there are none.
std::string nonfiniteWarning(const Summary& summary)
{
    std::string lines;
    if (summary.nonfiniteInputSamples > 0)
        lines += "ondrel-render: " + summary.input + ": " + std::to_string(summary.nonfiniteInputSamples)
                 + " input samples are not finite (NaN or infinite); they count as 0\n";
    if (summary.inputSamplesBeyondLimit > 0)
        lines += "ondrel-render: " + summary.input + ": " + std::to_string(summary.inputSamplesBeyondLimit)
                 + " input samples are beyond the input stage's limit (2^100 after the gain); they count as 0\n";
    return lines;
}

std::optional<juce::MemoryBlock> loadState(const Options& options)
{
    if (options.stateFile)
        return loadStateFile(fileFor(*options.stateFile));
    return std::nullopt;
}

std::unique_ptr<juce::AudioProcessor> configuredProcessor(const Options& options, const std::optional<juce::MemoryBlock>& state)
{
    auto processor = createProcessor();
    applySettings(*processor, state ? &*state : nullptr, options.preset, options.settings);
    return processor;
}

int renderOne(const Options& options)
{
    const bool demo = options.mode == Options::Mode::demo;
    FileJob job;
    job.input = demo ? std::string() : options.inputs.front();
    job.output = options.output;
    if (demo)
    {
        if (isStream(options.output) || isDevice(options.output))
            throw Failure(Exit::usage, "--demo needs a file name, not a stream");
        job.dry = dryFileName(options.output);
    }
    if (options.saveStateFile)
        job.saveState = *options.saveStateFile;
    formatFor(job.output, options); // a bad name fails before anything is read
    bitsFor(formatFor(job.output, options), options);

    std::vector<std::string> outputs { job.output };
    if (demo)
        outputs.push_back(job.dry);
    if (! job.saveState.empty())
    {
        if (isStream(job.saveState))
            throw Failure(Exit::usage, "--save-state needs a file name, not stdout");
        outputs.push_back(job.saveState);
    }
    for (std::size_t i = 0; i < outputs.size(); ++i)
        for (std::size_t j = i + 1; j < outputs.size(); ++j)
            if (sameFile(outputs[i], outputs[j]))
                throw Failure(Exit::usage, "two outputs are the same file: " + outputs[i] + " and " + outputs[j]);

    const auto state = loadState(options);
    auto processor = configuredProcessor(options, state);
    // --stream: stdin to stdout as it arrives.
    std::optional<StreamInput> stream;
    if (options.stream)
    {
        if (! isStream(job.input) || ! isStream(job.output) || formatFor(job.output, options) != OutputFormat::wav
            || ! job.saveState.empty())
            throw Failure(Exit::usage, "--stream renders stdin to stdout as WAV: give \"-\" as IN and OUT, and no --format "
                                       "other than wav or --save-state");
        if (::isatty(STDIN_FILENO) != 0)
            throw Failure(Exit::inputUnreadable, "stdin is a terminal: pipe audio into it");
        stream.emplace(STDIN_FILENO, "stdin");
        if (! stream->streamable())
            throw Failure(Exit::inputUnsupported, "--stream reads WAV or RF64 of 8- to 32-bit integer or 32- or 64-bit float "
                                                  "samples, mono or stereo at 22050 to 384000 Hz; stdin is not such a stream "
                                                  "(without --stream it is read whole first)");
    }
    const auto summary = stream ? renderStream(*stream, job, options, *processor) : renderFile(job, options, *processor, true);

    // With the audio on stdout the summary goes to stderr.
    auto& report = writesToStdout(job.output) ? std::cerr : std::cout;
    std::cerr << nonfiniteWarning(summary) << std::flush;
    report << (options.json ? formatJson(summary) + "\n" : formatText(summary)) << std::flush;
    return 0;
}

// input/name.ext -> DIR/name SUFFIX .ext, the extension of the output's format. Names are
// bytes, whatever their encoding: the output's keeps the input's as they are.
std::string batchOutputName(const std::string& input, const Options& options)
{
    const std::filesystem::path file(input);
    std::string extension;
    if (options.format)
        extension = extensionOf(*options.format);
    else if (outputFormatForName(input))
        extension = file.extension().string().substr(1); // as the input spells it
    else
        extension = "wav";
    const auto name = file.stem().string() + options.suffix + "." + extension;
    return (std::filesystem::path(*options.outputDirectory) / name).string();
}

int renderBatch(const Options& options)
{
    if (options.saveStateFile)
        throw Failure(Exit::usage, "--save-state works with one IN OUT pair, not with --output-dir");
    if (isStream(*options.outputDirectory))
        throw Failure(Exit::usage, "--output-dir needs a directory, not stdout");

    std::vector<FileJob> jobs;
    for (const auto& input : options.inputs)
        jobs.push_back({ input, isStream(input) ? std::string(standardStream) : batchOutputName(input, options), {}, {} });
    // Outputs that are one file, found in one pass rather than by comparing every pair.
    std::vector<std::string> identities;
    std::map<std::string, std::vector<std::size_t>> byIdentity;
    for (std::size_t i = 0; i < jobs.size(); ++i)
    {
        identities.push_back(fileIdentity(jobs[i].output));
        byIdentity[identities.back()].push_back(i);
    }
    for (std::size_t i = 0; i < jobs.size(); ++i)
    {
        formatFor(jobs[i].output, options);
        bitsFor(formatFor(jobs[i].output, options), options);
        const auto& same = byIdentity[identities[i]];
        if (same.size() > 1 && same.front() == i)
            throw Failure(Exit::usage, jobs[i].input + " and " + jobs[same[1]].input + " would both be written to "
                                           + jobs[i].output + " (rename one, or give --suffix)");
    }

    {
        std::error_code error;
        std::filesystem::create_directories(*options.outputDirectory, error);
        if (! std::filesystem::is_directory(*options.outputDirectory))
            throw Failure(Exit::outputUnwritable, "cannot make the output directory " + *options.outputDirectory
                                                      + (error ? ": " + error.message() : std::string()));
    }

    const auto state = loadState(options);
    const auto cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const auto workers = std::max(1, std::min(options.jobs > 0 ? options.jobs : cores, static_cast<int>(jobs.size())));

    // One processor per worker, made here on the main thread as a host makes its instances, and
    // used for one file after another (each render prepares it afresh).
    std::vector<std::unique_ptr<juce::AudioProcessor>> processors;
    for (int w = 0; w < workers; ++w)
        processors.push_back(configuredProcessor(options, state));

    std::mutex printing;
    std::atomic<std::size_t> next { 0 };
    std::atomic<int> worst { 0 };
    std::atomic<int> failed { 0 };
    double audioSeconds = 0.0; // under `printing`
    const auto started = std::chrono::steady_clock::now();

    const auto work = [&](juce::AudioProcessor& processor) {
        for (auto index = next++; index < jobs.size(); index = next++)
        {
            const auto& job = jobs[index];
            int code = 0;
            std::string message;
            Summary summary;
            try
            {
                summary = renderFile(job, options, processor, false);
            }
            catch (const Failure& failure)
            {
                code = static_cast<int>(failure.code);
                message = failure.what();
            }
            catch (const std::exception& e)
            {
                code = static_cast<int>(Exit::internalError);
                message = std::string("internal error: ") + e.what();
            }

            const std::lock_guard<std::mutex> lock(printing);
            auto& report = isStream(job.output) ? std::cerr : std::cout;
            if (code == 0)
            {
                audioSeconds += summary.audioSeconds();
                std::cerr << nonfiniteWarning(summary);
                report << (options.json ? formatJson(summary) : formatLine(summary)) << "\n";
            }
            else
            {
                ++failed;
                int previous = worst.load();
                while (previous < code && ! worst.compare_exchange_weak(previous, code)) {}
                std::cerr << "ondrel-render: " << job.input << ": " << message << "\n";
                if (options.json)
                    report << JsonObject().add("input", job.input).add("output", job.output).add("exit_code", code)
                                  .add("error", message).text()
                           << "\n";
            }
            report << std::flush;
            std::cerr << std::flush;
        }
    };

    std::vector<std::thread> threads;
    for (int w = 1; w < workers; ++w)
        threads.emplace_back(work, std::ref(*processors[static_cast<std::size_t>(w)]));
    work(*processors.front());
    for (auto& thread : threads)
        thread.join();

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const double speed = speedOf(audioSeconds, seconds);
    const auto total = static_cast<int>(jobs.size());
    auto& report = jobs.size() == 1 && isStream(jobs.front().output) ? std::cerr : std::cout;
    if (options.json)
        report << JsonObject()
                      .add("files", total)
                      .add("rendered", total - failed.load())
                      .add("failed", failed.load())
                      .add("exit_code", worst.load())
                      .add("jobs", workers)
                      .add("audio_seconds", roundTo(audioSeconds, 6))
                      .add("seconds", roundTo(seconds, 6))
                      .add("speed", roundTo(speed, 1))
                      .text()
               << "\n";
    else
    {
        char text[256];
        std::snprintf(text, sizeof text, "total: %d of %d files rendered, %d failed; %.3f s of audio in %.3f s", total - failed.load(),
                      total, failed.load(), audioSeconds, seconds);
        report << text;
        if (! std::isnan(speed))
        {
            std::snprintf(text, sizeof text, " (%.1fx real time", speed);
            report << text;
        }
        else
            report << " (too quick to time";
        report << ", " << workers << (workers == 1 ? " job)" : " jobs)") << "\n";
    }
    report << std::flush;
    return worst.load();
}

int run(const Options& options)
{
    if (options.mode == Options::Mode::help)
    {
        std::cout << helpText();
        return 0;
    }
    if (options.mode == Options::Mode::version)
    {
        std::cout << "ondrel-render " << JucePlugin_VersionString << "\n";
        return 0;
    }
    if (options.outputDirectory)
        return renderBatch(options);
    return renderOne(options);
}
} // namespace

std::string dryFileName(const std::string& output)
{
    const auto slash = output.find_last_of('/');
    const auto dot = output.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == (slash == std::string::npos ? 0 : slash + 1))
        return output + "-dry";
    return output.substr(0, dot) + "-dry" + output.substr(dot);
}

int runCommandLine(const std::vector<std::string>& arguments)
{
    try
    {
        return run(parseArguments(arguments));
    }
    catch (const Failure& failure)
    {
        std::cerr << "ondrel-render: " << failure.what() << std::endl;
        return static_cast<int>(failure.code);
    }
    catch (const std::exception& e)
    {
        std::cerr << "ondrel-render: internal error: " << e.what() << std::endl;
        return static_cast<int>(Exit::internalError);
    }
}
} // namespace ondrel::render
