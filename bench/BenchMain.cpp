// main() of ondrel_bench: runs the registered benchmarks as Google Benchmark's own main would
// (all its flags work), and with --table=PATH also writes the performance table in markdown to
// PATH and prints it; with --readme=PATH it also puts the table into that file, between its two
// marker lines (see writeIntoReadme).
//
// Each table cell is the smallest "per_ch_sample" of a benchmark's repetitions: the run least
// disturbed by whatever else the machine was doing. Run with --benchmark_repetitions=5 or so.
// Rows whose benchmarks were not run (filtered out, or not written yet) show a dash.

#include "BenchSupport.h"

#include "ClipCurve.h"
#include "Oversampling.h"

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{

/** Keeps the best per-repetition value of each counter aside; on the console, a benchmark run
    with repetitions shows its mean, median, spread and best rather than every repetition. */
class CollectingReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        std::vector<Run> shown;
        for (const auto& run : runs)
        {
            if (run.run_type == Run::RT_Aggregate || run.repetitions <= 1)
                shown.push_back (run);
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            for (const auto& [name, counter] : run.counters)
            {
                auto [entry, fresh] = results[run.run_name.function_name].try_emplace (name, counter.value);
                if (! fresh)
                    entry->second = std::min (entry->second, static_cast<double> (counter.value));
            }
        }
        if (! shown.empty())
            ConsoleReporter::ReportRuns (shown);
    }

    /** The smallest value of a counter over the repetitions of a benchmark, or a negative number. */
    double best (const std::string& benchmarkName, const std::string& counter) const
    {
        const auto b = results.find (benchmarkName);
        if (b == results.end())
            return -1.0;
        const auto c = b->second.find (counter);
        return c == b->second.end() ? -1.0 : c->second;
    }

private:
    std::map<std::string, std::map<std::string, double>> results;
};

std::string cpuInfoField (const char* key)
{
    std::ifstream in ("/proc/cpuinfo");
    std::string line;
    while (std::getline (in, line))
        if (line.rfind (key, 0) == 0)
            if (const auto colon = line.find (':'); colon != std::string::npos)
                return line.substr (line.find_first_not_of (" \t", colon + 1));
    return "unknown";
}

std::string fixed (double value, int decimals)
{
    char text[64];
    std::snprintf (text, sizeof text, "%.*f", decimals, value);
    return text;
}

// A stereo instance at 48 kHz runs 96000 channel-samples a second.
double percentOfCore (double secondsPerChannelSample) { return secondsPerChannelSample * bench::numChannels * bench::sampleRate * 100.0; }

struct SampleRow
{
    const char* label;
    const char* benchmark; // without the "/busy" or "/quiet" of the load
};

// The signal path, per host sample per channel.
const SampleRow sampleRows[] = {
    { "Oversampler, ours: stereo routine", "oversamplerOursStereo" },
    { "Oversampler, ours: stereo routine without AVX (the x86-64 baseline)", "oversamplerOursStereoSse2" },
    { "Oversampler, ours: stereo routine in 1-sample host blocks", "oversamplerStereoBlocks1" },
    { "Oversampler, ours: stereo routine in 8-sample host blocks", "oversamplerStereoBlocks8" },
    { "Oversampler, ours: stereo routine in 32-sample host blocks", "oversamplerStereoBlocks32" },
    { "Oversampler, ours: stereo routine in 64-sample host blocks", "oversamplerStereoBlocks64" },
    { "Oversampler, ours: stereo routine in 512-sample host blocks", "oversamplerStereoBlocks512" },
    { "Oversampler, ours: one channel at a time", "oversamplerOursMono" },
    { "Oversampler, plain scalar stages (what the fast paths must equal)", "oversamplerScalar" },
    { "Oversampler, peer: `juce::dsp::Oversampling` (3 polyphase IIR stages, max quality)", "oversamplerPeer" },
    { "Chain, ours: `processBlock`", "chainOurs" },
    { "Chain, ours: `processBlock` in 1-sample host blocks", "chainOursBlocks1" },
    { "Chain, ours: `processBlock` in 8-sample host blocks", "chainOursBlocks8" },
    { "Chain, ours: `processBlock` in 32-sample host blocks", "chainOursBlocks32" },
    { "Chain, ours: `processBlock` in 64-sample host blocks", "chainOursBlocks64" },
    { "Chain, ours: `processBlock` in 512-sample host blocks", "chainOursBlocks512" },
    { "Chain, ours: `processBlockBypassed` (the host's bypass; the chain runs on underneath)", "chainOursBypassed" },
    { "Chain, ours: `processBlock` with the curve on AVX2 (no AVX-512)", "chainOursAvx2" },
    { "Chain, ours: `processBlock` without AVX, AVX2 and AVX-512 (the x86-64 baseline)", "chainOursSse2" },
    { "  of which the curve alone (`ClipCurve::apply`, block path, on the chain's 8x samples)", "curveAlone" },
    { "Chain, peer: framework oversampler with the one-sample curve", "chainPeer" },
};

