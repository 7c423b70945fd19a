// ondrel-render as a user runs it: the built binary on files made here.
#include "RenderTestSupport.h"

#include "Options.h"
#include "Parameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>

using namespace ondrel::render::test;

namespace
{
// Takes the value in the parameter's own unit and converts it, since setValueNotifyingHost expects
// the normalised range 0 to 1. An ID that matches no parameter changes nothing and raises no
// error, so a misspelt one shows up only as a difference in the comparison that follows.
void setReal(juce::AudioProcessor& processor, const char* id, float value)
{
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p); ranged != nullptr && ranged->getParameterID() == id)
            ranged->setValueNotifyingHost(ranged->convertTo0to1(value));
}

} // namespace

// Each case renders a file with the binary and runs the same signal through processDirectly with
// the same block size, compensation and parameter values, then compares the two sample for sample.
// A difference therefore points at the file reading, block splitting, option handling or file
// writing around the processor.
TEST(RenderEndToEnd, OutputIsTheProcessorRunDirectlyBitForBit)
{
    struct Case
    {
        int numChannels;
        double sampleRate;
        int length;
        // Passed both to --block-size and to the direct run, so the two cut the signal at the same
        // places.
        int blockSize;
        bool compensate;
    };
    // The sizes leave different remainders. 20000 samples make 39 blocks of 512 and a last one of
    // 32, blocks of 7 leave a single sample, and 9000 samples in blocks of 1000 come out even.
    const Case cases[] = {
        { 2, 44100.0, 20000, 512, true },   { 2, 44100.0, 20000, 512, false }, { 2, 44100.0, 20000, 1, true },
        { 2, 44100.0, 20000, 7, false },    { 2, 44100.0, 20000, 333, true },  { 2, 44100.0, 20000, 513, true },
        { 2, 44100.0, 20000, 4096, false }, { 2, 44100.0, 20000, 65536, true }, // one block longer than the file
        { 1, 22050.0, 9000, 1000, true },   { 1, 96000.0, 30000, 511, false }, { 2, 384000.0, 40000, 2048, true },
        { 1, 48000.0, 3, 512, true }, // shorter than the latency
    };

    // All cases share one directory and the same two file names, which is why the command below
    // needs --force from the second case on.
    TempDir dir;
    for (const auto& c : cases)
    {
        const auto label = std::to_string(c.numChannels) + " ch, " + std::to_string(static_cast<int>(c.sampleRate))
                           + " Hz, block " + std::to_string(c.blockSize) + (c.compensate ? ", compensated" : ", raw");
        const auto input = testSignal(c.numChannels, c.length, c.sampleRate, 1.6f); // into the curve
        const auto in = dir.path("in.wav");
        const auto out = dir.path("out.wav");
        writeAudio(in, input, c.sampleRate);

        // The --set options stand before --preset on purpose: they must hold whatever their
        // position, so gain stays 4.5 and digital_clip stays off under the preset.
        std::vector<std::string> arguments { in, out, "--force", "--block-size", std::to_string(c.blockSize),
                                             "--set", "gain=4.5", "--set", "digital_clip=0", "--preset", "Smooth 3dB" };
        if (! c.compensate)
            arguments.push_back("--no-latency-compensation");
        const auto run = runRenderer(arguments);
        // Stops the test here, because a failed run may leave the previous case's out.wav in place
        // and the checks below would then read that.
        ASSERT_EQ(run.exitCode, 0) << label << "\n" << run.err;
        EXPECT_EQ(run.err, "") << label; // stderr is not a terminal: no progress bar

        // Without --bits the output is expected as 32-bit float at the input's rate. The exact
        // comparison below depends on that, as an integer format would round the samples.
        const auto rendered = readAudio(out);
        EXPECT_EQ(rendered.sampleRate, c.sampleRate) << label;
        EXPECT_TRUE(rendered.floatingPoint) << label;
        EXPECT_EQ(rendered.bitsPerSample, 32) << label;

        // The values of size, shape and crop are what the preset "Smooth 3dB" stands for, written
        // out by hand so that a change to the preset, or a preset that is not applied, shows up as
        // a difference.
        const auto expected = processDirectly(input, c.sampleRate, c.blockSize, c.compensate, [](juce::AudioProcessor& p) {
            setReal(p, "size", 3.0f);
            setReal(p, "shape", -0.4145f);
            setReal(p, "crop", 0.0f);
            setReal(p, "gain", 4.5f);
            setReal(p, "digital_clip", 0.0f);
        });
        EXPECT_EQ(firstDifference(rendered.samples, expected), "") << label;
    }
}

