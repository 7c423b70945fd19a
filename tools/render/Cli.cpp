/*
 * Turns a parsed command line into renders, printed summaries and an exit code. Errors travel as
 * exceptions: runCommandLine() makes a message and a code of them, except in a batch, where the
 * workers catch what one file's render throws and go on with the next. Single and batch renders
 * share renderFile(), which works on temporary files and commits them at the end, while --stream
 * goes through renderStream(), which writes as it goes. renderOne() and renderBatch() check the
 * options before they render. Batch workers share an atomic job index and a lock for printing.
 */
#include "Cli.h"

#include "AudioFiles.h"
#include "AudioWriter.h"
#include "Chunks.h"
#include "DemoSignal.h"
#include "ExitCodes.h"
#include "Help.h"
#include "InputFile.h"
#include "Json.h"
#include "MeterThread.h"
#include "Options.h"
#include "OutputFile.h"
#include "Outputs.h"
#include "Platform.h"
#include "Progress.h"
#include "Render.h"
#include "StateFile.h"
#include "Streaming.h"
#include "Summary.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

namespace ondrel::render
{
namespace
{
// One file through one processor, its output appearing complete or not at all.
struct FileJob
{
    std::string input;  // "-" for stdin
    std::string output; // "-" for stdout; empty: none (-n)
    std::string dry;    // the demo's unprocessed file, written first; empty otherwise
    std::string saveState; // empty: none
};

// The summary of a render: what went in and out, what it was rendered with, and what was
// measured. outputFormat and clipped apply only when the render wrote a file (job.output not empty).
Summary summarise(const FileJob& job, const std::string& inputFormat, const std::string& outputName,
                  const std::string& outputFormat, int bits, const Options& options, juce::AudioProcessor& processor,
                  const RenderSetup& setup, const RenderResult& result, const RenderMeters& meters, std::int64_t clipped)
{
    const bool writes = ! job.output.empty();
    Summary summary;
    // A demo has no input path: renderFile() reads back the dry file it has just written, so that
    // one is named as the input.
    summary.input = ! job.dry.empty() ? job.dry : (isStream(job.input) ? std::string("stdin") : job.input);
    summary.output = outputName;
    summary.dry = job.dry;
    summary.inputFormat = inputFormat;
    summary.written = writes;
    // The caller passes a description even when nothing was written, so it is blanked here.
    summary.outputFormat = writes ? outputFormat : std::string();
    summary.stateFile = options.stateFile.value_or(std::string());
    summary.preset = options.preset.value_or(std::string());
    summary.parameters = parameterValues(processor);
    summary.metered = options.meters;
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
    summary.clippedInConversion = writes ? clipped : 0;
    summary.inputLoudness = meters.inputFigures();
    summary.outputLoudness = meters.outputFigures();
    summary.seconds = result.seconds;
    return summary;
}

// The order matters: open the input, check the outputs, make their temporaries, render, close, and
// commit last. An exception before the commits leaves with none of them run. `alone` is true for a
// single render and false in a batch, where several of these calls run at once, each on its own
// processor.
Summary renderFile(const FileJob& job, const Options& options, juce::AudioProcessor& processor, bool alone)
{
    const bool writes = ! job.output.empty();
    // An empty job.output names no format, so none is derived from it: wav at 32 bits is taken,
    // and no output writer is opened with it.
    const auto format = writes ? formatFor(job.output, options) : OutputFormat::wav;
    const auto bits = writes ? bitsFor(format, options) : 32;
    const bool demo = ! job.dry.empty();

    std::unique_ptr<InputFile> input;
    if (! demo)
    {
        input = std::make_unique<InputFile>(job.input);
        // Joined into one string for a single insertion: batch workers get here without holding
        // the `printing` lock, and separate pieces could be split by another worker's output.
        for (const auto& warning : input->warnings())
            std::cerr << "ondrel-render: warning: " + warning + "\n";
    }
    if (writes)
        checkOutput(job.output, demo ? nullptr : &job.input, options.force);
    if (demo)
        checkOutput(job.dry, nullptr, options.force);
    if (! job.saveState.empty())
        checkOutput(job.saveState, demo ? nullptr : &job.input, options.force);

    // Places for every output before any work is done, so an unwritable one fails at once.
    auto out = writes ? placeFor(job.output) : nullptr;
    std::unique_ptr<AtomicFile> dry;
    if (demo)
    {
        dry = std::make_unique<AtomicFile>(fileFor(job.dry));
        auto signal = makeDemoSignal();
        AudioOutput dryWriter(dry->temporary(), job.dry, format, demoSampleRate, signal.getNumChannels(), bits);
        dryWriter.write(signal.getArrayOfWritePointers(), signal.getNumSamples());
        // Must come before the InputFile below: closing writes the final header, from which the
        // reader takes the length.
        dryWriter.close(signal.getNumSamples());
        // Read from the temporary, since the dry file gets its own name only at the commit. The
        // demo is thus rendered from the samples as written, dithered at 16 or 24 bits, just as a
        // file given by the user would be.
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

    const auto outputName = writes && writesToStdout(job.output) ? std::string("stdout") : job.output;
    std::unique_ptr<AudioOutput> writer;
    if (writes)
    {
        // Output to a stream is made whole in TMPDIR first: a disk that fills there is TMPDIR's.
        const auto writingName = isStream(job.output) || isDevice(job.output)
                                     ? outputName + " (made whole first in the temporary directory "
                                           + out->temporary().getParentDirectory().getFullPathName().toStdString() + ", TMPDIR)"
                                     : outputName;
        // Opens the temporary that `out` has already made; AudioOutput does not create a file.
        // Declared after `out`, the writer is also destroyed first, so on an exception its handle
        // is closed by the time `out` goes.
        writer = std::make_unique<AudioOutput>(out->temporary(), writingName, format, setup.sampleRate, setup.numChannels, bits);
    }
    RenderMeters meters(setup.numChannels, setup.sampleRate, alone, options.meters);
    ProgressBar bar(setup.length, setup.sampleRate, alone);

    // The file is read, written and measured a chunk at a time, whatever the block size.
    ChunkedSource source(setup.numChannels, setup.length, [&](float* const* channels, std::int64_t start, int n) {
        // Measured between the read and the processor, so that the input figures describe the
        // samples before any processing. With a block size of 1 this still runs only once per 4096
        // samples.
        input->read(channels, start, n);
        meters.input(channels, n);
    });
    ChunkedSink sink(setup.numChannels, [&](float* const* channels, int n) {
        // Write first, then measure: for integer output write() replaces the samples in place with
        // their quantised values, and the meters are to see what the file holds.
        if (writer)
            writer->write(channels, n);
        meters.written(channels, n);
    });
    // The render moves blocks of options.blockSize; these lambdas only pass them to the chunk
    // buffers. The buffers' own callbacks refer to `input`, `writer` and `meters`, which must
    // therefore outlive this call.
    const auto result = render(
        processor, setup, [&](float* const* channels, std::int64_t start, int n) { source.read(channels, start, n); },
        [&](float* const* channels, int n) { sink.write(channels, n); }, [&](std::int64_t done) { bar.update(done); });
    // Sends on the last partial chunk. At a block size of 512, a length of 10000 has put out two
    // chunks of 4096 by now and 1808 samples are still waiting; without this they would be neither
    // written nor measured, and close() would find the file too short.
    sink.flush();
    meters.finish();
    // Throws unless the file reads back with setup.length frames and the same number of channels,
    // so it has to come before the commits.
    if (writer)
        writer->close(setup.length);
    bar.clear();

    // Everything is written; only the renames are left.
    if (stateOut)
        fillTemporary(*stateOut, saveState(processor));
    if (dry)
        dry->commit();
    if (out)
        out->commit();
    if (stateOut)
        stateOut->commit();

    // clippedSamples() still answers after close(): the counts live in the quantisers, not in the
    // file handle.
    return summarise(job, input->formatName(), outputName, describeOutput(format, bits), bits, options, processor, setup, result,
                     meters, writer ? writer->clippedSamples() : 0);
}

// stdin to stdout as WAV, rendered as it arrives (--stream): memory and disk stay bounded at any
// length, and the output, behind the input by a block, a chunk and the latency, ends with it. What
// has gone out cannot be taken back: a stream cut short before its size field says is refused
// after the samples that came. With -n (job.output empty) nothing is written, only measured.
Summary renderStream(StreamInput& input, const FileJob& job, const Options& options, juce::AudioProcessor& processor)
{
    const bool writes = ! job.output.empty();
    const auto bits = writes ? bitsFor(OutputFormat::wav, options) : 32;
    RenderSetup setup;
    setup.sampleRate = input.sampleRate();
    setup.numChannels = input.numChannels();
    setup.blockSize = options.blockSize;
    setup.compensateLatency = options.compensateLatency;
    // No length is set here, as it is not known ahead. The input callback tells the render how
    // much came, and result.length tells afterwards how much there was in all.
    setup.untilInputEnds = true;

    std::optional<StreamOutput> writer;
    if (writes)
        writer.emplace(platform::standardOutput, setup.sampleRate, setup.numChannels, bits);
    RenderMeters meters(setup.numChannels, setup.sampleRate, true, options.meters);
    // The stream's length is not known ahead, so the input is read as the render asks for it;
    // the meters and the output get it a chunk at a time, whatever the block size.
    ChunkedSink measured(setup.numChannels, [&](float* const* channels, int n) { meters.input(channels, n); });
    ChunkedSink sink(setup.numChannels, [&](float* const* channels, int n) {
        if (writer)
            writer->write(channels, n);
        meters.written(channels, n);
    });
    const auto result = render(
        processor, setup,
        [&](float* const* channels, int n) {
            // `got` may be less than n. Only the samples that arrived are measured, and their
            // count goes back to the render, which has no length to go by.
            const auto got = input.read(channels, n);
            measured.write(channels, got);
            return got;
        },
        [&](float* const* channels, int n) { sink.write(channels, n); }, {});
    // Each buffer may hold up to 4095 samples here. They must be emptied before writer->finish()
    // and meters.finish(), or the end of the stream would be lost to both.
    measured.flush();
    sink.flush();
    if (writer)
        writer->finish();
    meters.finish();
    // Checked only now, so that the samples that did arrive are written and the output is finished
    // before the failure is raised. No summary is made in that case.
    if (! input.shortfall().empty())
        throw Failure(Exit::inputUnsupported, "input stdin is truncated: " + input.shortfall() + "; the "
                                                  + std::to_string(result.length) + " samples before it have been "
                                                  + (writes ? "written" : "measured"));
    // summarise() takes the length from the setup, so the one the render counted is filled in
    // first.
    setup.length = result.length;
    return summarise(job, input.formatName(), writes ? "stdout" : std::string(), describeOutput(OutputFormat::wav, bits), bits,
                     options, processor, setup, result, meters, writer ? writer->clippedSamples() : 0);
}

// The lines that tell of input samples the processor reads as 0; empty when there are none.
std::string nonfiniteWarning(const Summary& summary)
{
    // Both counts can be above 0, which gives two lines. Each ends in its own newline, so callers
    // print the result as it is, and an empty string prints nothing.
    std::string lines;
    if (summary.nonfiniteInputSamples > 0)
        lines += "ondrel-render: " + summary.input + ": " + std::to_string(summary.nonfiniteInputSamples)
                 + " input samples are not finite (NaN or infinite); they count as 0\n";
    if (summary.inputSamplesBeyondLimit > 0)
        lines += "ondrel-render: " + summary.input + ": " + std::to_string(summary.inputSamplesBeyondLimit)
                 + " input samples are beyond the input stage's limit (2^100 after the gain); they count as 0\n";
    return lines;
}

// Loaded once per run: a batch hands the same block to the processor of each worker.
std::optional<juce::MemoryBlock> loadState(const Options& options)
{
    if (options.stateFile)
        return loadStateFile(fileFor(*options.stateFile));
    return std::nullopt;
}

// Makes a new processor on each call, so that batch workers share none. A missing state is passed
// on as a null pointer.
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
        // The dry file's name is built from the output's, and neither stdout nor a device gives a
        // name to build on.
        if (isStream(options.output) || isDevice(options.output))
            throw Failure(Exit::usage, "--demo needs a file name, not a stream");
        job.dry = dryFileName(options.output);
    }
    if (options.saveStateFile)
        job.saveState = *options.saveStateFile;
    if (! options.analyseOnly)
    {
        formatFor(job.output, options); // a bad name fails before anything is read
        // Called for what it throws: the value is dropped, and the render works it out again.
        bitsFor(formatFor(job.output, options), options);
    }