struct Ratio
{
    const char* label;
    const char* numerator;
    const char* denominator;
};

const Ratio ratios[] = {
    { "Oversampler, ours / peer", "oversamplerOursStereo", "oversamplerPeer" },
    { "Oversampler without AVX, ours / peer", "oversamplerOursStereoSse2", "oversamplerPeer" },
    { "Chain, ours / peer", "chainOurs", "chainPeer" },
    { "Chain with the curve on AVX2, ours / peer", "chainOursAvx2", "chainPeer" },
    { "Chain at the x86-64 baseline, ours / peer", "chainOursSse2", "chainPeer" },
    { "Curve alone / peer chain", "curveAlone", "chainPeer" },
    { "Chain in 1-sample host blocks / in 512-sample blocks", "chainOursBlocks1", "chainOursBlocks512" },
    { "Chain in 8-sample host blocks / in 512-sample blocks", "chainOursBlocks8", "chainOursBlocks512" },
    { "Chain in 32-sample host blocks / in 512-sample blocks", "chainOursBlocks32", "chainOursBlocks512" },
    { "Chain in 64-sample host blocks / in 512-sample blocks", "chainOursBlocks64", "chainOursBlocks512" },
    { "Oversampler, ours / plain scalar", "oversamplerOursStereo", "oversamplerScalar" },
    { "Oversampler, stereo routine / one channel at a time", "oversamplerOursStereo", "oversamplerOursMono" },
};

// The editor, per displayed frame: benchmarks that set a "per_frame" counter under these names
// (editorMeter in MeterBench.cpp, editorPaint in EditorBench.cpp).
struct FrameRow
{
    const char* label;
    const char* benchmark;
};

const FrameRow frameRows[] = {
    { "Level meter: update + paint, 1x", "editorMeter" },
    { "Level meter: update + paint, 2x", "editorMeter2x" },
    { "Whole editor paint, 1x", "editorPaint/1x" },
    { "Whole editor paint, 2x", "editorPaint/2x" },
};
constexpr double framesPerSecond = 60.0;

// What each direct pixel part (source/pixels) saves per frame: the frame with the part drawn
// through the context minus the frame as drawn, at 1x and 2x ("%s" stands for the scale).
struct SavingRow
{
    const char* label;
    const char* direct;
    const char* plain;
};

const SavingRow savingRows[] = {
    { "Meter: background, level outline and area written directly", "editorMeter%s", "editorMeterPlain/%s_levels" },
    { "Meter: marker lines blended directly", "editorMeter%s", "editorMeterPlain/%s_markers" },
    { "Window: controls repeating their pixels", "editorPaint/%s", "editorPaint/%s_replay" },
    { "Window: backdrop copied from its image", "editorPaint/%s", "editorPaint/%s_backdrop" },
    { "Window: all of them", "editorPaint/%s", "editorPaint/%s_plain" },
};