// Works in two steps for each format: the render is compared with a direct run on the samples
// decoded from that same file, then the output file is compared with the first format's output.
TEST(RenderEndToEnd, EveryReadableFormatGivesTheSameRender)
{
    // The same 24-bit samples as WAV, AIFF and (where linked) FLAC: each render is the
    // processor run on the decoded samples, and all of them are the same.
    TempDir dir;
    // Puts the samples on the 24-bit grid before writing, so that storing them loses nothing.
    // 8388608 is 2 to the power 23: a sample of 0.1 becomes 838860.8, rounds to 838861 and is
    // divided back. Samples must stay below 1.0, because the largest 24-bit value is 8388607.
    auto signal = testSignal(2, 30000, 48000.0, 0.8f);
    for (int ch = 0; ch < signal.getNumChannels(); ++ch)
        for (int i = 0; i < signal.getNumSamples(); ++i)
            signal.setSample(ch, i, std::round(signal.getSample(ch, i) * 8388608.0f) / 8388608.0f);

    std::vector<std::pair<std::string, FileFormat>> inputs { { "in.wav", FileFormat::wav }, { "in.aiff", FileFormat::aiff } };
#if JUCE_USE_FLAC
    inputs.emplace_back("in.flac", FileFormat::flac);
#endif
    // Holds the bytes of the first output. The first pass fills it and so compares the file with
    // itself; the later passes do the real check.
    std::string first;
    for (const auto& [name, format] : inputs)
    {
        writeAudio(dir.path(name), signal, 48000.0, 24, format);
        const auto run = runRenderer({ dir.path(name), dir.path(name + ".out.wav"), "--json" });
        ASSERT_EQ(run.exitCode, 0) << name << ": " << run.err;
        // Guards the fixture as well as the summary: an input stored at another depth would make
        // the comparison between formats mean something else.
        EXPECT_TRUE(contains(parseJson(run.out)["input_format"].toString().toStdString(), "24 bit")) << run.out;

        // 512 and true are the block size and compensation expected of a run without those
        // options, and no callback is given because the parameters stay at their defaults.
        const auto expected = processDirectly(readAudio(dir.path(name)).samples, 48000.0, 512, true);
        EXPECT_EQ(firstDifference(readAudio(dir.path(name + ".out.wav")).samples, expected), "") << name;

        // Compares whole files, not only samples, so the header must not depend on the input's
        // name or format either.
        const auto bytes = readBytes(dir.path(name + ".out.wav"));
        if (first.empty())
            first = bytes;
        EXPECT_EQ(bytes, first) << name;
    }
}

// Checks parameter values by two routes: the state file written by --save-state is read back
// against literal values, and the JSON summary is then compared with that same state file. The
// last part feeds a saved state back in through --state.
TEST(RenderEndToEnd, PresetsSetAndStateReachTheProcessor)
{
    TempDir dir;
    const auto in = dir.path("in.wav");
    writeAudio(in, testSignal(2, 4000, 44100.0), 44100.0);

    struct Case
    {
        const char* what;
        std::vector<std::string> arguments;
        // Lists only the parameters a case is about, as plain values and not normalised ones. The
        // rest are still covered by the comparison of summary and state below.
        std::vector<std::pair<const char*, float>> expected;
    };
    // In "--set after the preset wins" the command line has --set first, so precedence must not
    // come from position: size ends at 1 and not at the preset's 6.3, while crop at 4.3 shows that
    // the preset was applied. Between two --set of one parameter, position does decide. Switches
    // are given as on and off and saved as 1 and 0.
    const Case cases[] = {
        { "defaults", {}, { { "gain", 0.0f }, { "size", 3.34f }, { "shape", 0.0f }, { "crop", 10.0f }, { "digital_clip", 1.0f } } },
        { "preset", { "--preset", "Smooth 6dB" }, { { "size", 6.0f }, { "shape", -0.3339f }, { "crop", 0.0f }, { "gain", 0.0f } } },
        { "every parameter",
          { "--set", "gain=-12.5", "--set", "shape=0.25", "--set", "size=9", "--set", "crop=55", "--set",
            "gain_compensation=on", "--set", "trim=-1.5", "--set", "digital_clip=off", "--set", "out=-6" },
          { { "gain", -12.5f }, { "shape", 0.25f }, { "size", 9.0f }, { "crop", 55.0f }, { "gain_compensation", 1.0f },
            { "trim", -1.5f }, { "digital_clip", 0.0f }, { "out", -6.0f } } },
        { "--set after the preset wins", { "--set", "size=1", "--preset", "Converter 6dB" },
          { { "size", 1.0f }, { "crop", 4.3f } } },
        { "a later --set wins", { "--set", "gain=3", "--set", "gain=-3" }, { { "gain", -3.0f } } },
    };
    for (const auto& c : cases)
    {
        // The case's own arguments go after these fixed ones. --force is needed because out.wav
        // and state.bin are written anew in each pass.
        auto arguments = std::vector<std::string> { in, dir.path("out.wav"), "--force", "--save-state", dir.path("state.bin"), "--json" };
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const auto run = runRenderer(arguments);
        ASSERT_EQ(run.exitCode, 0) << c.what << ": " << run.err;
        for (const auto& [id, value] : c.expected)
            EXPECT_NEAR(parameterFromState(dir.path("state.bin"), id), value, 1e-5) << c.what << ", " << id;

        // The summary records every value the render used (as saved), and the preset.
        const auto json = parseJson(run.out);
        // Walks the plug-in's own parameter table, so a parameter added there is checked here
        // without a change to this test.
        for (const auto& definition : ondrel::params::definitions)
        {
            const auto reported = json["parameters"][definition.id];
            const auto saved = parameterFromState(dir.path("state.bin"), definition.id);
            // Switches must appear as true or false in the JSON, whereas the state stores a
            // number; above 0.5 counts as on.
            if (definition.kind == ondrel::params::Kind::toggle)
            {
                EXPECT_TRUE(reported.isBool()) << c.what << ", " << definition.id;
                EXPECT_EQ(static_cast<bool>(reported), saved > 0.5f) << c.what << ", " << definition.id;
            }
            else
            {
                // The tolerance is wider than the 1e-5 used on the state above, which leaves room
                // for the summary's decimal text.
                EXPECT_NEAR(static_cast<double>(reported), saved, 1e-4) << c.what << ", " << definition.id;
            }
        }
        // The preset's name is the argument after the flag, so a case must never end with a bare
        // --preset or the step to the next element would run past the end.
        const auto preset = std::find(c.arguments.begin(), c.arguments.end(), "--preset");
        if (preset != c.arguments.end())
        {
            EXPECT_EQ(json["preset"].toString(), juce::String(*(preset + 1))) << c.what;
        }
        else
        {
            // isVoid is true for a JSON null and for a missing key alike, so hasProperty is needed
            // to tell them apart: the key must be there, with null as its value.
            EXPECT_TRUE(json["preset"].isVoid() && json.getDynamicObject()->hasProperty("preset")) << c.what;
        }
        // None of these cases passes --state, so the field is null even though each of them saves
        // a state.
        EXPECT_TRUE(json["state_file"].isVoid() && json.getDynamicObject()->hasProperty("state_file")) << c.what;
    }

    // A saved state comes back through --state, and the preset and --set go on top of it.
    ASSERT_EQ(runRenderer({ in, dir.path("a.wav"), "--save-state", dir.path("a.bin"), "--set", "gain=7", "--set",
                            "trim=-2", "--preset", "Smooth 3dB" })
                  .exitCode,
              0);
    // Gives no parameter options at all, so gain, trim and the preset's values can only come from
    // a.bin.
    const auto replay = runRenderer({ in, dir.path("b.wav"), "--state", dir.path("a.bin"), "--save-state", dir.path("b.bin") });
    ASSERT_EQ(replay.exitCode, 0) << replay.err;
    EXPECT_TRUE(contains(replay.out, "state         " + dir.path("a.bin") + "\n")) << replay.out;
    // These texts pin down the order of the parameters, their units and the short form of the
    // numbers: 7dB, not 7.0dB.
    EXPECT_TRUE(contains(replay.out, "parameters    gain=7dB shape=")) << replay.out;
    EXPECT_TRUE(contains(replay.out, " trim=-2dB digital_clip=on out=0dB\n")) << replay.out;
    // Loading a state and saving it again must give the same bytes, and the audio rendered from it
    // must match as well.
    EXPECT_EQ(readBytes(dir.path("b.bin")), readBytes(dir.path("a.bin")));
    EXPECT_EQ(readBytes(dir.path("b.wav")), readBytes(dir.path("a.wav")));

    // Shows the layers one by one. The state brings gain 7, trim -2 and size 3; the preset then
    // changes size to 6.3, and --set changes gain to -1. Trim is touched by neither and keeps the
    // value from the state.
    ASSERT_EQ(runRenderer({ in, dir.path("c.wav"), "--state", dir.path("a.bin"), "--preset", "Converter 6dB", "--set",
                            "gain=-1", "--save-state", dir.path("c.bin") })
                  .exitCode,
              0);
    EXPECT_NEAR(parameterFromState(dir.path("c.bin"), "gain"), -1.0f, 1e-5);
    EXPECT_NEAR(parameterFromState(dir.path("c.bin"), "trim"), -2.0f, 1e-5);
    EXPECT_NEAR(parameterFromState(dir.path("c.bin"), "size"), 6.3f, 1e-5);
}

