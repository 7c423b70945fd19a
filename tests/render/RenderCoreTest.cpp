// The renderer's building blocks, without the binary: option parsing, suggestions, the state
// check, the meters, the quantiser, the chunks between the render loop and the files, and the
// system's side (Platform.h).
#include "Chunks.h"
#include "Cli.h"
#include "DemoSignal.h"
#include "ExitCodes.h"
#include "Json.h"
#include "Loudness.h"
#include "Summary.h"
#include "Meters.h"
#include "Options.h"
#include "Platform.h"
#include "RenderTestSupport.h"
#include "Quantiser.h"
#include "Render.h"
#include "StateFile.h"
#include "Suggest.h"

#include <gtest/gtest.h>

#include <ebur128.h>

#include <algorithm>
#include <charconv>
#include <numeric>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <limits>

using namespace ondrel::render;

namespace
{
// Turns the parser's outcome into a plain value so that tables can compare it: the code carried by
// a thrown Failure, or Exit::ok when nothing was thrown. A command line wrongly accepted therefore
// shows up as ok against the expected code. Only Failure is caught; another exception type passes
// through and fails the test itself.
Exit failureOf(const std::vector<std::string>& arguments)
{
    try
    {
        parseArguments(arguments);
    }
    catch (const Failure& failure)
    {
        return failure.code;
    }
    return Exit::ok;
}

// A sine faded in and out over 200 samples, so that the file's edges add no ringing of their own.
std::vector<float> sine(int length, double cyclesPerSample, double phase, double amplitude)
{
    std::vector<float> samples(static_cast<std::size_t>(length));
    const double pi = juce::MathConstants<double>::pi;
    for (int i = 0; i < length; ++i)
    {
        // Counts from whichever end is nearer, as a fraction of 200 samples, capped at 1. With
        // length 4800, samples 0 and 4799 give 0, sample 100 gives 0.5, and samples 200 to 4599
        // give 1.
        const double edge = std::min(1.0, std::min(i, length - 1 - i) / 200.0);
        // A raised cosine: 0, 0.5 and 1 map to themselves, but the slope is zero at both ends, so
        // the envelope has no corner where the fade meets the silence or the steady part.
        const double fade = 0.5 - 0.5 * std::cos(pi * edge);
        samples[static_cast<std::size_t>(i)]
            = static_cast<float>(fade * amplitude * std::sin(2.0 * pi * cyclesPerSample * i + phase));
    }
    return samples;
}

// Measures a whole signal in one process() call. finish() has to come before peak() is read,
// because points near the end of the signal also depend on the silence taken to follow it.
double truePeakOf(const std::vector<float>& samples)
{
    TruePeakMeter meter;
    meter.process(samples.data(), static_cast<int>(samples.size()));
    meter.finish();
    return meter.peak();
}
} // namespace

// Pins down how words are compared: a swap of neighbouring letters costs two edits ("gian" to
// "gain"), letter case costs nothing, and against an empty word the distance is the other word's
// length.
TEST(RenderOptions, EditDistanceAndNearest)
{
    struct Case
    {
        const char* a;
        const char* b;
        std::size_t distance;
    };
    const Case cases[] = {
        { "gain", "gain", 0 },   { "gian", "gain", 2 },  { "GAIN", "gain", 0 }, { "gai", "gain", 1 },
        { "", "out", 3 },        { "trim", "", 4 },      { "kitten", "sitting", 3 },
        { "digitalclip", "digital_clip", 1 },
    };
    for (const auto& c : cases)
    {
        // Checked in both directions, since the distance must not depend on which word was typed
        // and which comes from the table.
        EXPECT_EQ(editDistance(c.a, c.b), c.distance) << c.a << " / " << c.b;
        EXPECT_EQ(editDistance(c.b, c.a), c.distance) << c.b << " / " << c.a;
    }

    const std::vector<std::string> ids { "gain", "shape", "size", "crop", "out" };
    EXPECT_EQ(nearest("gian", ids), "gain");
    EXPECT_EQ(nearest("shap", ids), "shape");
    EXPECT_EQ(nearest("sise", ids), "size");
    // With no candidates the answer is an empty string, so a caller has to treat that as "nothing
    // to suggest".
    EXPECT_EQ(nearest("anything", {}), "");
    EXPECT_EQ(nearest("s", ids), "size"); // abbreviations: the shortest word they start
    EXPECT_EQ(nearest("OU", ids), "out");
}

TEST(RenderOptions, AcceptedCommandLines)
{
    const auto o = parseArguments({ "in.wav", "out.wav", "--set", "gain=+6.5", "--set=digital_clip=off", "--preset",
                                    "smooth 6db", "--block-size", "1000", "--bits=24", "--no-latency-compensation",
                                    "--json", "--force", "--state", "a.bin", "--save-state", "b.bin" });
    EXPECT_EQ(o.mode, Options::Mode::render);
    EXPECT_EQ(o.inputs, std::vector<std::string> { "in.wav" });
    EXPECT_EQ(o.output, "out.wav");
    ASSERT_EQ(o.settings.size(), 2u);
    EXPECT_STREQ(o.settings[0].definition->id, "gain");
    EXPECT_EQ(o.settings[0].value, 6.5f);
    EXPECT_STREQ(o.settings[1].definition->id, "digital_clip");
    EXPECT_EQ(o.settings[1].value, 0.0f);
    EXPECT_EQ(o.preset, "Smooth 6dB"); // the table's own spelling
    EXPECT_EQ(o.blockSize, 1000);
    EXPECT_EQ(o.bits, 24);
    EXPECT_FALSE(o.compensateLatency);
    EXPECT_TRUE(o.json);
    EXPECT_TRUE(o.force);
    EXPECT_EQ(o.stateFile, "a.bin");
    EXPECT_EQ(o.saveStateFile, "b.bin");

    const auto defaults = parseArguments({ "a.wav", "b.wav" });
    EXPECT_EQ(defaults.blockSize, 512);
    EXPECT_FALSE(defaults.bits); // the format's own: 32-bit float for WAV, 24 bits for FLAC
    EXPECT_EQ(defaults.jobs, 0);
    EXPECT_FALSE(defaults.outputDirectory);

    const auto batch = parseArguments({ "a.wav", "b.flac", "c.mp3", "--output-dir", "out", "--suffix", "-clip", "-j", "3",
                                        "--format", "flac" });
    EXPECT_EQ(batch.inputs, (std::vector<std::string> { "a.wav", "b.flac", "c.mp3" }));
    EXPECT_EQ(batch.outputDirectory, "out");
    EXPECT_EQ(batch.suffix, "-clip");
    EXPECT_EQ(batch.jobs, 3);
    EXPECT_EQ(batch.format, OutputFormat::flac);

    const auto streams = parseArguments({ "-", "-", "--format=aiff" });
    EXPECT_EQ(streams.inputs, std::vector<std::string> { "-" });
    EXPECT_EQ(streams.output, "-");
    EXPECT_TRUE(defaults.compensateLatency);
    EXPECT_FALSE(defaults.force);

    const auto demo = parseArguments({ "--demo", "d.wav", "--preset", "Converter 6dB" });
    EXPECT_EQ(demo.mode, Options::Mode::demo);
    EXPECT_EQ(demo.output, "d.wav");

    // Range ends are inside the range; "--" ends the options.
    EXPECT_EQ(parseArguments({ "a.wav", "b.wav", "--set", "gain=-24", "--set", "crop=100" }).settings[1].value, 100.0f);
    EXPECT_EQ(parseArguments({ "--", "-in.wav", "b.wav" }).inputs.front(), "-in.wav");
    EXPECT_EQ(parseArguments({ "--help" }).mode, Options::Mode::help);

    // Habits from other tools: a short option's value joined to it, a preset's name without
    // its space (as the shell leaves --preset="Smooth 3dB" typed without the space).
    EXPECT_EQ(parseArguments({ "a.wav", "--output-dir", "o", "-j4" }).jobs, 4);
    EXPECT_EQ(parseArguments({ "a.wav", "--output-dir", "o", "--jobs=12" }).jobs, 12);
    EXPECT_EQ(parseArguments({ "a.wav", "b.wav", "--preset=smooth3db" }).preset, "Smooth 3dB");
    EXPECT_EQ(parseArguments({ "a.wav", "b.wav", "--preset=Converter6dB" }).preset, "Converter 6dB");

    // Measuring only: every argument is an input, several of them run as a batch does.
    const auto measure = parseArguments({ "a.wav", "-n", "b.flac", "--no-meters", "-j", "2" });
    EXPECT_TRUE(measure.analyseOnly);
    EXPECT_FALSE(measure.meters);
    EXPECT_EQ(measure.inputs, (std::vector<std::string> { "a.wav", "b.flac" }));
    EXPECT_EQ(measure.output, "");
    EXPECT_EQ(measure.jobs, 2);
    EXPECT_TRUE(parseArguments({ "-", "--null" }).analyseOnly);
    EXPECT_TRUE(defaults.meters);
    EXPECT_FALSE(defaults.analyseOnly);
}