    std::vector<std::string> outputs;
    if (! options.analyseOnly)
        outputs.push_back(job.output);
    if (demo)
        outputs.push_back(job.dry);
    if (! job.saveState.empty())
    {
        if (isStream(job.saveState))
            throw Failure(Exit::usage, "--save-state needs a file name, not stdout");
        outputs.push_back(job.saveState);
    }
    // At most three names get here, so comparing each pair is cheap. They can clash without an
    // argument being repeated: a demo to mix.wav also writes mix-dry.wav, which --save-state may
    // name too.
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
        // With -n the stream is measured as it arrives and nothing is written.
        const bool toStdout = options.analyseOnly || (isStream(job.output) && formatFor(job.output, options) == OutputFormat::wav);
        // toStdout is also true for -n, although nothing goes out then, so one test covers both
        // uses. In that case the || above stops at analyseOnly and formatFor() is not called.
        if (! isStream(job.input) || ! toStdout || ! job.saveState.empty())
            throw Failure(Exit::usage, "--stream renders stdin to stdout as WAV: give \"-\" as IN and OUT (with -n, \"-\" as IN), "
                                       "and no --format other than wav or --save-state");
        // Tested before StreamInput gets the descriptor, as a read from a terminal would wait for
        // someone to type.
        if (platform::isTerminal(platform::standardInput))
            throw Failure(Exit::inputUnreadable, "stdin is a terminal: pipe audio into it");
        stream.emplace(platform::standardInput, "stdin");
        if (! stream->streamable())
            throw Failure(Exit::inputUnsupported, "--stream reads WAV or RF64 of 8- to 32-bit integer or 32- or 64-bit float "
                                                  "samples, mono or stereo at 22050 to 384000 Hz; stdin is not such a stream "
                                                  "(without --stream it is read whole first)");
    }
    const auto summary = stream ? renderStream(*stream, job, options, *processor) : renderFile(job, options, *processor, true);