// name with "%s" replaced by the scale's part of a benchmark's name: the 1x meter row has none.
std::string scaled (const char* name, const char* scale)
{
    std::string s (name);
    const auto at = s.find ("%s");
    const bool bareMeter = std::string (scale) == "1x" && s.rfind ("editorMeter%s", 0) == 0;
    return s.replace (at, 2, bareMeter ? "" : scale);
}

// The standalone app's process CPU with its window open, as bench/standalone-cpu.sh measures it
// (percent of one core; empty when not measured): --standalone-idle=P, --standalone-audio=P.
std::string standaloneIdle, standaloneAudio, standaloneSeconds = "30";

std::string makeTable (const CollectingReporter& results)
{
    std::ostringstream md;
    const auto perSample = [&] (const std::string& name, const char* load) { return results.best (name + "/" + load, "per_ch_sample"); };

#if defined(__clang__)
    const char* compiler = "clang ";
#elif defined(__GNUC__)
    const char* compiler = "g++ ";
#else
    const char* compiler = "";
#endif
    md << "Machine: " << cpuInfoField ("model name") << " (family " << cpuInfoField ("cpu family") << ", model "
       << cpuInfoField ("model") << "), compiler " << compiler << __VERSION__ << ", vector paths at run time: oversampler "
       << ondrel::dsp::Oversampling<float>::vectorPathName() << ", curve " << ondrel::dsp::ClipCurve::vectorPathName() << ".\n\n";
    md << "One instance: stereo, " << bench::sampleRate / 1000.0 << " kHz, " << bench::blockSize
       << "-sample blocks. *busy*: full-scale noise driven +12 dB, most 8x samples in the curve's soft region; "
          "*quiet*: noise at -20 dBFS, linear throughout. ns: time per host sample per channel (best of the "
          "repetitions); % core: share of one core a stereo 48 kHz instance needs.\n\n";

    md << "| | busy: ns | busy: % core | quiet: ns | quiet: % core |\n|---|---:|---:|---:|---:|\n";
    for (const auto& row : sampleRows)
    {
        md << "| " << row.label;
        for (const char* load : { "busy", "quiet" })
        {
            const double t = perSample (row.benchmark, load);
            if (t < 0.0)
                md << " | - | -";
            else
                md << " | " << fixed (t * 1e9, 1) << " | " << fixed (percentOfCore (t), 3);
        }
        md << " |\n";
    }

    md << "\n| ratio | busy | quiet |\n|---|---:|---:|\n";
    for (const auto& r : ratios)
    {
        md << "| " << r.label;
        for (const char* load : { "busy", "quiet" })
        {
            const double a = perSample (r.numerator, load), b = perSample (r.denominator, load);
            md << " | " << (a < 0.0 || b <= 0.0 ? std::string ("-") : fixed (a / b, 3));
        }
        md << " |\n";
    }

    md << "\nEvery fast path gives the same bits as the plain form it stands for (tests/dsp/OversamplingPipelineTest.cpp, "
          "tests/dsp/ClipCurveTest.cpp, tests/engine/ChainTest.cpp). The oversampler's stereo routine runs both channels' "
          "stages in the lanes of one vector and all six stages in one loop, each stage a sample behind the one before so "
          "that their recursions overlap; with AVX (chosen at run time) the up and the down stage of each rate share one "
          "eight-lane vector. The curve is one operation sequence for one, four, eight and sixteen lanes; with AVX-512 or AVX2 "
          "(chosen at run time) it runs sixteen or eight samples at a time, its double-precision steps eight or four "
          "to an instruction. In the busy chain "
          "the curve is still most of the time: the row below the chain is the curve alone on the same 8x samples.\n";

    md << "\n| editor, per frame | µs | % core at " << framesPerSecond << " frames/s |\n|---|---:|---:|\n";
    for (const auto& row : frameRows)
    {
        const double t = results.best (row.benchmark, "per_frame");
        md << "| " << row.label << " | "
           << (t < 0.0 ? std::string ("- | -") : fixed (t * 1e6, 1) + " | " + fixed (t * framesPerSecond * 100.0, 2))
           << " |\n";
    }
    md << "\n| direct pixel part (source/pixels), saves per frame | 1x: µs | 1x: % of the plain frame | 2x: µs | 2x: % of the plain frame |\n"
          "|---|---:|---:|---:|---:|\n";
    for (const auto& row : savingRows)
    {
        md << "| " << row.label;
        for (const char* scale : { "1x", "2x" })
        {
            const double direct = results.best (scaled (row.direct, scale), "per_frame");
            const double plain = results.best (scaled (row.plain, scale), "per_frame");
            if (direct < 0.0 || plain <= 0.0)
                md << " | - | -";
            else
                md << " | " << fixed ((plain - direct) * 1e6, 1) << " | " << fixed ((plain - direct) / plain * 100.0, 1);
        }
        md << " |\n";
    }
    md << "\n| standalone window, process CPU over " << standaloneSeconds << " s under the virtual display | % core |\n|---|---:|\n";
    md << "| idle (no audio) | " << (standaloneIdle.empty() ? "-" : standaloneIdle) << " |\n";
    md << "| audio through JACK's dummy driver (48 kHz, 256-frame periods, a sine at the inputs) | "
       << (standaloneAudio.empty() ? "-" : standaloneAudio) << " |\n";
    return md.str();
}