TEST(RenderOptions, RejectedCommandLines)
{
    struct Case
    {
        std::vector<std::string> arguments;
        Exit code;
    };
    const Case cases[] = {
        { {}, Exit::usage },
        { { "in.wav" }, Exit::usage },
        { { "a.wav", "b.wav", "c.wav" }, Exit::usage },
        { { "a.wav", "b.wav", "--frobnicate" }, Exit::usage },
        { { "a.wav", "b.wav", "--set" }, Exit::usage },
        { { "a.wav", "b.wav", "--set", "gain" }, Exit::usage },
        { { "a.wav", "b.wav", "--set", "=3" }, Exit::usage },
        { { "a.wav", "b.wav", "--block-size", "0" }, Exit::usage },
        { { "a.wav", "b.wav", "--block-size", "12x" }, Exit::usage },
        { { "a.wav", "b.wav", "--bits", "8" }, Exit::usage },
        { { "a.wav", "b.wav", "--json=yes" }, Exit::usage },
        { { "--demo", "d.wav", "extra.wav" }, Exit::usage },
        { { "a.wav", "b.wav", "--set", "gian=3" }, Exit::unknownParameter },
        { { "a.wav", "b.wav", "--set", "Gian=3" }, Exit::unknownParameter },
        { { "a.wav", "b.wav", "--set", "gain=3%" }, Exit::badParameterValue }, // the wrong unit
        { { "a.wav", "b.wav", "--set", "crop=3dB" }, Exit::badParameterValue },
        { { "a.wav", "b.wav", "--set", "shape=0.5dB" }, Exit::badParameterValue }, // shape has no unit
        { { "a.wav", "b.wav", "--set", "gain=dB" }, Exit::badParameterValue },
        { { "a.wav", "b.wav", "--set", "zero guard=2" }, Exit::badParameterValue },
        { { "a.wav", "b.wav", "--set", "digital_clip=onn" }, Exit::badParameterValue },
        { { "a.wav", "b.wav", "--jobs", "0" }, Exit::usage },
        { { "a.wav", "b.wav", "--jobs", "2" }, Exit::usage }, // only with --output-dir
        { { "a.wav", "b.wav", "--suffix", "-x" }, Exit::usage },
        { { "a.wav", "b.wav", "--format", "mp3" }, Exit::usage },
        { { "a.wav", "--output-dir" }, Exit::usage },
        { { "--output-dir", "out" }, Exit::usage },
        { { "-", "a.wav", "--output-dir", "out" }, Exit::usage }, // stdin only alone
        { { "a.wav", "-", "--bits", "32", "--format", "flac" }, Exit::usage },
        { { "a.wav", "b.wav", "--set", "gain=24.001" }, Exit::badParameterValue },
        { { "a.wav", "b.wav", "--set", "trim=0.5" }, Exit::badParameterValue },
        { { "a.wav", "b.wav", "--set", "gain=loud" }, Exit::badParameterValue },
        { { "a.wav", "b.wav", "--set", "gain=" }, Exit::badParameterValue },
        { { "a.wav", "b.wav", "--set", "gain=+-3" }, Exit::badParameterValue },
        { { "a.wav", "b.wav", "--set", "gain=nan" }, Exit::badParameterValue },
        { { "a.wav", "b.wav", "--set", "out=-inf" }, Exit::badParameterValue },
        { { "a.wav", "b.wav", "--set", "digital_clip=0.7" }, Exit::badParameterValue },
        { { "a.wav", "b.wav", "--preset", "Smooth 9dB" }, Exit::unknownPreset },
        { { "a.wav", "b.wav", "-j4" }, Exit::usage },
        { { "a.wav", "--output-dir", "o", "-jx" }, Exit::usage },
        { { "a.wav", "--output-dir", "o", "-j" }, Exit::usage },
        { { "-x.wav", "b.wav" }, Exit::usage },
        { { "-n" }, Exit::usage },
        { { "a.wav", "-n", "--output-dir", "o" }, Exit::usage },
        { { "-n", "--demo", "d.wav" }, Exit::usage },
        { { "a.wav", "-n", "--bits", "16" }, Exit::usage },
        { { "a.wav", "-n", "--format", "flac" }, Exit::usage },
        { { "a.wav", "b.wav", "-n", "--save-state", "s.bin" }, Exit::usage },
        { { "-", "b.wav", "-n" }, Exit::usage },
        { { "a.wav", "-n", "--suffix", "x" }, Exit::usage },
        { { "a.wav", "--no-meters=yes", "b.wav" }, Exit::usage },
    };
    for (const auto& c : cases)
        EXPECT_EQ(failureOf(c.arguments), c.code) << ::testing::PrintToString(c.arguments);
}

TEST(RenderOptions, SuggestionsNameTheNearestParameterOptionOrPreset)
{
    struct Case
    {
        std::vector<std::string> arguments;
        const char* suggestion; // nullptr: nothing is near enough to suggest
    };
    const Case cases[] = {
        { { "a.wav", "b.wav", "--set", "gian=1" }, "'gain', shown as Gain" },
        { { "a.wav", "b.wav", "--set", "sotf=1" }, "'size', shown as Soft" }, // by the window's name
        { { "a.wav", "b.wav", "--set", "zero_gaurd=1" }, "'digital_clip', shown as Zero Guard" },
        { { "a.wav", "b.wav", "--set", "digitl_clip=1" }, "'digital_clip'" }, // by the ID
        { { "a.wav", "b.wav", "--set", "gain_comp=1" }, "'gain_compensation'" },
        { { "a.wav", "b.wav", "--set", "Gain Comp=1" }, "'gain_compensation'" },
        { { "a.wav", "b.wav", "--preset", "Smoth 6dB" }, "'Smooth 6dB'" },
        { { "a.wav", "b.wav", "--preset", "converter" }, "'Converter 3dB'" },
        { { "a.wav", "b.wav", "--froce" }, "'--force'" },
        { { "a.wav", "b.wav", "--jsn" }, "'--json'" },
        { { "a.wav", "b.wav", "--outdir", "x" }, "'--output-dir'" },
        { { "a.wav", "b.wav", "--job", "2" }, "'--jobs'" },
        { { "a.wav", "b.wav", "--frmat", "wav" }, "'--format'" },
        { { "a.wav", "b.wav", "--blocksize", "2" }, "'--block-size'" },
        { { "a.wav", "b.wav", "--no-latency" }, "'--no-latency-compensation'" },
        { { "a.wav", "b.wav", "--state-save", "s" }, "'--save-state'" },
        { { "a.wav", "b.wav", "--xyzzy" }, nullptr },
        { { "-x.wav", "b.wav" }, nullptr },
        { { "a.wav", "b.wav", "--loudness" }, nullptr },
    };
    for (const auto& c : cases)
    {
        try
        {
            parseArguments(c.arguments);
            ADD_FAILURE() << "accepted " << ::testing::PrintToString(c.arguments);
        }
        catch (const Failure& failure)
        {
            const std::string message = failure.what();
            if (c.suggestion == nullptr)
            {
                EXPECT_EQ(message.find("did you mean"), std::string::npos) << message;
            }
            else
            {
                EXPECT_NE(message.find(std::string("did you mean ") + c.suggestion), std::string::npos) << message;
            }
        }
    }
}

TEST(RenderOptions, AFileNameStartingWithADashGetsAHint)
{
    for (const auto* name : { "-x.wav", "-take/1.flac" })
    {
        try
        {
            parseArguments({ name, "b.wav" });
            ADD_FAILURE() << "accepted " << name;
        }
        catch (const Failure& failure)
        {
            EXPECT_NE(std::string(failure.what()).find(std::string("put -- before it or write ./") + name), std::string::npos)
                << failure.what();
        }
    }
}