    // With the audio on stdout the summary goes to stderr.
    auto& report = ! job.output.empty() && writesToStdout(job.output) ? std::cerr : std::cout;
    std::cerr << nonfiniteWarning(summary) << std::flush;
    // The JSON text needs its newline added; the plain text is printed as it comes.
    report << (options.json ? formatJson(summary) + "\n" : formatText(summary)) << std::flush;
    return 0;
}

// input/name.ext -> DIR/name SUFFIX .ext, the extension of the output's format. Names are
// bytes, whatever their encoding: the output's keeps the input's as they are.
std::string batchOutputName(const std::string& input, const Options& options)
{
    const std::filesystem::path file(input);
    std::string extension;
    // A format given as an option decides first. Otherwise an input name that already tells an
    // output format keeps its extension, and the rest become wav. substr(1) drops the dot that
    // extension() includes.
    if (options.format)
        extension = extensionOf(*options.format);
    else if (outputFormatForName(input))
        extension = file.extension().string().substr(1); // as the input spells it
    else
        extension = "wav";
    // stem() drops the directory and the last extension only: in/take.1.flac with suffix -m,
    // extension wav and directory out gives out/take.1-m.wav. As the directory is dropped, a/x.wav
    // and b/x.wav get the same name, which renderBatch() refuses.
    const auto name = file.stem().string() + options.suffix + "." + extension;
    return (std::filesystem::path(*options.outputDirectory) / name).string();
}