// Uses a signal whose sample peak and true peak differ by a known amount, so a meter that only
// looks at samples would fail. The JSON summary is checked first, then the text summary of the
// same render, then silence.
TEST(RenderEndToEnd, SummaryReportsTheTruePeakOfAKnownSignal)
{
    // A sine at an eighth of the sample rate, 22.5 degrees off its crests: its samples peak at
    // cos(22.5 degrees) A = 0.9239 A, the waveform at A. With the curve linear below full scale
    // and the guard off, the plug-in passes it unchanged apart from its delay and phase, and a
    // 4x true-peak meter reads a sine at fs/8 within 0.04 dB whatever its phase.
    TempDir dir;
    const double a = 0.5;
    juce::AudioBuffer<float> sine(2, 48000);
    const double pi = juce::MathConstants<double>::pi;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < sine.getNumSamples(); ++i)
        {
            // Faded in and out over 1000 samples so that neither the plug-in's filters nor the
            // meter see a hard edge.
            const double edge = std::min(1.0, std::min(i, sine.getNumSamples() - 1 - i) / 1000.0);
            // Raised-cosine fade: 0 at the first sample, 0.5 at sample 500 and 1 from sample 1000
            // on, mirrored at the end.
            const double fade = 0.5 - 0.5 * std::cos(pi * edge);
            // Each sample advances the phase by 45 degrees from a start of 22.5, giving 22.5,
            // 67.5, 112.5 and so on. The samples nearest the crest lie at 67.5 and 112.5 degrees,
            // where the sine is 0.9239.
            sine.setSample(ch, i, static_cast<float>(fade * a * std::sin(pi * (0.25 * i + 0.125))));
        }
    writeAudio(dir.path("sine.wav"), sine, 48000.0);

    const auto run = runRenderer({ dir.path("sine.wav"), dir.path("out.wav"), "--json", "--set", "size=0", "--set",
                                   "digital_clip=off" });
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto summary = parseJson(run.out);

    // 0.5 times 0.9239 is 0.4619, or -6.71 dBFS, while the true peak of 0.5 is -6.02 dBTP. The gap
    // of about 0.69 dB is far wider than the 0.05 dB allowed below.
    const double samplePeak = a * std::cos(pi / 8.0);
    EXPECT_NEAR(static_cast<double>(summary["input_peak"]), samplePeak, 1e-6);
    EXPECT_NEAR(static_cast<double>(summary["input_peak_dbfs"]), 20.0 * std::log10(samplePeak), 1e-3);
    EXPECT_NEAR(static_cast<double>(summary["output_true_peak"]), a, a * 0.006); // 0.05 dB
    EXPECT_NEAR(static_cast<double>(summary["output_true_peak_dbtp"]), 20.0 * std::log10(a), 0.05);
    // The waveform between the samples can only reach as high as the samples or higher, so the
    // true peak must not come out below the sample peak.
    EXPECT_LE(static_cast<double>(summary["output_peak"]), static_cast<double>(summary["output_true_peak"]));
    EXPECT_EQ(static_cast<int>(summary["output_samples_over"]), 0);
    EXPECT_EQ(static_cast<juce::int64>(summary["length_samples"]), 48000);
    EXPECT_EQ(static_cast<int>(summary["channels"]), 2);
    // The latency is reported even though the output is compensated for it and keeps its 48000
    // samples.
    EXPECT_EQ(static_cast<int>(summary["latency_samples"]), 5);
    // Speed depends on the machine and the moment, so only its sign is checked, and null is
    // accepted too.
    EXPECT_TRUE(summary["speed"].isVoid() || static_cast<double>(summary["speed"]) > 0.0) << run.out;

    // The text summary carries the same figures.
    const auto text = runRenderer({ dir.path("sine.wav"), dir.path("out.wav"), "--force", "--set", "size=0", "--set",
                                    "digital_clip=off" });
    ASSERT_EQ(text.exitCode, 0) << text.err;
    // The true peak is given as -6.0 without its last digit, because the meter's tolerance does
    // not fix that digit. The sample peak is exact enough to be written out in full.
    for (const auto* part : { "input peak    -6.71 dBFS", "true peak     -6.0", "dBTP", "over -0.1 dB  0 samples",
                              "1.000 s (48000 samples)", "speed  " })
        EXPECT_TRUE(contains(text.out, part)) << part << "\n" << text.out;

    // Silence has no level in dB: JSON says null.
    juce::AudioBuffer<float> zeros(1, 1000);
    // The buffer's constructor leaves its contents undefined, so silence has to be written
    // explicitly.
    zeros.clear();
    writeAudio(dir.path("silence.wav"), zeros, 48000.0);
    const auto quiet = runRenderer({ dir.path("silence.wav"), dir.path("quiet.wav"), "--json" });
    ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
    // The logarithm of a zero peak is minus infinity, which JSON has no number for.
    EXPECT_TRUE(parseJson(quiet.out)["output_peak_dbfs"].isVoid()) << quiet.out;
}

