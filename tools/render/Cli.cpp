#include "Cli.h"

#include "AudioFiles.h"
#include "DemoSignal.h"
#include "ExitCodes.h"
#include "Help.h"
#include "Meters.h"
#include "Options.h"
#include "Render.h"
#include "StateFile.h"
#include "Summary.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <unistd.h>

namespace ondrel::render
{
namespace
{
juce::File fileFor(const std::string& name)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(name.c_str()));
}

bool sameFile(const juce::File& a, const juce::File& b)
{
    if (a == b)
        return true;
    std::error_code error;
    return std::filesystem::equivalent(a.getFullPathName().toStdString(), b.getFullPathName().toStdString(), error);
}

// An output may not be the input, may not replace a file without --force, and needs a place.
void checkOutput(const std::string& name, const juce::File* input, bool force)
{
    const auto file = fileFor(name);
    if (input != nullptr && sameFile(file, *input))
        throw Failure(Exit::outputIsInput, "output " + name + " is the input file; choose another name");
    if (file.isDirectory())
        throw Failure(Exit::outputUnwritable, "cannot write " + name + ": it is a directory");
    if (file.existsAsFile() && ! force)
        throw Failure(Exit::outputExists, "output " + name + " exists; use --force to replace it");
}

void checkWavName(const std::string& name)
{
    if (! fileFor(name).hasFileExtension("wav"))
        throw Failure(Exit::usage, "OUT must be a .wav file, got '" + name + "'");
}

// A bar on stderr for renders long enough to wait for, when someone is watching.
class ProgressBar
{
public:
    ProgressBar(std::int64_t total, double sampleRate)
        : length(total), enabled(::isatty(STDERR_FILENO) != 0 && static_cast<double>(total) / sampleRate > 5.0)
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

void writeDrySignal(const juce::File& file)
{
    auto signal = makeDemoSignal();
    WavOutput dry(file, demoSampleRate, signal.getNumChannels(), 32);
    dry.write(signal.getArrayOfWritePointers(), signal.getNumSamples());
    dry.close(signal.getNumSamples());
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

    const bool demo = options.mode == Options::Mode::demo;
    checkWavName(options.output);
    const auto dryName = demo ? dryFileName(options.output) : std::string();

    std::vector<std::string> outputs { options.output };
    if (demo)
        outputs.push_back(dryName);
    if (options.saveStateFile)
        outputs.push_back(*options.saveStateFile);
    for (std::size_t i = 0; i < outputs.size(); ++i)
        for (std::size_t j = i + 1; j < outputs.size(); ++j)
            if (sameFile(fileFor(outputs[i]), fileFor(outputs[j])))
                throw Failure(Exit::usage, "two outputs are the same file: " + outputs[i] + " and " + outputs[j]);

    std::optional<juce::MemoryBlock> state;
    if (options.stateFile)
        state = loadStateFile(fileFor(*options.stateFile));

    std::unique_ptr<InputFile> input;
    if (! demo)
        input = std::make_unique<InputFile>(fileFor(options.input));
    const auto inputFile = demo ? juce::File() : fileFor(options.input);
    for (const auto& name : outputs)
        checkOutput(name, demo ? nullptr : &inputFile, options.force);

    // Places for every output before any work is done, so an unwritable one fails at once.
    AtomicFile out(fileFor(options.output));
    std::unique_ptr<AtomicFile> dry;
    if (demo)
    {
        dry = std::make_unique<AtomicFile>(fileFor(dryName));
        writeDrySignal(dry->temporary());
        input = std::make_unique<InputFile>(dry->temporary());
    }
    std::unique_ptr<AtomicFile> stateOut;
    if (options.saveStateFile)
        stateOut = std::make_unique<AtomicFile>(fileFor(*options.saveStateFile));

    auto processor = createProcessor();
    applySettings(*processor, state ? &*state : nullptr, options.preset, options.settings);

    RenderSetup setup;
    setup.sampleRate = input->sampleRate();
    setup.numChannels = input->numChannels();
    setup.length = input->length();
    setup.blockSize = options.blockSize;
    setup.compensateLatency = options.compensateLatency;

    WavOutput writer(out.temporary(), setup.sampleRate, setup.numChannels, options.bits);
    OutputMeter meter(setup.numChannels);
    ProgressBar bar(setup.length, setup.sampleRate);

    const auto result = render(
        *processor, setup, [&](float* const* channels, std::int64_t start, int n) { input->read(channels, start, n); },
        [&](float* const* channels, int n) {
            writer.write(channels, n);
            meter.process(channels, n);
        },
        [&](std::int64_t done) { bar.update(done); });
    meter.finish();
    writer.close(setup.length);
    bar.clear();

    // Everything is written; only the renames are left.
    if (stateOut)
        fillTemporary(*stateOut, saveState(*processor));
    if (dry)
        dry->commit();
    out.commit();
    if (stateOut)
        stateOut->commit();

    Summary summary;
    summary.input = demo ? dryName : options.input;
    summary.output = options.output;
    summary.dry = dryName;
    summary.inputFormat = input->formatName() + ", " + input->sampleFormat();
    summary.sampleRate = setup.sampleRate;
    summary.numChannels = setup.numChannels;
    summary.length = setup.length;
    summary.bits = options.bits;
    summary.blockSize = options.blockSize;
    summary.latencyCompensated = options.compensateLatency;
    summary.latency = result.latency;
    summary.inputPeak = result.inputPeak;
    summary.outputPeak = meter.samplePeak();
    summary.outputTruePeak = meter.truePeak();
    summary.samplesOver = meter.samplesOver();
    summary.clippedInConversion = writer.clippedSamples();
    summary.seconds = result.seconds;
    std::cout << (options.json ? formatJson(summary) : formatText(summary)) << std::flush;
    return 0;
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