// Several files (or one with --output-dir), on worker threads; with -n nothing is written.
int renderBatch(const Options& options)
{
    // Bad options and clashing names throw before a worker starts; a file that fails later is
    // reported and counted while the others go on. options.outputDirectory must be set unless -n
    // is given, since it is dereferenced when writing.
    const bool writes = ! options.analyseOnly;
    if (options.saveStateFile)
        throw Failure(Exit::usage, "--save-state works with one IN OUT pair, not with --output-dir");
    if (options.stream)
        throw Failure(Exit::usage, "--stream renders one stream, stdin, not several files or --output-dir");
    if (writes && isStream(*options.outputDirectory))
        throw Failure(Exit::usage, "--output-dir needs a directory, not stdout");

    std::vector<FileJob> jobs;
    // Stdin has no file name to derive an output name from, so its output is stdout.
    for (const auto& input : options.inputs)
        jobs.push_back({ input, ! writes ? std::string() : (isStream(input) ? std::string(standardStream) : batchOutputName(input, options)), {}, {} });
    // Outputs that are one file, found in one pass rather than by comparing every pair.
    std::vector<std::string> identities;
    std::map<std::string, std::vector<std::size_t>> byIdentity;
    // Fills identities in step with jobs, so that identities[i] belongs to jobs[i]; the next loop
    // relies on that. With -n the test of `writes` skips both loops, as no job has an output.
    for (std::size_t i = 0; i < jobs.size() && writes; ++i)
    {
        identities.push_back(fileIdentity(jobs[i].output));
        byIdentity[identities.back()].push_back(i);
    }
    for (std::size_t i = 0; i < jobs.size() && writes; ++i)
    {
        formatFor(jobs[i].output, options);
        bitsFor(formatFor(jobs[i].output, options), options);
        const auto& same = byIdentity[identities[i]];
        // Needs the finished map, hence the second loop. If jobs 0 and 2 share an output, `same`
        // is {0, 2}, and the message names these two inputs when i is 0.
        if (same.size() > 1 && same.front() == i)
            throw Failure(Exit::usage, jobs[i].input + " and " + jobs[same[1]].input + " would both be written to "
                                           + jobs[i].output + " (rename one, or give --suffix)");
    }

    if (writes)
    {
        std::error_code error;
        std::filesystem::create_directories(*options.outputDirectory, error);
        // Whether the directory is there now decides, not the error code, which only adds its text
        // to the message. A directory that existed before passes.
        if (! std::filesystem::is_directory(*options.outputDirectory))
            throw Failure(Exit::outputUnwritable, "cannot make the output directory " + *options.outputDirectory
                                                      + (error ? ": " + error.message() : std::string()));
    }

    const auto state = loadState(options);
    // hardware_concurrency() returns 0 when it cannot tell, which counts as one core.
    const auto cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // No more workers than files: with 8 cores, 3 files and options.jobs at 0 there are 3. The
    // outer max keeps at least one, as processors.front() is used below.
    const auto workers = std::max(1, std::min(options.jobs > 0 ? options.jobs : cores, static_cast<int>(jobs.size())));

    // One processor per worker, made here on the main thread as a host makes its instances, and
    // used for one file after another (each render prepares it afresh).
    std::vector<std::unique_ptr<juce::AudioProcessor>> processors;
    for (int w = 0; w < workers; ++w)
        processors.push_back(configuredProcessor(options, state));

    // Guards audioSeconds and both output streams, so that what is reported for one file stays
    // together.
    std::mutex printing;
    std::atomic<std::size_t> next { 0 };
    std::atomic<int> worst { 0 };
    std::atomic<int> failed { 0 };
    double audioSeconds = 0.0; // under `printing`
    const auto started = std::chrono::steady_clock::now();

    // Runs on each worker until the jobs run out. next++ is atomic, so no two workers get the same
    // index, and a worker busy with a long file does not hold up the rest. Lines come out in the
    // order files finish, not the order they were given.
    const auto work = [&](juce::AudioProcessor& processor) {
        for (auto index = next++; index < jobs.size(); index = next++)
        {
            const auto& job = jobs[index];
            int code = 0;
            std::string message;
            Summary summary;
            // An exception that left a thread's function would end the process through
            // std::terminate, so the handlers turn it into a code and a message for this file
            // alone.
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

            // Taken only after the render, so that files are rendered in parallel and just the
            // reporting waits its turn.
            const std::lock_guard<std::mutex> lock(printing);
            auto& report = writes && isStream(job.output) ? std::cerr : std::cout;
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
                // Raises `worst` to `code` if that is higher: with 4 stored, a code of 6 replaces
                // it and a code of 3 does not. A failed exchange reloads `previous`, so the
                // comparison is made again with the current value.
                while (previous < code && ! worst.compare_exchange_weak(previous, code)) {}
                std::cerr << "ondrel-render: " << job.input << ": " << message << "\n";
                if (options.json)
                {
                    // A failed file gets an object of its own in place of its summary. Under -n
                    // its output is given as null rather than left out.
                    JsonObject failure;
                    failure.add("input", job.input);
                    if (writes)
                        failure.add("output", job.output);
                    else
                        failure.addNull("output");
                    report << failure.add("exit_code", code).add("error", message).text() << "\n";
                }
            }
            report << std::flush;
            std::cerr << std::flush;
        }
    };

    std::vector<std::thread> threads;
    // Starts at 1 because the main thread is the first worker, with processors.front(); a single
    // worker starts no thread. Each thread copies `work`, but its captures are references, so the
    // counters are shared. std::ref is needed because std::thread copies its arguments.
    for (int w = 1; w < workers; ++w)
        threads.emplace_back(work, std::ref(*processors[static_cast<std::size_t>(w)]));
    work(*processors.front());
    // After the joins no worker is left, so audioSeconds and the counters can be read without the
    // lock.
    for (auto& thread : threads)
        thread.join();

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // audioSeconds holds only the files that rendered, while `seconds` is the wall time of the
    // whole batch, failed files included.
    const double speed = speedOf(audioSeconds, seconds);
    const auto total = static_cast<int>(jobs.size());
    auto& report = writes && jobs.size() == 1 && isStream(jobs.front().output) ? std::cerr : std::cout;
    // The processors were all configured alike, so the parameters of the front one stand for the
    // batch.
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
                      .addRaw("parameters", settingsJson(parameterValues(*processors.front())))
                      .text()
               << "\n";
    else
    {
        // Only fixed text and numbers go through this buffer. The preset and state names, which
        // may be of any length, go straight to the stream below.
        char text[256];
        std::snprintf(text, sizeof text, "total: %d of %d files rendered, %d failed; %.3f s of audio in %.3f s", total - failed.load(),
                      total, failed.load(), audioSeconds, seconds);
        report << text;
        // NaN means that no speed could be given. Both branches open a bracket, which the job
        // count below closes.
        if (! std::isnan(speed))
        {
            std::snprintf(text, sizeof text, " (%.1fx real time", speed);
            report << text;
        }
        else
            report << " (too quick to time";
        report << ", " << workers << (workers == 1 ? " job)" : " jobs)") << "\n";
        // What every file was rendered with, once.
        report << "parameters: " << settingsText(parameterValues(*processors.front()));
        if (options.preset)
            report << " (preset " << *options.preset << ")";
        if (options.stateFile)
            report << " (state " << *options.stateFile << ")";
        report << "\n";
    }
    report << std::flush;
    // 0 when no file failed, otherwise the highest exit code among the failures.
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
    // Either condition is enough: several inputs under -n go to the batch without an output
    // directory.
    if (options.outputDirectory || options.inputs.size() > 1)
        return renderBatch(options);
    return renderOne(options);
}
} // namespace

// Puts "-dry" before the extension: out/mix.wav gives out/mix-dry.wav. The directory stays, so the
// dry file lands beside the output.
std::string dryFileName(const std::string& output)
{
    const auto slash = output.find_last_of('/');
    const auto dot = output.find_last_of('.');
    // Three cases have no extension to keep, and "-dry" goes at the end: no dot at all (mix), a
    // last dot that belongs to a directory (take.1/mix), and a dot that starts the file name
    // (out/.wav gives out/.wav-dry).
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == (slash == std::string::npos ? 0 : slash + 1))
        return output + "-dry";
    return output.substr(0, dot) + "-dry" + output.substr(dot);
}

// Parsing is inside the try as well, so a wrong argument ends like a failed render, with one line
// on stderr and an exit code. A Failure brings its own code; other standard exceptions count as
// internal errors.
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