// Takes the float render as the exact result and measures, in steps of the integer format, how far
// the 16-bit and 24-bit files lie from it. The dither must be present, small and the same in each
// run.
TEST(RenderEndToEnd, IntegerOutputIsTheFloatRenderDithered)
{
    TempDir dir;
    const auto input = testSignal(2, 20000, 44100.0, 0.5f);
    writeAudio(dir.path("in.wav"), input, 44100.0);
    ASSERT_EQ(runRenderer({ dir.path("in.wav"), dir.path("float.wav") }).exitCode, 0);
    const auto reference = readAudio(dir.path("float.wav")).samples;

    for (const int bits : { 16, 24 })
    {
        const auto name = dir.path(std::to_string(bits) + ".wav");
        const auto run = runRenderer({ dir.path("in.wav"), name, "--bits", std::to_string(bits), "--json" });
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const auto rendered = readAudio(name);
        EXPECT_EQ(rendered.bitsPerSample, bits);
        EXPECT_FALSE(rendered.floatingPoint);

        // One step of the format becomes 1.0: the scale is 32768 for 16 bits and 8388608 for 24.
        // Both are powers of two, so the multiplication in double adds no error of its own.
        const double scale = std::ldexp(1.0, bits - 1);
        int differentFromRounding = 0;
        double largestError = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < reference.getNumSamples(); ++i)
            {
                const double exact = static_cast<double>(reference.getSample(ch, i)) * scale;
                const double written = static_cast<double>(rendered.samples.getSample(ch, i)) * scale;
                largestError = std::max(largestError, std::abs(written - exact));
                // Plain rounding would turn 100.3 into 100 for certain, whereas dither sometimes
                // makes it 99 or 101. Only such samples are counted, and the comparison can be
                // exact because both sides are whole numbers of steps.
                differentFromRounding += written != std::round(exact) ? 1 : 0;
            }
        EXPECT_LE(largestError, 1.5) << bits; // rounding plus at most one step of dither
        // The count runs over both channels but the limit is a tenth of one channel: of 40000
        // samples, more than 2000 must differ from plain rounding.
        EXPECT_GT(differentFromRounding, reference.getNumSamples() / 10) << bits << ": no dither?";

        // The summary measures what was written, and the dither repeats itself.
        const auto summary = parseJson(run.out);
        EXPECT_EQ(static_cast<int>(summary["bits"]), bits);
        // The peak is compared with the samples read back from the integer file, since dither and
        // rounding can move it away from the float render's peak.
        EXPECT_NEAR(static_cast<double>(summary["output_peak"]), rendered.samples.getMagnitude(0, rendered.samples.getNumSamples()), 1e-9);
        ASSERT_EQ(runRenderer({ dir.path("in.wav"), name + ".again.wav", "--bits", std::to_string(bits) }).exitCode, 0);
        // Byte equality between two runs means that the noise must not be seeded from the time or
        // anything else that changes from run to run.
        EXPECT_EQ(readBytes(name + ".again.wav"), readBytes(name));
    }
}

