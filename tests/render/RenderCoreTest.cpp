// The renderer's building blocks, without the binary: option parsing, suggestions, the state
// check, the meters and the quantiser.
#include "Cli.h"
#include "ExitCodes.h"
#include "Meters.h"
#include "Options.h"
#include "Quantiser.h"
#include "Render.h"
#include "StateFile.h"
#include "Suggest.h"

#include <gtest/gtest.h>

#include <cstring>

#include <cmath>
#include <limits>

using namespace ondrel::render;

namespace
{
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
        const double edge = std::min(1.0, std::min(i, length - 1 - i) / 200.0);
        const double fade = 0.5 - 0.5 * std::cos(pi * edge);
        samples[static_cast<std::size_t>(i)]
            = static_cast<float>(fade * amplitude * std::sin(2.0 * pi * cyclesPerSample * i + phase));
    }
    return samples;
}

double truePeakOf(const std::vector<float>& samples)
{
    TruePeakMeter meter;
    meter.process(samples.data(), static_cast<int>(samples.size()));
    meter.finish();
    return meter.peak();
}
} // namespace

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
        EXPECT_EQ(editDistance(c.a, c.b), c.distance) << c.a << " / " << c.b;
        EXPECT_EQ(editDistance(c.b, c.a), c.distance) << c.b << " / " << c.a;
    }

    const std::vector<std::string> ids { "gain", "shape", "size", "crop", "out" };
    EXPECT_EQ(nearest("gian", ids), "gain");
    EXPECT_EQ(nearest("shap", ids), "shape");
    EXPECT_EQ(nearest("sise", ids), "size");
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
    EXPECT_EQ(o.input, "in.wav");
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
    EXPECT_EQ(defaults.bits, 32);
    EXPECT_TRUE(defaults.compensateLatency);
    EXPECT_FALSE(defaults.force);

    const auto demo = parseArguments({ "--demo", "d.wav", "--preset", "Converter 6dB" });
    EXPECT_EQ(demo.mode, Options::Mode::demo);
    EXPECT_EQ(demo.output, "d.wav");

    // Range ends are inside the range; "--" ends the options.
    EXPECT_EQ(parseArguments({ "a.wav", "b.wav", "--set", "gain=-24", "--set", "crop=100" }).settings[1].value, 100.0f);
    EXPECT_EQ(parseArguments({ "--", "-in.wav", "b.wav" }).input, "-in.wav");
    EXPECT_EQ(parseArguments({ "--help" }).mode, Options::Mode::help);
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
        { { "a.wav", "b.wav", "--set", "Gain=3" }, Exit::unknownParameter },
        { { "a.wav", "b.wav", "--set", "gain=24.001" }, Exit::badParameterValue },
        { { "a.wav", "b.wav", "--set", "trim=0.5" }, Exit::badParameterValue },
        { { "a.wav", "b.wav", "--set", "gain=loud" }, Exit::badParameterValue },
        { { "a.wav", "b.wav", "--set", "gain=" }, Exit::badParameterValue },
        { { "a.wav", "b.wav", "--set", "gain=3dB" }, Exit::badParameterValue },
        { { "a.wav", "b.wav", "--set", "gain=+-3" }, Exit::badParameterValue },
        { { "a.wav", "b.wav", "--set", "gain=nan" }, Exit::badParameterValue },
        { { "a.wav", "b.wav", "--set", "out=-inf" }, Exit::badParameterValue },
        { { "a.wav", "b.wav", "--set", "digital_clip=0.7" }, Exit::badParameterValue },
        { { "a.wav", "b.wav", "--preset", "Smooth 9dB" }, Exit::unknownPreset },
    };
    for (const auto& c : cases)
        EXPECT_EQ(failureOf(c.arguments), c.code) << ::testing::PrintToString(c.arguments);
}

TEST(RenderOptions, SuggestionsNameTheNearestParameterOrPreset)
{
    struct Case
    {
        std::vector<std::string> arguments;
        const char* suggestion;
    };
    const Case cases[] = {
        { { "a.wav", "b.wav", "--set", "gian=1" }, "'gain'" },
        { { "a.wav", "b.wav", "--set", "soft=1" }, "'size'" }, // by the name the host shows
        { { "a.wav", "b.wav", "--set", "hard=1" }, "'crop'" },
        { { "a.wav", "b.wav", "--set", "zero_guard=1" }, "'digital_clip'" },
        { { "a.wav", "b.wav", "--set", "gain_comp=1" }, "'gain_compensation'" },
        { { "a.wav", "b.wav", "--preset", "Smooth6dB" }, "'Smooth 6dB'" },
        { { "a.wav", "b.wav", "--preset", "converter" }, "'Converter 3dB'" },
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
            EXPECT_NE(std::string(failure.what()).find(std::string("did you mean ") + c.suggestion), std::string::npos)
                << failure.what();
        }
    }
}