TEST(RenderOptions, SetTakesIdsNamesAndUnits)
{
    struct Case
    {
        const char* argument;
        const char* id;
        float value;
    };
    // Letter case is ignored, and a space, an underscore and a hyphen are interchangeable within a
    // name. The unit is optional and changes no number: "50%" is stored as 50, not 0.5.
    const Case cases[] = {
        { "gain=6", "gain", 6.0f },
        { "Gain=6", "gain", 6.0f }, // the window's name, not gain_compensation
        { "GAIN=6dB", "gain", 6.0f },
        { "gain=6 dB", "gain", 6.0f },
        { "gain=-1.5dB", "gain", -1.5f },
        { "gain=+2.25 db", "gain", 2.25f },
        { "soft=6dB", "size", 6.0f },
        { "Soft=0", "size", 0.0f },
        { "size=12", "size", 12.0f },
        { "Hard=50%", "crop", 50.0f },
        { "hard=50 %", "crop", 50.0f },
        { "crop=100", "crop", 100.0f },
        { "shape=-0.25", "shape", -0.25f },
        { "zero guard=off", "digital_clip", 0.0f },
        { "Zero_Guard=On", "digital_clip", 1.0f },
        { "zero-guard=false", "digital_clip", 0.0f },
        { "digital_clip=TRUE", "digital_clip", 1.0f },
        { "digital_clip=0", "digital_clip", 0.0f },
        { "gain compensation=1", "gain_compensation", 1.0f },
        { "Gain_Compensation=yes", "gain_compensation", 1.0f },
        { "trim=-3dB", "trim", -3.0f },
        { "Out=-6 dB", "out", -6.0f },
    };
    for (const auto& c : cases)
    {
        const auto setting = parseSetting(c.argument);
        EXPECT_STREQ(setting.definition->id, c.id) << c.argument;
        // Exact comparison is fine here because values such as 2.25, -1.5 and -0.25 have exact
        // binary representations. A value like 0.1 would need the same float rounding on both
        // sides.
        EXPECT_EQ(setting.value, c.value) << c.argument;
    }

    // Every parameter is found by its ID and by its name, whatever their case.
    for (const auto& definition : ondrel::params::definitions)
        for (std::string word : { std::string(definition.id), std::string(definition.name) })
        {
            // The cast to unsigned char is required: std::toupper is undefined for negative values
            // other than EOF, which a plain char can hold.
            for (auto& ch : word)
                ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            // Compares addresses, so the lookup must return the table's own entry. If one
            // parameter's name matched another's ID, returning the wrong one of the two would fail
            // here.
            EXPECT_EQ(findParameterByIdOrName(word), &definition) << word;
        }
}

TEST(RenderOptions, DryFileNameGoesBesideTheOutput)
{
    // The suffix goes before the extension of the last path component, whose spelling is kept. In
    // "/a.b/c" the only dot belongs to a directory, so "-dry" goes at the very end.
    const std::pair<const char*, const char*> cases[] = {
        { "demo.wav", "demo-dry.wav" },
        { "out/ondrel-demo.wav", "out/ondrel-demo-dry.wav" },
        { "/a.b/c.WAV", "/a.b/c-dry.WAV" },
        { "/a.b/c", "/a.b/c-dry" },
    };
    for (const auto& [output, dry] : cases)
        EXPECT_EQ(dryFileName(output), dry);
}

TEST(RenderState, OnlyABlobTheProcessorWouldUseIsAccepted)
{
    auto processor = createProcessor();
    const auto good = saveState(*processor);
    // Must hold before anything else is tried: the damaged blobs below are made from this one, and
    // a refusal would prove nothing if the intact blob were refused too.
    ASSERT_EQ(stateBlobProblem(good), "");

    // Works on a fresh copy of the intact blob each time, so the cases do not build on each other
    // and each problem reported comes from that one change.
    const auto mutated = [&](const std::function<void(juce::MemoryBlock&)>& change) {
        auto blob = good;
        change(blob);
        return stateBlobProblem(blob);
    };
    // Wraps a tree in a correct envelope, so that magic, length and terminator pass and the
    // verdict depends on the XML alone. The text given must be parseable, since the parsed result
    // is dereferenced without a check.
    const auto withXml = [](const char* xml) {
        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary(*juce::parseXML(xml), blob);
        return stateBlobProblem(blob);
    };

    struct Case
    {
        const char* what;
        std::string problem;
        const char* expected;
    };
    // Wraps the string in itself 40 times, giving 40 elements nested inside one another. It is
    // well-formed XML, so what is refused is its depth.
    std::string deep;
    for (int i = 0; i < 40; ++i)
        deep = "<a>" + deep + "</a>";
    // The offsets follow the blob's layout: 4 bytes of magic, a 4-byte length, the text from byte
    // 8 on, and a zero byte at the end. Cutting or appending bytes leaves the stored length as it
    // was, which is why both cases are reported through the length field.
    const Case cases[] = {
        { "empty", stateBlobProblem({}), "too short" },
        { "header only", mutated([](auto& b) { b.setSize(9); }), "too short" },
        { "wrong magic", mutated([](auto& b) { static_cast<char*>(b.getData())[0] = 'W'; }), "wrong magic" },
        { "cut short", mutated([](auto& b) { b.setSize(b.getSize() - 10); }), "length field" },
        { "trailing bytes", mutated([](auto& b) { b.append("xx", 2); }), "length field" },
        { "no terminator",
          mutated([](auto& b) { static_cast<char*>(b.getData())[b.getSize() - 1] = '>'; }), "not terminated" },
        { "text not XML", mutated([](auto& b) { static_cast<char*>(b.getData())[8] = '#'; }), "not XML" },
        // Bytes that are not UTF-8 would make the framework's parser read past the text.
        { "text not UTF-8", mutated([](auto& b) {
              // The search starts past the 8 header bytes and relies on the blob's closing zero
              // byte to stop.
              auto* text = static_cast<char*>(b.getData());
              const auto* value = std::strstr(text + 8, "value=\"");
              // The searched text value=" is 7 characters long, so adding 7 lands on the first
              // byte of the attribute's value. The byte 0xff never occurs in valid UTF-8. The
              // offset is applied to the writable pointer because the search result is const.
              text[value - text + 7] = '\xff'; // a lone byte inside an attribute value
          }),
          "not XML" },
        { "nested too deep", withXml(deep.c_str()), "not XML" },
        { "another plug-in's tree", withXml("<STATE><PARAM id=\"drive\" value=\"3\"/></STATE>"), "not an Ondrel state" },
        { "ids without values", withXml("<PARAMS><PARAM id=\"gain\"/></PARAMS>"), "not an Ondrel state" },
    };
    // Looks for a fragment instead of the full message, so the wording around it can change as
    // long as the reason stays recognisable.
    for (const auto& c : cases)
        EXPECT_NE(c.problem.find(c.expected), std::string::npos) << c.what << ": " << c.problem;

    // Any root tag and a partial parameter list are fine, as they are for the processor.
    EXPECT_EQ(withXml("<OTHER><PARAM id=\"gain\" value=\"3\"/></OTHER>"), "");
}