// Follows one demo through its two files: the dry one is rendered again to reproduce the processed
// one, a second demo must produce the same dry signal, and a third is refused because its files
// exist.
TEST(RenderEndToEnd, DemoWritesTheDrySignalAndItsRender)
{
    TempDir dir;
    const auto out = dir.path("demo/ondrel-demo.wav");
    // The directory has to be made first, as the renderer refuses an output in a missing directory
    // with exit code 16.
    std::filesystem::create_directory(dir.path("demo"));
    const auto run = runRenderer({ "--demo", out, "--preset", "Smooth 6dB", "--json", "--save-state", dir.path("demo.bin") });
    ASSERT_EQ(run.exitCode, 0) << run.err;

    // The dry file's name is derived from OUT by putting -dry before the extension, in the same
    // directory.
    const auto dryName = dir.path("demo/ondrel-demo-dry.wav");
    const auto summary = parseJson(run.out);
    EXPECT_EQ(summary["dry"].toString().toStdString(), dryName);
    EXPECT_EQ(summary["output"].toString().toStdString(), out);
    EXPECT_GT(static_cast<double>(summary["input_peak_dbfs"]), 0.0) << "the demo must drive the curve";
    EXPECT_NEAR(parameterFromState(dir.path("demo.bin"), "size"), 6.0f, 1e-5);

    const auto dry = readAudio(dryName);
    const auto processed = readAudio(out);
    EXPECT_EQ(dry.samples.getNumChannels(), 2);
    // 96000 samples, which is two seconds at 48 kHz, is the least accepted; the exact length is
    // left open.
    EXPECT_GE(dry.samples.getNumSamples(), 2 * 48000);
    EXPECT_EQ(processed.samples.getNumSamples(), dry.samples.getNumSamples());
    EXPECT_EQ(processed.sampleRate, dry.sampleRate);

    // The processed half is exactly a render of the dry half; and the demo is the same each time.
    ASSERT_EQ(runRenderer({ dryName, dir.path("again.wav"), "--preset", "Smooth 6dB" }).exitCode, 0);
    // This holds only if the dry file stores exactly the samples the demo fed to the processor.
    // Any rounding on the way to disk would change the second render.
    EXPECT_EQ(readBytes(dir.path("again.wav")), readBytes(out));
    // Run without a preset on purpose: the dry signal must not depend on the parameters.
    ASSERT_EQ(runRenderer({ "--demo", dir.path("second.wav") }).exitCode, 0);
    EXPECT_EQ(readBytes(dir.path("second-dry.wav")), readBytes(dryName));

    // Both of its files count as outputs: neither is replaced without --force.
    const auto before = readBytes(dryName);
    writeBytes(out, "keep me");
    // Both files exist at this point, OUT with placeholder text and the dry one from the first
    // demo, and the refusal must come before either is touched.
    const auto refused = runRenderer({ "--demo", out });
    EXPECT_EQ(refused.exitCode, 15);
    EXPECT_EQ(readBytes(out), "keep me");
    EXPECT_EQ(readBytes(dryName), before);
}

// Three runs separate the two conditions for the bar: long with a terminal shows it, short with a
// terminal does not, and long without a terminal leaves stderr empty. The length at which the bar
// starts is not fixed here beyond lying between 1 and 8 seconds.
TEST(RenderEndToEnd, ProgressBarOnlyOnATerminalForLongFiles)
{
    TempDir dir;
    // The low sample rate keeps the file long in seconds but small in samples.
    juce::AudioBuffer<float> longFile(1, 22050 * 8); // 8 seconds
    longFile.clear();
    writeAudio(dir.path("long.wav"), longFile, 22050.0);
    writeAudio(dir.path("short.wav"), testSignal(1, 22050, 22050.0), 22050.0);

    // The second argument puts the run's stderr on a terminal; it is left out for the piped run
    // below.
    const auto watched = runRenderer({ dir.path("long.wav"), dir.path("a.wav") }, true);
    ASSERT_EQ(watched.exitCode, 0) << watched.err;
    EXPECT_TRUE(contains(watched.err, "rendering [")) << watched.err;
    EXPECT_TRUE(contains(watched.err, "100%")) << watched.err;

    const auto shortOne = runRenderer({ dir.path("short.wav"), dir.path("b.wav") }, true);
    ASSERT_EQ(shortOne.exitCode, 0);
    EXPECT_FALSE(contains(shortOne.err, "rendering [")) << shortOne.err;

    const auto piped = runRenderer({ dir.path("long.wav"), dir.path("c.wav") });
    ASSERT_EQ(piped.exitCode, 0);
    EXPECT_EQ(piped.err, "");
}