TEST(RenderOptions, DryFileNameGoesBesideTheOutput)
{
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
    ASSERT_EQ(stateBlobProblem(good), "");

    const auto mutated = [&](const std::function<void(juce::MemoryBlock&)>& change) {
        auto blob = good;
        change(blob);
        return stateBlobProblem(blob);
    };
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
    std::string deep;
    for (int i = 0; i < 40; ++i)
        deep = "<a>" + deep + "</a>";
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
              auto* text = static_cast<char*>(b.getData());
              const auto* value = std::strstr(text + 8, "value=\"");
              text[value - text + 7] = '\xff'; // a lone byte inside an attribute value
          }),
          "not XML" },
        { "nested too deep", withXml(deep.c_str()), "not XML" },
        { "another plug-in's tree", withXml("<STATE><PARAM id=\"drive\" value=\"3\"/></STATE>"), "not an Ondrel state" },
        { "ids without values", withXml("<PARAMS><PARAM id=\"gain\"/></PARAMS>"), "not an Ondrel state" },
    };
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
    std::vector<float> nyquist(2000);
    for (std::size_t i = 0; i < nyquist.size(); ++i)
        nyquist[i] = i % 2 == 0 ? 0.5f : -0.5f;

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
    const float* channel = quarter.data();
    EXPECT_NEAR(samplePeak(&channel, 1, 4800), a * std::sqrt(0.5), 1e-6);
    EXPECT_NEAR(truePeakOf(quarter), a, a * 2e-4);

    // Split into blocks of any size, the stream measures the same.
    TruePeakMeter pieces;
    for (std::size_t start = 0; start < quarter.size(); start += 77)
        pieces.process(quarter.data() + start, static_cast<int>(std::min<std::size_t>(77, quarter.size() - start)));
    pieces.finish();
    EXPECT_EQ(pieces.peak(), truePeakOf(quarter));
}

TEST(RenderMeters, OutputCountsSamplesAboveMinusPointOneDb)
{
    const float left[] = { 0.5f, 0.99f, -0.995f, 0.988f, 1.2f, std::numeric_limits<float>::quiet_NaN() };
    const float right[] = { 0.0f, -1.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    const float* channels[] = { left, right };
    OutputMeter meter(2);
    meter.process(channels, 6);
    meter.finish();
    EXPECT_EQ(meter.samplesOver(), 4);
    EXPECT_FLOAT_EQ(static_cast<float>(meter.samplePeak()), 1.2f);
    EXPECT_GE(meter.truePeak(), 1.2);
    EXPECT_NEAR(OutputMeter::overThreshold(), 0.988553, 1e-6);
    EXPECT_EQ(toDecibels(0.0), -std::numeric_limits<double>::infinity());
    EXPECT_NEAR(toDecibels(0.5), -6.0206, 1e-4);
}

TEST(RenderQuantiser, TpdfDitherDecorrelatesTheRoundingError)
{
    // With triangular dither of two steps peak to peak, the total error (dither plus rounding)
    // has zero mean and a variance of 1/4 step squared, whatever the signal: 1/12 would mean no
    // dither, 1/6 rectangular dither.
    TpdfQuantiser quantiser(16);
    juce::Random random(42);
    double sum = 0.0;
    double squares = 0.0;
    constexpr int n = 200000;
    for (int i = 0; i < n; ++i)
    {
        const auto x = (random.nextFloat() * 2.0f - 1.0f) * 0.9f;
        const auto q = quantiser.quantise(x);
        const double error = q - static_cast<double>(x) * 32768.0;
        ASSERT_LE(std::abs(error), 1.5) << x;
        EXPECT_EQ(quantiser.toFloat(q), static_cast<float>(q) / 32768.0f);
        sum += error;
        squares += error * error;
    }
    EXPECT_NEAR(sum / n, 0.0, 0.01);
    EXPECT_NEAR(squares / n, 0.25, 0.01);

    // A constant a third of a step above zero comes out as a third of a step on average,
    // where plain rounding would give zero.
    TpdfQuantiser small(24);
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
    const Case cases[] = {
        { 16, 1.5f, 32767 }, { 16, -1.5f, -32768 }, { 16, 4.0f, 32767 },
        { 24, 2.0f, 8388607 }, { 24, -2.0f, -8388608 },
    };
    for (const auto& c : cases)
    {
        TpdfQuantiser quantiser(c.bits);
        EXPECT_EQ(quantiser.quantise(c.sample), c.expected) << c.bits << " bits, " << c.sample;
        EXPECT_EQ(quantiser.clippedSamples(), 1);
    }

    TpdfQuantiser first(24);
    TpdfQuantiser second(24);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(first.quantise(0.25f), second.quantise(0.25f));
}