TEST(RenderMeters, TruePeakOfKnownSignals)
{
    const double pi = juce::MathConstants<double>::pi;
    const double a = 0.5;
    struct Case
    {
        const char* what;
        std::vector<float> samples;
        double lowest;  // the true peak lies in [lowest, highest]
        double highest;
    };
    std::vector<float> step(2000, 0.5f);
    // The fastest signal the sample rate can hold, switched on and off without a fade. Its lower
    // bound below is simply its sample peak, and the upper one is wide because the abrupt ends add
    // ringing of their own.
    std::vector<float> nyquist(2000);
    for (std::size_t i = 0; i < nyquist.size(); ++i)
        nyquist[i] = i % 2 == 0 ? 0.5f : -0.5f;

    // The bound for 0.4 fs comes from the spacing of the points. Four points a sample at 0.4
    // cycles a sample are 0.1 cycle apart, so a crest is at most 0.05 cycle, or 18 degrees, from a
    // point. The cosine of 18 degrees is 0.951, so a peak of 0.5 may read as low as about 0.476.
    const Case cases[] = {
        // Every sample of this one is 0.7071 A; the waveform between them reaches A.
        { "fs/4 at 45 degrees", sine(4800, 0.25, pi / 4.0, a), a * (1 - 2e-4), a * (1 + 2e-4) },
        { "fs/4 on its peaks", sine(4800, 0.25, pi / 2.0, a), a * (1 - 2e-4), a * (1 + 2e-4) },
        { "1 kHz at 48 kHz", sine(48000, 1000.0 / 48000.0, 0.3, a), a * (1 - 1e-3), a * (1 + 2e-4) },
        // Near the top of the band the four points per sample can miss the crest by cos(pi 0.4 / 4).
        { "0.4 fs", sine(4800, 0.4, 0.1, a), a * std::cos(pi * 0.4 / 4.0), a * (1 + 1e-3) },
        // The file is taken to start and end in silence, so a hard start rings like a step.
        { "step at both ends", step, 0.52, 0.6 },
        { "alternating full band", nyquist, 0.5, 2.0 },
        { "silence", std::vector<float>(100, 0.0f), 0.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        const auto peak = truePeakOf(c.samples);
        EXPECT_GE(peak, c.lowest) << c.what;
        EXPECT_LE(peak, c.highest) << c.what;
    }

    // The 45 degree sine's samples really are 3 dB below its true peak.
    const auto quarter = sine(4800, 0.25, pi / 4.0, a);
    // samplePeak takes an array of channel pointers, so a single channel is passed as the address
    // of one pointer. The expected value is 0.5 times 0.7071, or about 0.3536.
    const float* channel = quarter.data();
    EXPECT_NEAR(samplePeak(&channel, 1, 4800), a * std::sqrt(0.5), 1e-6);
    EXPECT_NEAR(truePeakOf(quarter), a, a * 2e-4);

    // Split into blocks of any size, the stream measures the same.
    TruePeakMeter pieces;
    // 4800 samples make 62 blocks of 77 and a last one of 26. The block edges fall inside the
    // stretch of samples that a point is interpolated from, so the meter has to carry its history
    // from one call to the next.
    for (std::size_t start = 0; start < quarter.size(); start += 77)
        pieces.process(quarter.data() + start, static_cast<int>(std::min<std::size_t>(77, quarter.size() - start)));
    pieces.finish();
    // Compared exactly, without a tolerance: the way a stream is cut up must not change even the
    // last bit of the result.
    EXPECT_EQ(pieces.peak(), truePeakOf(quarter));
}

TEST(RenderMeters, OutputCountsSamplesAboveMinusPointOneDb)
{
    // 0.988 lies just below the threshold of about 0.98855 and 0.99 just above it. The NaN at the
    // end must neither be counted nor replace the peak of 1.2.
    const float left[] = { 0.5f, 0.99f, -0.995f, 0.988f, 1.2f, std::numeric_limits<float>::quiet_NaN() };
    const float right[] = { 0.0f, -1.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    const float* channels[] = { left, right };
    OutputMeter meter(2);
    meter.process(channels, 6);
    meter.finish();
    // Three on the left (0.99, -0.995 and 1.2) and one on the right (-1.0). The count works on
    // magnitudes and adds up the channels.
    EXPECT_EQ(meter.samplesOver(), 4);
    EXPECT_FLOAT_EQ(static_cast<float>(meter.samplePeak()), 1.2f);
    EXPECT_GE(meter.truePeak(), 1.2);
    // This is -0.1 dB as a linear level, 10 to the power of -0.1 / 20.
    EXPECT_NEAR(OutputMeter::overThreshold(), 0.988553, 1e-6);
    EXPECT_EQ(toDecibels(0.0), -std::numeric_limits<double>::infinity());
    EXPECT_NEAR(toDecibels(0.5), -6.0206, 1e-4);
}

TEST(RenderQuantiser, TpdfDitherDecorrelatesTheRoundingError)
{
    // With triangular dither of two steps peak to peak, the total error (dither plus rounding)
    // has zero mean and a variance of 1/4 step squared, whatever the signal: 1/12 would mean no
    // dither, 1/6 rectangular dither.
    TpdfQuantiser quantiser(16, 0);
    juce::Random random(42);
    double sum = 0.0;
    double squares = 0.0;
    constexpr int n = 200000;
    for (int i = 0; i < n; ++i)
    {
        // Maps the random value to -0.9 .. 0.9, far enough from full scale that dither never
        // pushes a sample into clipping, which would distort the error statistics.
        const auto x = (random.nextFloat() * 2.0f - 1.0f) * 0.9f;
        const auto q = quantiser.quantise(x);
        // The quantiser returns a whole step number, so the input is scaled by 32768 to give the
        // error in 16-bit steps.
        const double error = q - static_cast<double>(x) * 32768.0;
        // The hard limit of the error: triangular dither adds at most one step either way, and
        // rounding at most half a step more.
        ASSERT_LE(std::abs(error), 1.5) << x;
        EXPECT_EQ(quantiser.toFloat(q), static_cast<float>(q) / 32768.0f);
        sum += error;
        squares += error * error;
    }
    // Over 200000 samples the mean of an error with variance 1/4 scatters by about 0.5 /
    // sqrt(200000) = 0.0011, so the tolerance of 0.01 leaves ample room for chance.
    EXPECT_NEAR(sum / n, 0.0, 0.01);
    // The expected 1/4 is the sum of two parts: 1/6 from the triangular dither, which is two
    // uniform values of variance 1/12 each, and 1/12 from the rounding.
    EXPECT_NEAR(squares / n, 0.25, 0.01);

    // A constant a third of a step above zero comes out as a third of a step on average,
    // where plain rounding would give zero.
    TpdfQuantiser small(24, 1);
    // The running sum of step numbers. Each result is a whole step, so only the average over many
    // samples can reveal a level that is a fraction of a step.
    double total = 0.0;
    for (int i = 0; i < n; ++i)
        total += small.quantise(static_cast<float>(1.0 / 3.0 / 8388608.0));
    EXPECT_NEAR(total / n, 1.0 / 3.0, 0.01);
    EXPECT_EQ(quantiser.clippedSamples(), 0);
}

TEST(RenderQuantiser, ClipsAndCountsBeyondFullScaleAndRepeatsItself)
{
    struct Case
    {
        int bits;
        float sample;
        std::int32_t expected;
    };
    // The inputs exceed full scale by thousands of steps, which dither of one step cannot undo, so
    // the result is exact in spite of the randomness. The limits are those of two's complement:
    // one step more on the negative side.
    const Case cases[] = {
        { 16, 1.5f, 32767 }, { 16, -1.5f, -32768 }, { 16, 4.0f, 32767 },
        { 24, 2.0f, 8388607 }, { 24, -2.0f, -8388608 },
    };
    for (const auto& c : cases)
    {
        // A new quantiser for each case, because the count of clipped samples accumulates over its
        // lifetime and is expected to be exactly 1.
        TpdfQuantiser quantiser(c.bits, 0);
        EXPECT_EQ(quantiser.quantise(c.sample), c.expected) << c.bits << " bits, " << c.sample;
        EXPECT_EQ(quantiser.clippedSamples(), 1);
    }

    // Two quantisers with the same depth and channel must draw the same dither, so that rendering
    // twice gives identical samples. The level 0.25 falls exactly on a 24-bit step, so a
    // difference between the two could come only from their dither.
    TpdfQuantiser first(24, 1);
    TpdfQuantiser second(24, 1);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(first.quantise(0.25f), second.quantise(0.25f));
}

TEST(RenderQuantiser, EachChannelsDitherIsItsOwn)
{
    // Silence quantised gives the dither's own rounding, -1, 0 or 1 step. Over 200000 samples
    // two independent sequences correlate by about 1/sqrt(200000) = 0.002; a shared seed gives 1.
    constexpr int n = 200000;
    std::vector<std::vector<double>> noise(3, std::vector<double>(n));
    for (int ch = 0; ch < 3; ++ch)
    {
        // The second argument is the channel number, and it alone distinguishes the three
        // sequences here.
        TpdfQuantiser quantiser(16, ch);
        for (auto& value : noise[static_cast<std::size_t>(ch)])
            value = quantiser.quantise(0.0f);
    }
    // A normalised correlation of one sequence with a later stretch of another: 1 for identical
    // sequences, near 0 for unrelated ones. The means are not subtracted, which is sound here
    // because dither around silence averages zero.
    const auto correlation = [&](const std::vector<double>& a, const std::vector<double>& b, int lag) {
        double ab = 0.0, aa = 0.0, bb = 0.0;
        // Stops early by the lag, so that only the overlap is summed. The two powers are taken
        // over the same overlap, which keeps the normalisation right.
        for (std::size_t i = 0; i + static_cast<std::size_t>(lag) < a.size(); ++i)
        {
            ab += a[i] * b[i + static_cast<std::size_t>(lag)];
            aa += a[i] * a[i];
            bb += b[i + static_cast<std::size_t>(lag)] * b[i + static_cast<std::size_t>(lag)];
        }
        return ab / std::sqrt(aa * bb);
    };
    // The lags other than zero catch a channel that reuses another's sequence a few samples later,
    // which a comparison at lag 0 alone would miss.
    for (const int lag : { 0, 1, 2, 100 })
    {
        EXPECT_LT(std::abs(correlation(noise[0], noise[1], lag)), 0.01) << "left and right, lag " << lag;
        // The order matters because only the second sequence is shifted. Swapping them covers the
        // case where the left channel trails the right.
        EXPECT_LT(std::abs(correlation(noise[1], noise[0], lag)), 0.01) << "right and left, lag " << lag;
        EXPECT_LT(std::abs(correlation(noise[0], noise[2], lag)), 0.01) << "channels 0 and 2, lag " << lag;
    }
    // Each is still dither: a quarter of the values are one step off zero (|d| > 1/2 for the
    // triangular d on -1 .. 1), so the power is 1/4 step squared.
    double power = 0.0;
    for (const auto value : noise[1])
        power += value * value;
    EXPECT_NEAR(power / n, 0.25, 0.01);
}

namespace
{
// Pink noise (Paul Kellet's refined filter over white noise), the same each time.
std::vector<std::vector<float>> pinkNoise(int numChannels, int length, float gain, std::uint32_t seed)
{
    std::vector<std::vector<float>> channels(static_cast<std::size_t>(numChannels), std::vector<float>(static_cast<std::size_t>(length)));
    // One generator runs on through all channels and is not reseeded between them, so the channels
    // differ although a single seed makes the whole result repeatable.
    std::uint32_t state = seed;
    for (auto& channel : channels)
    {
        double b[7] = {};
        for (auto& sample : channel)
        {
            // A linear congruential generator that relies on unsigned arithmetic wrapping at 32
            // bits, which the language defines. It gives the same sequence on every platform.
            state = state * 1664525u + 1013904223u;
            // Dividing by 2 to the power of 31 and subtracting 1 maps the 32-bit state to the
            // range from -1 up to just under 1.
            const double white = static_cast<double>(state) / 2147483648.0 - 1.0;
            b[0] = 0.99886 * b[0] + white * 0.0555179;
            b[1] = 0.99332 * b[1] + white * 0.0750759;
            b[2] = 0.96900 * b[2] + white * 0.1538520;
            b[3] = 0.86650 * b[3] + white * 0.3104856;
            b[4] = 0.55000 * b[4] + white * 0.5329522;
            b[5] = -0.7616 * b[5] - white * 0.0168980;
            // b[6] still holds a share of the previous sample's white noise at this point and is
            // renewed only on the next line. Swapping the two lines would change the filter.
            const double pink = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + white * 0.5362;
            b[6] = white * 0.115926;
            sample = static_cast<float>(pink * 0.11 * gain);
        }
    }
    return channels;
}

// Stereo 1 kHz sines at 48 kHz, in sections of (dBFS, seconds), as EBU Tech 3341 and 3342 build them.
std::vector<std::vector<float>> sineSections(const std::vector<std::pair<double, double>>& sections)
{
    std::vector<float> samples;
    const double pi = juce::MathConstants<double>::pi;
    for (const auto& [dbfs, seconds] : sections)
    {
        const double amplitude = std::pow(10.0, dbfs / 20.0);
        // Rounded rather than truncated: a product such as 20.1 * 48000 need not come out as
        // exactly 964800, and a result just below it would lose a sample.
        const auto n = static_cast<std::size_t>(std::lround(seconds * 48000.0));
        // The phase is taken from the total number of samples so far, not from i, so the sine runs
        // on unbroken across sections and a level change adds no phase jump.
        for (std::size_t i = 0; i < n; ++i)
            samples.push_back(static_cast<float>(amplitude * std::sin(2.0 * pi * 1000.0 * static_cast<double>(samples.size()) / 48000.0)));
    }
    // The same sine goes into both channels. Its power is 3 dB below its peak level and the second
    // channel adds 3 dB back, so a section at -23 dBFS reads -23 LUFS.
    return { samples, samples };
}

// Streams the channels through a LoudnessMeter in blocks, the last of which may be shorter, and
// returns its figures. It holds pointers for two channels at most, and all channels must be as
// long as the first.
LoudnessFigures measure(const std::vector<std::vector<float>>& channels, double sampleRate, int blockSize)
{
    LoudnessMeter meter(static_cast<int>(channels.size()), sampleRate);
    const auto length = static_cast<int>(channels.front().size());
    for (int start = 0; start < length; start += blockSize)
    {
        std::array<const float*, 2> pointers {};
        for (std::size_t ch = 0; ch < channels.size(); ++ch)
            pointers[ch] = channels[ch].data() + start;
        meter.process(pointers.data(), std::min(blockSize, length - start));
    }
    return meter.figures();
}
} // namespace

TEST(RenderLoudness, EbuTestSignalsReadTheirLoudness)
{
    // EBU Tech 3341 (integrated and short-term, +-0.1 LU) and Tech 3342 (loudness range, +-1 LU).
    struct Case
    {
        const char* what;
        std::vector<std::pair<double, double>> sections;
        double integrated;
        double range; // NaN: not checked
        double shortTermMax;
    };
    const double unchecked = std::numeric_limits<double>::quiet_NaN();
    // In case 3 the -36 dBFS parts lie more than 10 LU below the ungated loudness of about -24, so
    // the relative gate drops them. In case 4 the -72 dBFS parts fall below the absolute gate at
    // -70 LUFS. In case 5 nothing is gated: 40 s at -26 and 20.1 s at -20 average to -23 in power.
    const Case cases[] = {
        { "3341 case 1: -23 dBFS, 20 s", { { -23.0, 20.0 } }, -23.0, unchecked, -23.0 },
        { "3341 case 2: -33 dBFS, 20 s", { { -33.0, 20.0 } }, -33.0, unchecked, -33.0 },
        { "3341 case 3: relative gate", { { -36.0, 10.0 }, { -23.0, 60.0 }, { -36.0, 10.0 } }, -23.0, unchecked, -23.0 },
        { "3341 case 4: absolute gate", { { -72.0, 10.0 }, { -36.0, 10.0 }, { -23.0, 60.0 }, { -36.0, 10.0 }, { -72.0, 10.0 } },
          -23.0, unchecked, -23.0 },
        { "3341 case 5: -26, -20, -26 dBFS", { { -26.0, 20.0 }, { -20.0, 20.1 }, { -26.0, 20.0 } }, -23.0, unchecked, -20.0 },
        { "3342 case 1: -20 then -30 dBFS", { { -20.0, 20.0 }, { -30.0, 20.0 } }, unchecked, 10.0, -20.0 },
        { "3342 case 2: -20 then -15 dBFS", { { -20.0, 20.0 }, { -15.0, 20.0 } }, unchecked, 5.0, -15.0 },
        { "3342 case 3: -40 then -20 dBFS", { { -40.0, 20.0 }, { -20.0, 20.0 } }, unchecked, 20.0, -20.0 },
    };
    for (const auto& c : cases)
    {
        const auto figures = measure(sineSections(c.sections), 48000.0, 1000);
        // NaN marks a figure that the case does not define. It has to be tested with isnan, since
        // NaN compares unequal even to itself.
        if (! std::isnan(c.integrated))
        {
            EXPECT_NEAR(figures.integrated, c.integrated, 0.1) << c.what;
        }
        if (! std::isnan(c.range))
        {
            EXPECT_NEAR(figures.range, c.range, 1.0) << c.what;
        }
        EXPECT_NEAR(figures.shortTermMax, c.shortTermMax, 0.1) << c.what;
    }

    // A mono file counts as dual mono: it reads what the stereo file with it in both channels reads.
    const auto stereo = sineSections({ { -23.0, 5.0 } });
    const auto mono = measure({ stereo.front() }, 48000.0, 512);
    EXPECT_NEAR(mono.integrated, -23.0, 0.1);
    EXPECT_NEAR(mono.integrated, measure(stereo, 48000.0, 512).integrated, 1e-9);

    // Under 3 s there is no short-term window; under 400 ms no gating block.
    EXPECT_TRUE(std::isnan(measure(sineSections({ { -23.0, 2.9 } }), 48000.0, 512).shortTermMax));
    EXPECT_EQ(measure(sineSections({ { -23.0, 0.3 } }), 48000.0, 512).integrated, -std::numeric_limits<double>::infinity());
}

TEST(RenderLoudness, PinkNoiseMeasuresAsLibebur128CalledDirectly)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        const auto length = static_cast<int>(rate * 12.3);
        auto noise = pinkNoise(2, length, 0.5f, 77);
        // Louder in the middle, so that the loudness range is not zero.
        for (auto& channel : noise)
            for (int i = length / 3; i < 2 * length / 3; ++i)
                channel[static_cast<std::size_t>(i)] *= 2.5f;
        // Blocks of 777 samples do not line up with the 100 ms hops used below, so agreement also
        // shows that the figures do not depend on how the caller cuts the stream.
        const auto ours = measure(noise, rate, 777);

        auto* direct = ebur128_init(2, static_cast<unsigned long>(rate), EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_S);
        ASSERT_NE(direct, nullptr);
        std::vector<float> interleaved;
        double loudest = -std::numeric_limits<double>::infinity();
        // A tenth of a second, for example 4410 samples at 44.1 kHz: the interval at which the
        // short-term loudness is read to find its maximum.
        const auto hop = static_cast<int>(rate / 10.0);
        for (int start = 0; start < length; start += hop)
        {
            const int n = std::min(hop, length - start);
            interleaved.clear();
            // The library takes interleaved frames, left then right. The count passed with them is
            // of frames, not of single samples.
            for (int i = 0; i < n; ++i)
                for (const auto& channel : noise)
                    interleaved.push_back(channel[static_cast<std::size_t>(start + i)]);
            ebur128_add_frames_float(direct, interleaved.data(), static_cast<std::size_t>(n));
            double shortTerm = 0.0;
            // Read only after a full hop and once 3 s have gone in. Before that the short-term
            // window is partly empty and its reading would not stand for 3 s of signal.
            if (n == hop && start + n >= static_cast<int>(rate * 3.0) && ebur128_loudness_shortterm(direct, &shortTerm) == EBUR128_SUCCESS)
                loudest = std::max(loudest, shortTerm);
        }
        double integrated = 0.0;
        double range = 0.0;
        ebur128_loudness_global(direct, &integrated);
        ebur128_loudness_range(direct, &range);
        ebur128_destroy(&direct);

        EXPECT_NEAR(ours.integrated, integrated, 1e-9) << rate;
        EXPECT_NEAR(ours.range, range, 1e-9) << rate;
        EXPECT_NEAR(ours.shortTermMax, loudest, 1e-9) << rate;
        // Shows that the agreement above is not between two empty results. The middle third is 2.5
        // times larger, which is about 8 dB, so the range must come out well above zero.
        EXPECT_GT(ours.range, 3.0) << rate;
        EXPECT_GT(ours.integrated, -40.0) << rate;
    }
}