// The README shows the table between these two lines; --readme=PATH replaces what is between them.
constexpr const char* readmeBegin = "<!-- performance table: written by bench/run -->";
constexpr const char* readmeEnd = "<!-- end of performance table -->";

/** Puts the table between the markers of the file at path; false if the file or a marker is
    missing (the file is then left as it was). */
bool writeIntoReadme (const std::string& path, const std::string& table)
{
    std::ifstream in (path);
    if (! in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    in.close();
    const std::string old = text.str();

    const auto begin = old.find (readmeBegin);
    const auto end = begin == std::string::npos ? std::string::npos : old.find (readmeEnd, begin);
    if (end == std::string::npos)
        return false;
    const auto afterBegin = begin + std::strlen (readmeBegin);
    const std::string updated = old.substr (0, afterBegin) + "\n\n" + table + "\n" + old.substr (end);
    std::ofstream (path) << updated;
    return true;
}

} // namespace

int main (int argc, char** argv)
{
    // Our own option first; Google Benchmark must not see it.
    std::string tablePath, readmePath;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i)
    {
        if (std::strncmp (argv[i], "--table=", 8) == 0)
            tablePath = argv[i] + 8;
        else if (std::strncmp (argv[i], "--readme=", 9) == 0)
            readmePath = argv[i] + 9;
        else if (std::strncmp (argv[i], "--standalone-idle=", 18) == 0)
            standaloneIdle = argv[i] + 18;
        else if (std::strncmp (argv[i], "--standalone-audio=", 19) == 0)
            standaloneAudio = argv[i] + 19;
        else if (std::strncmp (argv[i], "--standalone-seconds=", 21) == 0)
            standaloneSeconds = argv[i] + 21;
        else
            args.push_back (argv[i]);
    }
    int count = static_cast<int> (args.size());

    benchmark::Initialize (&count, args.data());
    if (benchmark::ReportUnrecognizedArguments (count, args.data()))
        return 1;

    // The processor and its parameter store expect the framework to be up.
    const juce::ScopedJuceInitialiser_GUI framework;

    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();

    if (! tablePath.empty())
    {
        const auto table = makeTable (reporter);
        std::ofstream (tablePath) << "# Performance\n\n" << table;
        std::cout << '\n' << table;
    }
    if (! readmePath.empty() && ! writeIntoReadme (readmePath, makeTable (reporter)))
    {
        std::cerr << readmePath << ": no performance table markers (" << readmeBegin << " ... " << readmeEnd << ")\n";
        return 1;
    }
    return 0;
}