// Builds a set of faulty inputs, then runs a table of commands that must each fail with a given
// exit code and a single line on stderr, leaving the directory as it was.
TEST(RenderEndToEnd, BadInputFailsCleanlyAndLeavesNothingBehind)
{
    TempDir dir;
    const auto good = dir.path("good.wav");
    writeAudio(good, testSignal(2, 2000, 44100.0), 44100.0);
    const auto out = dir.path("out.wav");

    // Fixtures.
    writeBytes(dir.path("text.wav"), "this is not audio at all, just some words\n");
    writeBytes(dir.path("empty.wav"), "");
    // A well-formed file without samples, as opposed to empty.wav, which has no bytes at all. Both
    // give exit code 7 but with different messages.
    writeAudio(dir.path("nosamples.wav"), juce::AudioBuffer<float>(2, 0), 44100.0);
    writeAudio(dir.path("three.wav"), testSignal(3, 1000, 44100.0), 44100.0);
    // 8000 and 768000 Hz lie outside the accepted range, while the first test renders at 22050 and
    // 384000 Hz.
    writeAudio(dir.path("slow.wav"), testSignal(1, 1000, 8000.0), 8000.0);
    writeAudio(dir.path("fast.wav"), testSignal(1, 1000, 768000.0), 768000.0);
    std::filesystem::create_directory(dir.path("folder.wav"));
    {
        const auto bytes = readBytes(good);
        // The header survives the cut and still announces the full length, which is how the
        // missing half can be noticed.
        writeBytes(dir.path("truncated.wav"), bytes.substr(0, bytes.size() / 2));
        auto damaged = bytes;
        // Overwrites the four letters in place, so the file's length and the chunk sizes stay
        // right and only the chunk's name is wrong.
        std::memcpy(damaged.data() + damaged.find("fmt "), "junk", 4); // no format chunk any more
        writeBytes(dir.path("damaged.wav"), damaged);
    }
#if JUCE_USE_FLAC
    {
        // FLAC cut short at a frame boundary or inside a frame, and with a frame's bytes changed.
        const auto flac = dir.path("good.flac");
        writeAudio(flac, testSignal(2, 20000, 44100.0), 44100.0, 16, FileFormat::flac);
        const auto bytes = readBytes(flac);
        writeBytes(dir.path("truncated.flac"), bytes.substr(0, bytes.size() / 2));
        auto damaged = bytes;
        // XOR with a non-zero value changes each of the 16 bytes for certain and keeps the file's
        // length, so the file is damaged but not truncated.
        for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 16; ++i)
            damaged[i] = static_cast<char>(damaged[i] ^ 0x5a);
        writeBytes(dir.path("damaged.flac"), damaged);
    }