namespace
{
// The true peak of a channel by brute force: every sample's neighbourhood interpolated at 4
// points a sample (a 64-tap Hann-windowed sinc) to find the 100 largest, then around each of
// those 64 points a sample with 512 taps, all in double precision.
double referenceTruePeak(const std::vector<float>& x)
{
    const double pi = juce::MathConstants<double>::pi;
    // taps[p][k]: the weight of sample at + k - reach + 1 for the point at + p / points.
    const auto design = [&](int points, long reach) {
        std::vector<std::vector<double>> taps(static_cast<std::size_t>(points), std::vector<double>(static_cast<std::size_t>(2 * reach)));
        for (int p = 0; p < points; ++p)
            for (long k = 0; k < 2 * reach; ++k)
            {
                // The distance in samples from the point to the sample that this tap weighs. With
                // a reach of 32 and p = 0, tap 31 is the sample itself at distance 0, and the taps
                // run from 31 samples before it to 32 after.
                const double d = static_cast<double>(p) / points - static_cast<double>(k - reach + 1);
                const double r = d / static_cast<double>(reach);
                // The ratio would be 0 / 0 at distance zero, where its limit is 1.
                const double sinc = d == 0.0 ? 1.0 : std::sin(pi * d) / (pi * d);
                taps[static_cast<std::size_t>(p)][static_cast<std::size_t>(k)] = std::abs(r) < 1.0 ? sinc * (0.5 + 0.5 * std::cos(pi * r)) : 0.0;
            }
        return taps;
    };
    const auto n = static_cast<long>(x.size());
    const auto interpolate = [&](const std::vector<double>& weights, long at) {
        const auto reach = static_cast<long>(weights.size() / 2);
        double sum = 0.0;
        // Taps that would fall before the first or after the last sample are skipped, which
        // amounts to silence around the signal. For at = 0 and a reach of 32 the first tap used is
        // 31, the one on x[0]. The index may therefore also lie one outside the signal.
        for (long k = std::max(0L, reach - 1 - at); k < static_cast<long>(weights.size()) && at + k - reach + 1 < n; ++k)
            sum += static_cast<double>(x[static_cast<std::size_t>(at + k - reach + 1)]) * weights[static_cast<std::size_t>(k)];
        return std::abs(sum);
    };
    const auto coarseTaps = design(4, 32);
    const auto fineTaps = design(64, 256);
    std::vector<std::pair<double, long>> coarse;
    for (long i = 0; i < n; ++i)
    {
        double best = 0.0;
        for (const auto& weights : coarseTaps)
            best = std::max(best, interpolate(weights, i));
        // The value comes first in the pair, so the sort below orders by level and the position
        // just travels along.
        coarse.emplace_back(best, i);
    }
    // A signal of fewer than 100 samples keeps all its candidates, and an empty one keeps none and
    // gives a peak of 0.
    const auto keep = std::min<std::size_t>(100, coarse.size());
    std::partial_sort(coarse.begin(), coarse.begin() + static_cast<long>(keep), coarse.end(), std::greater<>());
    double peak = 0.0;
    // The points of sample i cover the stretch from i up to the next sample, so a crest near the
    // edge of that stretch may really belong to a neighbour. Looking one sample to either side
    // makes up for the coarse first pass.
    for (std::size_t k = 0; k < keep; ++k)
        for (long i = coarse[k].second - 1; i <= coarse[k].second + 1; ++i)
            for (const auto& weights : fineTaps)
                peak = std::max(peak, interpolate(weights, i));
    return peak;
}
} // namespace