#endif
    // Together with the path through sub below, these give good.wav other names. A hard link
    // shares no path with the original, so comparing resolved paths would not be enough to
    // recognise it.
    std::filesystem::create_symlink(good, dir.path("link.wav"));
    std::filesystem::create_hard_link(good, dir.path("hard.wav"));
    std::filesystem::create_directory(dir.path("sub"));

    // Produces a valid state from which the broken ones are derived, so that each has just one
    // fault.
    ASSERT_EQ(runRenderer({ good, dir.path("state.wav"), "--save-state", dir.path("state.bin") }).exitCode, 0);
    const auto state = readBytes(dir.path("state.bin"));
    // Replaces the first four bytes and keeps the length, so only the magic number can be what is
    // rejected.
    writeBytes(dir.path("badmagic.bin"), "XXXX" + state.substr(4));
    writeBytes(dir.path("badlength.bin"), state.substr(0, state.size() - 20));
    // The explicit length of 8 is required: without it the string would end at the first zero
    // byte.
    writeBytes(dir.path("tiny.bin"), std::string("VC2!\0\0\0\0", 8));
    {
        juce::MemoryBlock other;
        // Wrapped by JUCE in the same binary form as a real state, so it passes the checks on
        // magic number and length and is refused only for its contents.
        juce::AudioProcessor::copyXmlToBinary(*juce::parseXML("<OTHER><PARAM id=\"drive\" value=\"1\"/></OTHER>"), other);
        writeBytes(dir.path("other.bin"), std::string(static_cast<const char*>(other.getData()), other.getSize()));
    }

    struct Case
    {
        const char* what;
        std::vector<std::string> arguments;
        int exitCode;
        // Only a part of the expected line; the whole message may say more.
        const char* message;
    };
    // Ordered by exit code. The cases where OUT is IN pass --force to show that it does not lift
    // that rule, and the same goes for a directory as OUT. Without --force an existing file gives
    // 15.
    std::vector<Case> cases = {
        { "unknown option", { good, out, "--froce" }, 2, "unknown option '--froce' (did you mean '--force'?" },
        { "missing OUT", { good }, 2, "missing OUT" },
        { "OUT not WAV, FLAC or AIFF", { good, dir.path("out.mp3") }, 2, "OUT must end in .wav, .flac, .aif, .aiff or .aifc" },
        { "bad block size", { good, out, "--block-size", "0" }, 2, "--block-size expects" },
        { "bad bit depth", { good, out, "--bits", "20" }, 2, "--bits expects 16, 24 or 32" },
        { "two outputs alike", { good, out, "--save-state", out }, 2, "same file" },
        { "missing input", { dir.path("nothing.wav"), out }, 3, "does not exist" },
        { "input is a directory", { dir.path("folder.wav"), out }, 4, "is a directory" },
        { "not audio", { dir.path("text.wav"), out }, 5, "is not an audio file" },
        { "damaged header", { dir.path("damaged.wav"), out }, 5, "is not an audio file" },
        { "truncated data", { dir.path("truncated.wav"), out }, 5, "truncated" },
        { "three channels", { dir.path("three.wav"), out }, 6, "has 3 channels" },
        { "empty file", { dir.path("empty.wav"), out }, 7, "is empty" },
        { "no samples", { dir.path("nosamples.wav"), out }, 7, "holds no audio" },
        { "rate too low", { dir.path("slow.wav"), out }, 8, "sample rate of 8000 Hz" },
        { "rate too high", { dir.path("fast.wav"), out }, 8, "sample rate of 768000 Hz" },
        { "unknown parameter", { good, out, "--set", "gian=3" }, 9, "unknown parameter 'gian' in --set gian=3 (did you mean 'gain', shown as Gain?)" },
        { "value out of range", { good, out, "--set", "gain=25" }, 10, "gain (Gain) must lie in -24 .. 24 dB" },
        { "value not a number", { good, out, "--set", "crop=lots" }, 10, "'lots' is not a number" },
        { "switch not 0 or 1", { good, out, "--set", "digital_clip=2" }, 10, "is a switch" },
        { "unknown preset", { good, out, "--preset", "Smooth 5dB" }, 11, "unknown preset 'Smooth 5dB' (did you mean" },
        { "missing state", { good, out, "--state", dir.path("none.bin") }, 12, "does not exist" },
        { "state is a directory", { good, out, "--state", dir.path("sub") }, 12, "is a directory" },
        { "state with a bad magic", { good, out, "--state", dir.path("badmagic.bin") }, 13, "wrong magic number" },
        { "state cut short", { good, out, "--state", dir.path("badlength.bin") }, 13, "length field" },
        { "state of 8 bytes", { good, out, "--state", dir.path("tiny.bin") }, 13, "too short" },
        { "state that is audio", { good, out, "--state", good }, 13, "not a saved state" },
        { "another plug-in's state", { good, out, "--state", dir.path("other.bin") }, 13, "not an Ondrel state" },
        { "OUT is IN", { good, good, "--force" }, 14, "is the input file" },
        { "OUT is IN by another path", { good, dir.path("sub/../good.wav"), "--force" }, 14, "is the input file" },
        { "OUT is IN by a link", { good, dir.path("link.wav"), "--force" }, 14, "is the input file" },
        { "OUT is IN by a hard link", { good, dir.path("hard.wav"), "--force" }, 14, "is the input file" },
        { "OUT exists", { good, dir.path("existing.wav") }, 15, "exists; use --force" },
        { "state OUT exists", { good, out, "--save-state", dir.path("existing.wav") }, 15, "exists; use --force" },
        { "OUT in a missing directory", { good, dir.path("nowhere/out.wav") }, 16, "does not exist" },
        { "OUT is a directory", { good, dir.path("folder.wav"), "--force" }, 16, "is a directory" },
        { "state OUT in a missing directory", { good, out, "--save-state", dir.path("nowhere/s.bin") }, 16, "does not exist" },
    };
#if JUCE_USE_FLAC
    cases.push_back({ "truncated FLAC", { dir.path("truncated.flac"), out }, 5, "is truncated: it decodes to" });
    cases.push_back({ "damaged FLAC", { dir.path("damaged.flac"), out }, 5, "is damaged" });
#endif

    for (const auto& c : cases)
    {
        // Written again before the snapshot in each pass, so it is part of the list and a case
        // that damaged it cannot affect the next one. out.wav must never exist here, so a run that
        // created it would change the list.
        writeBytes(dir.path("existing.wav"), "precious");
        const auto before = dir.entries();
        const auto goodBytes = readBytes(good);

        const auto run = runRenderer(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.what << ": " << run.err;
        EXPECT_TRUE(contains(run.err, c.message)) << c.what << ": " << run.err;
        // rfind with position 0 can match only at the start, so this asks whether the message
        // begins with the program's name.
        EXPECT_EQ(run.err.rfind("ondrel-render: ", 0), 0u) << c.what << ": " << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.what << ": " << run.err;
        EXPECT_EQ(run.out, "") << c.what;

        // Nothing appeared, nothing was replaced, no temporary file is left.
        EXPECT_EQ(dir.entries(), before) << c.what;
        EXPECT_FALSE(hasPartialFiles(dir.directory())) << c.what;
        EXPECT_EQ(readBytes(dir.path("existing.wav")), "precious") << c.what;
        EXPECT_EQ(readBytes(good), goodBytes) << c.what;
    }

    // The codes are distinct: one per kind of failure.
    std::set<int> codes;
    for (const auto& c : cases)
        codes.insert(c.exitCode);
    // The table covers the codes 2 to 16, which makes 15. A new kind of failure needs a row above
    // and a higher number here.
    EXPECT_EQ(codes.size(), 15u);
}