TEST(RenderLoudness, OurTruePeakAgreesWithLibebur128OnProgramMaterial)
{
    // Both oversample by 4 at these rates, with different interpolators: ours reaches 24 samples
    // to either side (48 taps a phase), libebur128's 49-tap filter about 6 (12 taps a phase), so
    // its passband ends lower. On plain program material (noise) they agree within a tenth of a dB.
    // On material with strong content near the top of the band (hard-clipped noise, the demo's
    // drum transients) libebur128 reads up to half a dB lower. A reference interpolation (a
    // 512-tap windowed sinc in double precision, 64 points a sample) reads higher than both: a
    // 4x meter misses crests that fall between its points (ours by up to 0.55 dB at 0.45 of the
    // sample rate, see TruePeakMeter), libebur128 more, so ours lies between the two.
    struct Case
    {
        const char* what;
        std::vector<std::vector<float>> channels;
        double sampleRate;
    };
    std::vector<Case> cases;
    {
        auto demo = makeDemoSignal();
        // The samples are copied into vectors because the demo buffer ends with this block while
        // the cases are used after it.
        std::vector<std::vector<float>> channels;
        for (int ch = 0; ch < demo.getNumChannels(); ++ch)
            channels.emplace_back(demo.getReadPointer(ch), demo.getReadPointer(ch) + demo.getNumSamples());
        cases.push_back({ "demo: drums over a sweep, 48 kHz", channels, demoSampleRate });
    }
    cases.push_back({ "pink noise, 44.1 kHz", pinkNoise(2, 441000, 0.9f, 5), 44100.0 });
    // Has to stand exactly here, after the first pink noise and before the second. The list holds
    // two entries, so the value is 3 and indices 1 and 2 count as plain. A case inserted ahead of
    // this line would shift that.
    const std::size_t plainCases = cases.size() + 1; // the two pink noises
    cases.push_back({ "pink noise, 48 kHz", pinkNoise(2, 480000, 0.9f, 6), 48000.0 });
    {
        // Pink noise hard-clipped at -1 dBFS: the flat tops and sharp corners of clipped program.
        auto clipped = pinkNoise(2, 480000, 2.0f, 7);
        // -1 dBFS as a linear level, about 0.891. Noise at this gain goes beyond it often enough
        // to be clipped.
        const auto ceiling = static_cast<float>(std::pow(10.0, -1.0 / 20.0));
        for (auto& channel : clipped)
            for (auto& sample : channel)
                sample = std::clamp(sample, -ceiling, ceiling);
        cases.push_back({ "pink noise clipped at -1 dBFS, 48 kHz", clipped, 48000.0 });
    }

    for (const auto& c : cases)
    {
        // The third argument, left out in measure(), is set here because this test reads the
        // meter's true peak as well.
        LoudnessMeter theirs(2, c.sampleRate, true);
        OutputMeter ours(2);
        const auto length = static_cast<int>(c.channels.front().size());
        for (int start = 0; start < length; start += 4096)
        {
            const float* pointers[] = { c.channels[0].data() + start, c.channels[1].data() + start };
            const int n = std::min(4096, length - start);
            theirs.process(pointers, n);
            ours.process(pointers, n);
        }
        ours.finish();
        const auto oursDb = toDecibels(ours.truePeak());
        const auto theirsDb = toDecibels(theirs.truePeak());
        // Each channel is searched separately and the louder one counts, to match meters that
        // report one figure for both channels.
        const auto referenceDb = toDecibels(std::max(referenceTruePeak(c.channels[0]), referenceTruePeak(c.channels[1])));
        std::printf("[ true peak ] %-38s sample peak %+.3f dBFS; reference %+.3f, ours %+.3f, libebur128 %+.3f dBTP\n",
                    c.what, toDecibels(ours.samplePeak()), referenceDb, oursDb, theirsDb);
        // The small allowance covers the reference's own error, as it too is an interpolation with
        // a finite number of points and taps.
        EXPECT_LE(oursDb, referenceDb + 0.01) << c.what; // a 4x meter reads low, never high
        EXPECT_GE(oursDb, theirsDb - 0.01) << c.what;
        EXPECT_GT(oursDb, referenceDb - 0.6) << c.what;
        // The position is worked out from the element's address, which works only while the loop
        // variable is a reference into the vector and not a copy.
        const auto index = static_cast<std::size_t>(&c - cases.data());
        if (index > 0 && index < plainCases)
        {
            EXPECT_NEAR(oursDb, theirsDb, 0.1) << c.what;
        }
        else
        {
            // For the demo and the clipped noise, strong content near the top of the band makes
            // the other meter read strictly lower, so the order is checked and not closeness.
            EXPECT_LT(theirsDb, oursDb) << c.what;
        }
    }
}

TEST(RenderSummary, JsonKeepsEveryFigureAsItIsMeant)
{
    Summary s;
    s.input = "in \"take\" 1.wav";
    s.output = "out\\x.flac";
    s.inputFormat = "WAV (Microsoft), Signed 24 bit PCM";
    s.outputFormat = "FLAC, 24-bit, TPDF dither";
    s.sampleRate = 44100.0;
    s.numChannels = 2;
    s.length = 383670; // 8.7 s: 8.699999999999999 as a plain division
    s.bits = 24;
    s.latency = 5;
    // The float 0.9 widened to double is about 0.89999998. Keeping that exact value lets the test
    // check that linear levels are written without any rounding.
    s.inputPeak = static_cast<double>(0.9f);
    s.nonfiniteInputSamples = 3;
    s.outputPeak = static_cast<double>(0.70794576f);
    s.outputTruePeak = 0.0; // silence: null in dB
    s.samplesOver = 12;
    s.clippedInConversion = 1;
    s.inputLoudness = { -23.0449, 7.333, -20.126 };
    // Silence and a file too short for the short-term window: minus infinity and NaN. JSON has no
    // way to write either, so both must come out as null.
    s.outputLoudness = { -std::numeric_limits<double>::infinity(), 0.0, std::numeric_limits<double>::quiet_NaN() };
    s.seconds = 0.12345678;

    const auto text = formatJson(s);
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;

    // The value as written, read back with a correctly rounding parser.
    const auto number = [&](const std::string& key) {
        // The opening quotation mark belongs to the search, so "seconds" does not match inside
        // "length_seconds".
        const auto at = text.find("\"" + key + "\": ");
        EXPECT_NE(at, std::string::npos) << key;
        // The 4 skips what surrounds the key: two quotation marks, the colon and the space.
        const char* begin = text.c_str() + at + key.size() + 4;
        double value = 0.0;
        const auto [end, error] = std::from_chars(begin, text.c_str() + text.size(), value);
        // A value that is not a number, such as null, gives NaN, which equals nothing and so fails
        // the comparison that uses it.
        return error == std::errc() ? value : std::numeric_limits<double>::quiet_NaN();
    };
    const auto literal = [&](const std::string& key) {
        const auto at = text.find("\"" + key + "\": ");
        const auto start = at + key.size() + 4;
        // Takes the text up to the next comma or closing brace. This suits numbers, null and
        // booleans, but a string such as "FLAC, 24-bit" would be cut at its first comma.
        return text.substr(start, text.find_first_of(",}", start) - start);
    };

    EXPECT_EQ(literal("length_seconds"), "8.7");
    EXPECT_EQ(literal("seconds"), "0.123457"); // to the microsecond
    EXPECT_EQ(number("input_peak"), static_cast<double>(0.9f)); // linear levels exactly
    EXPECT_EQ(number("output_peak"), static_cast<double>(0.70794576f));
    EXPECT_EQ(literal("output_peak_dbfs"), "-3"); // 0.70794576 is -3.0000 dB: to the thousandth
    EXPECT_EQ(literal("input_peak_dbfs"), "-0.915");
    EXPECT_EQ(literal("output_true_peak_dbtp"), "null");
    EXPECT_EQ(literal("input_integrated_lufs"), "-23.04");
    EXPECT_EQ(literal("input_loudness_range_lu"), "7.33");
    EXPECT_EQ(literal("input_short_term_max_lufs"), "-20.13");
    EXPECT_EQ(literal("output_integrated_lufs"), "null");
    EXPECT_EQ(literal("output_short_term_max_lufs"), "null");
    EXPECT_EQ(literal("nonfinite_input_samples"), "3");
    EXPECT_EQ(literal("length_samples"), "383670");
    EXPECT_EQ(literal("sample_rate"), "44100");
    EXPECT_EQ(literal("float"), "false");
    EXPECT_EQ(literal("speed"), "70.5"); // 8.7 / 0.12345678, three digits
    EXPECT_EQ(literal("over_threshold_dbfs"), "-0.1");

    // It is JSON, strings escaped, and the framework's parser reads the same.
    juce::var parsed;
    // Stops the test on failure, since the lines below look up keys in the parsed object.
    ASSERT_TRUE(juce::JSON::parse(juce::String::fromUTF8(text.c_str()), parsed).wasOk()) << text;
    EXPECT_EQ(parsed["input"].toString(), "in \"take\" 1.wav");
    EXPECT_EQ(parsed["output"].toString(), "out\\x.flac");
    EXPECT_EQ(static_cast<int>(parsed["channels"]), 2);
    // The framework represents a JSON null as a void value, so this tells null apart from a zero.
    EXPECT_TRUE(parsed["output_true_peak_dbtp"].isVoid());

    // A render too quick to time has no speed.
    s.seconds = 0.0004;
    // At 0.4 ms the quotient would be a speed of 21750, a figure that says more about the timer
    // than about the render.
    EXPECT_EQ(formatJson(s).find("\"speed\": null") != std::string::npos, true) << formatJson(s);
    EXPECT_NE(speedText(s).find("too quick to time (0.4 ms)"), std::string::npos) << speedText(s);

    // Shortest round trip, and no negative zero.
    for (const double value : { 0.1, 1.0 / 3.0, 1e-300, 123456789.125, -2.5, static_cast<double>(0.9f) })
    {
        const auto written = jsonNumber(value);
        double back = 0.0;
        // from_chars works on a pair of pointers and rounds correctly, so the value read back
        // equals the original only if enough digits were written.
        std::from_chars(written.data(), written.data() + written.size(), back);
        EXPECT_EQ(back, value) << written;
    }
    EXPECT_EQ(jsonNumber(-0.0), "0");
    // A small number is written out in plain decimals here, while 1e-300 on the next line keeps
    // its exponent, where the plain form would need 300 decimal places.
    EXPECT_EQ(jsonNumber(2.1e-05), "0.000021");
    EXPECT_EQ(jsonNumber(1e-300), "1e-300");
    EXPECT_EQ(jsonNumber(48000.0), "48000");
    EXPECT_EQ(jsonNumber(std::numeric_limits<double>::infinity()), "null");
    // The value times a million rounds to 8700000, and dividing that by a million gives the double
    // nearest to 8.7, so the long tail of nines is gone.
    EXPECT_EQ(roundTo(8.699999999999999, 6), 8.7);
}