// The first half replaces an existing file under several modes and owners; the second sends
// SIGTERM during a render and accepts either outcome, as long as OUT is whole and nothing else is
// left.
TEST(RenderEndToEnd, ForceReplacesKeepingModeAndOwnerAndAnInterruptedRenderLeavesNoFile)
{
    TempDir dir;
    const auto in = dir.path("in.wav");
    const int length = 22050 * 30;
    writeAudio(in, testSignal(1, length, 22050.0), 22050.0);
    const auto out = dir.path("out.wav");

    // The replaced file's permissions, and as root its owner and group, go to the new file; a
    // hard link to the old file keeps the old content.
    const bool root = ::geteuid() == 0;
    struct Case
    {
        mode_t mode;
        bool otherOwner; // as root only
    };
    // 0444 shows that a read-only OUT is replaced too and stays read-only afterwards.
    for (const auto& c : { Case { 0640, false }, Case { 0600, true }, Case { 0755, false }, Case { 0444, true } })
    {
        SCOPED_TRACE(::testing::Message() << std::oct << c.mode);
        std::filesystem::remove(out);
        // link() fails when the new name already exists, so the link of the previous pass has to
        // go first.
        std::filesystem::remove(dir.path("link.wav"));
        writeBytes(out, "old");
        ASSERT_EQ(::chmod(out.c_str(), c.mode), 0);
        // A chown that fails even as root only skips the owner check below. The two numbers differ
        // so that swapped user and group IDs would be noticed.
        const bool chowned = root && c.otherOwner && ::chown(out.c_str(), 4321, 4322) == 0;
        ASSERT_EQ(::link(out.c_str(), dir.path("link.wav").c_str()), 0);

        const auto run = runRenderer({ in, out, "--force" });
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(readAudio(out).samples.getNumSamples(), length);
        struct stat status {};
        ASSERT_EQ(::stat(out.c_str(), &status), 0);
        // The mask drops the file type and keeps the permission, set-ID and sticky bits: a regular
        // file with st_mode 0100640 gives 0640.
        EXPECT_EQ(status.st_mode & 07777, c.mode);
        if (chowned)
        {
            EXPECT_EQ(status.st_uid, 4321u);
            EXPECT_EQ(status.st_gid, 4322u);
        }
        // The link still names the old file, so this fails if the renderer writes into OUT in
        // place and not to a new file that takes over its name.
        EXPECT_EQ(readBytes(dir.path("link.wav")), "old");
    }
    std::filesystem::remove(dir.path("link.wav"));

    // Stop a slow render (one sample per block) once its temporary file exists. Whether the
    // signal comes before the render is done or after, no temporary file is left and OUT is
    // either the old file or the whole new one.
    writeBytes(out, "old");
    // At one sample per block the 30 seconds take 661500 calls, which makes it likely that the
    // signal arrives in the middle of the render.
    const auto interruption = interruptWhileWriting({ in, out, "--force", "--block-size", "1" }, dir.directory(), SIGTERM);
    // WEXITSTATUS has a meaning only after WIFEXITED, so the order of the two matters.
    const bool finished = WIFEXITED(interruption.status) && WEXITSTATUS(interruption.status) == 0;
    // An interrupted run must die of SIGTERM itself: an ordinary exit with some error code would
    // fail here, even if the temporary file had been tidied away.
    EXPECT_TRUE(finished || (WIFSIGNALED(interruption.status) && WTERMSIG(interruption.status) == SIGTERM))
        << interruption.status;
    if (finished)
    {
        EXPECT_EQ(readAudio(out).samples.getNumSamples(), length);
    }
    else
    {
        EXPECT_EQ(readBytes(out), "old");
    }
    EXPECT_FALSE(hasPartialFiles(dir.directory())) << ::testing::PrintToString(dir.entries());
    EXPECT_EQ(dir.entries(), (std::vector<std::string> { "in.wav", "out.wav" }));
}

// Checks the help text against a handwritten list with the argument names, and against the
// program's own tables of options and parameters, so that an entry added to a table without help
// text fails.
TEST(RenderEndToEnd, HelpListsOptionsParametersPresetsAndCodes)
{
    const auto run = runRenderer({ "--help" });
    ASSERT_EQ(run.exitCode, 0);
    for (const auto* option : { "--set NAME=VALUE", "--preset NAME", "--state FILE", "--save-state FILE", "--bits",
                                "--format wav|flac|aiff", "--output-dir DIR", "--suffix TEXT", "-j, --jobs N",
                                "--block-size N", "--no-latency-compensation", "--json", "--force", "--demo OUT" })
        EXPECT_TRUE(contains(run.out, option)) << option;
    // Every option the command line knows is explained, every parameter listed by ID and name.
    for (const auto& option : ondrel::render::knownOptions())
        EXPECT_TRUE(contains(run.out, "  " + option) || contains(run.out, ", " + option)) << option;
    // The spaces around the ID and name matter: without the one after it, gain would also be found
    // inside gain_compensation.
    for (const auto& definition : ondrel::params::definitions)
        EXPECT_TRUE(contains(run.out, std::string(definition.id) + " ") && contains(run.out, std::string(" ") + definition.name + " "))
            << definition.id;
    EXPECT_TRUE(contains(run.out, "-24 .. 24 dB      default 0")) << run.out;
    EXPECT_TRUE(contains(run.out, "\"Smooth 6dB\"")) << run.out;
    EXPECT_TRUE(contains(run.out, "  16  an output file cannot be written")) << run.out;
}