TEST(RenderChunks, BlocksOfAnySizeComeThroughWholeAndInOrder)
{
    // A ramp read through the source in blocks of one size and written through the sink: every
    // sample arrives once, in order, and the sink sees chunks (the last one shorter) except for
    // blocks of a chunk or more, which pass as they are.
    struct Case
    {
        int block;
        std::int64_t length;
    };
    const Case cases[] = { { 1, 10000 },           { 7, chunkLength * 2 + 5 }, { chunkLength - 1, chunkLength * 3 },
                           { chunkLength, 9000 },  { chunkLength + 1, 20000 }, { 3, 2 },
                           { 64, chunkLength },    { 100000, 250000 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE("block " + std::to_string(c.block) + ", length " + std::to_string(c.length));
        std::vector<std::vector<float>> read(2), written(2);
        std::vector<int> sourceCalls, sinkCalls;
        ChunkedSource source(2, c.length, [&](float* const* channels, std::int64_t start, int n) {
            EXPECT_EQ(start, std::accumulate(sourceCalls.begin(), sourceCalls.end(), std::int64_t { 0 }));
            sourceCalls.push_back(n);
            for (int i = 0; i < n; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    channels[ch][i] = static_cast<float>(start + i) * (ch == 0 ? 1.0f : -1.0f);
        });
        ChunkedSink sink(2, [&](float* const* channels, int n) {
            sinkCalls.push_back(n);
            for (int ch = 0; ch < 2; ++ch)
                written[static_cast<std::size_t>(ch)].insert(written[static_cast<std::size_t>(ch)].end(), channels[ch], channels[ch] + n);
        });

        std::vector<float> left(static_cast<std::size_t>(c.block)), right(static_cast<std::size_t>(c.block));
        std::array<float*, 2> block { left.data(), right.data() };
        for (std::int64_t at = 0; at < c.length;)
        {
            const auto n = static_cast<int>(std::min<std::int64_t>(c.block, c.length - at));
            source.read(block.data(), at, n);
            sink.write(block.data(), n);
            at += n;
        }
        sink.flush();

        ASSERT_EQ(written[0].size(), static_cast<std::size_t>(c.length));
        for (std::int64_t i = 0; i < c.length; ++i)
            if (written[0][static_cast<std::size_t>(i)] != static_cast<float>(i) || written[1][static_cast<std::size_t>(i)] != -static_cast<float>(i))
            {
                ADD_FAILURE() << "sample " << i << " is " << written[0][static_cast<std::size_t>(i)];
                break;
            }
        EXPECT_EQ(std::accumulate(sourceCalls.begin(), sourceCalls.end(), std::int64_t { 0 }), c.length);
        for (std::size_t i = 0; i + 1 < sourceCalls.size(); ++i)
            EXPECT_EQ(sourceCalls[i], chunkLength);
        const int expectedSink = c.block >= chunkLength ? c.block : chunkLength;
        for (std::size_t i = 0; i + 1 < sinkCalls.size(); ++i)
            EXPECT_EQ(sinkCalls[i], expectedSink) << i;
    }

    // Reading out of order is a fault of the caller, not a file.
    ChunkedSource source(1, 100, [](float* const*, std::int64_t, int) {});
    std::vector<float> block(10);
    std::array<float*, 2> channels { block.data(), nullptr };
    source.read(channels.data(), 0, 10);
    EXPECT_THROW(source.read(channels.data(), 20, 10), Failure);
}

TEST(RenderPlatform, TheSystemsSideDoesWhatItsInterfaceSays)
{
    namespace platform = ondrel::render::platform;
    ondrel::render::test::TempDir dir;
    const auto a = dir.path("a");
    const auto b = dir.path("b");
    ondrel::render::test::writeBytes(a, "first");
    ondrel::render::test::writeBytes(b, "second");

    // What is at a path, and which paths are one file.
    EXPECT_EQ(platform::kindOf(a), platform::FileKind::regular);
    EXPECT_EQ(platform::kindOf(dir.directory().string()), platform::FileKind::directory);
    EXPECT_EQ(platform::kindOf(dir.path("none")), platform::FileKind::missing);
    EXPECT_EQ(platform::kindOf("/dev/null"), platform::FileKind::other);
    ASSERT_EQ(::link(a.c_str(), dir.path("a-link").c_str()), 0);
    EXPECT_EQ(platform::identityOf(a), platform::identityOf(dir.path("a-link")));
    EXPECT_NE(platform::identityOf(a), platform::identityOf(b));
    EXPECT_EQ(platform::identityOf(dir.path("none")), "");

    // A file that is never made anew, and one that must be new.
    EXPECT_LT(platform::openExistingForWriting(dir.path("none")), 0);
    EXPECT_LT(platform::createExclusive(a), 0);
    EXPECT_EQ(platform::lastError(), EEXIST);

    // Mode (and, where allowed, owner) from a model; nothing to copy from a missing one.
    ASSERT_EQ(::chmod(a.c_str(), 0640), 0);
    EXPECT_TRUE(platform::copyModeAndOwner(a, b));
    struct stat status {};
    ASSERT_EQ(::stat(b.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_TRUE(platform::copyModeAndOwner(dir.path("none"), b));

    // A rename over a file replaces it; its other hard links keep the old content.
    EXPECT_TRUE(platform::renameOver(b, a));
    EXPECT_EQ(ondrel::render::test::readBytes(a), "second");
    EXPECT_EQ(ondrel::render::test::readBytes(dir.path("a-link")), "first");
    EXPECT_EQ(platform::kindOf(b), platform::FileKind::missing);

    // An unnamed temporary file leaves no name behind and holds what is written to it.
    const auto before = dir.entries();
    const int fd = platform::createUnnamedTemporary(dir.directory().string());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(dir.entries(), before);
    EXPECT_TRUE(platform::writeAll(fd, "abcdef", 6));

    // Reads at an offset leave the descriptor's own offset (at the end) alone; a read there ends.
    EXPECT_EQ(platform::sizeOf(fd), 6);
    char bytes[8] {};
    EXPECT_EQ(platform::readSomeAt(fd, 2, bytes, sizeof bytes), 4);
    EXPECT_EQ(std::string(bytes, 4), "cdef");
    EXPECT_EQ(platform::readSomeAt(fd, 6, bytes, sizeof bytes), 0);
    EXPECT_EQ(platform::readSome(fd, bytes, sizeof bytes), 0);
    EXPECT_TRUE(platform::close(fd));
    EXPECT_LT(platform::sizeOf(fd), 0);
    EXPECT_LT(platform::readSome(fd, bytes, sizeof bytes), 0);
    EXPECT_EQ(platform::lastError(), EBADF);
}
