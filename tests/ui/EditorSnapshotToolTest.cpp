// ondrel-snapshot end to end: the built program run with its arguments, its exit code, what it
// says, and the picture it writes.

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

namespace
{
#ifdef ONDREL_SNAPSHOT_TOOL
// Runs the built snapshot program as a child process and judges it from outside, by exit code,
// combined console text and the PNG files it leaves. The path of the program comes from the build;
// without one the fixture skips its tests. Each test gets its own temporary directory, removed
// afterwards, and passes argument lists to a shared launcher whose result holds the code and the
// text. Bad arguments are expected to end in 2, an output that cannot be written in 1 and success
// in 0. Picture tests then load the files and compare sizes and chosen pixels.
constexpr const char* tool = ONDREL_SNAPSHOT_TOOL;
#else
constexpr const char* tool = nullptr;
#endif

struct Run
{
    // Stays -1 when the process could not be started, which matches none of the codes the tests
    // expect, so a failed launch shows up as a failed test.
    int exitCode = -1;
    juce::String output; // stdout and stderr together
};

// Passes the arguments as separate strings, so a value with a space, such as "Converter 6dB",
// needs no quoting.
Run runTool(const std::vector<juce::String>& arguments)
{
    juce::StringArray command { tool };
    for (const auto& a : arguments)
        command.add(a);
    juce::ChildProcess process;
    Run run;
    if (!process.start(command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return run;
    // Reading comes before waiting because a child that fills its output pipe blocks until someone
    // drains it. This read lasts until the output ends, so the 60 second limit below covers only
    // the wait after it.
    run.output = process.readAllProcessOutput();
    process.waitForProcessToFinish(60000);
    run.exitCode = static_cast<int>(process.getExitCode());
    return run;
}

class SnapshotTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip here keeps the test body from running, so runTool is not reached with a null
        // path. TearDown still runs.
        if (tool == nullptr)
            GTEST_SKIP() << "built without tools";
        directory.createDirectory();
    }

    void TearDown() override { directory.deleteRecursively(); }

    // This only picks an unused name; SetUp creates the directory. It must stay declared before
    // picture, whose initializer uses it.
    juce::File directory = juce::File::getSpecialLocation(juce::File::tempDirectory)
                               .getNonexistentChildFile("ondrel-snapshot-test", "", false);
    juce::File picture = directory.getChildFile("window.png");
};

// The tolerance applies to each colour channel separately, while alpha must match exactly. With a
// tolerance of 2, an expected red of 0x2d accepts 0x2b to 0x2f.
bool near(juce::Colour actual, juce::Colour expected, int tolerance)
{
    const auto off = [](juce::uint8 a, juce::uint8 b) { return std::abs(static_cast<int>(a) - static_cast<int>(b)); };
    return off(actual.getRed(), expected.getRed()) <= tolerance && off(actual.getGreen(), expected.getGreen()) <= tolerance
           && off(actual.getBlue(), expected.getBlue()) <= tolerance && actual.getAlpha() == expected.getAlpha();
}
} // namespace

TEST_F(SnapshotTool, RejectsWhatItCannotDoAndNamesTheValidChoices)
{
    const juce::String parameters = "gain, shape, size, crop, gain_compensation, trim, digital_clip, out";
    const juce::String presetNames = "\"Converter 3dB\", \"Converter 6dB\", \"Smooth 3dB\", \"Smooth 6dB\"";
    struct Case
    {
        std::vector<juce::String> arguments;
        juce::String mentions;
    };
    // Numeric cases sit outside the range their message quotes, such as 24.5 against a limit of
    // 24. "Gain" is refused because parameter IDs are case-sensitive, unlike preset names, which
    // the settings test also gives in lower case.
    const Case cases[] = {
        { { "--set", "bogus=1" }, "unknown parameter 'bogus'; the parameters are " + parameters },
        { { "--set", "Gain=1" }, "unknown parameter 'Gain'" },
        { { "--set", "gain=24.5" }, "gain takes -24 to 24" },
        { { "--set", "trim=0.1" }, "trim takes -3 to 0" },
        { { "--set", "crop=-1" }, "crop takes 0 to 100" },
        { { "--set", "shape=1e9" }, "shape takes -1 to 1" },
        { { "--set", "size=nan" }, "'nan' is not a number" },
        { { "--set", "out=" }, "'' is not a number" },
        { { "--set", "digital_clip=2" }, "0, 1, off, on, false, true" },
        { { "--set", "gain" }, "ID=VALUE" },
        { { "--preset", "Converter 9dB" }, "unknown preset 'Converter 9dB'; the presets are " + presetNames },
        { { "--scale", "3" }, "--scale takes 1 or 2" },
        { { "--seconds", "-1" }, "--seconds takes a number from 0 to 60" },
        { { "--colour", "red" }, "unknown option '--colour'" },
        { { "--pictures", "parts" }, "--pictures writes into its directory: no output file as well" },
    };
    for (const auto& c : cases)
    {
        auto arguments = c.arguments;
        // A valid output path completes the command, so the argument under test is the only thing
        // wrong with it. For --pictures the path is itself the conflict.
        arguments.push_back(picture.getFullPathName());
        SCOPED_TRACE(juce::StringArray(arguments.data(), static_cast<int>(arguments.size())).joinIntoString(" "));
        const auto run = runTool(arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.output.contains(c.mentions)) << run.output;
        // Refusal has to come before any writing. The same path serves all cases, so a file left
        // by one would fail the later ones too.
        EXPECT_FALSE(picture.exists());
    }

    // Without an output file, or with a preset name missing at the end.
    for (const auto& arguments : { std::vector<juce::String> {}, std::vector<juce::String> { "--preset" } })
    {
        const auto run = runTool(arguments);
        EXPECT_EQ(run.exitCode, 2) << run.output;
        EXPECT_TRUE(run.output.startsWith("ondrel-snapshot: ")) << run.output;
    }
}

TEST_F(SnapshotTool, AppliesSettingsInTheOrderGiven)
{
    struct Case
    {
        std::vector<juce::String> arguments;
        juce::String reports;
    };
    // The second and third cases use the same preset and the same size in opposite order: the
    // preset's 6.3 wins when it comes last, the explicit 9.0 when that does. The space ending
    // "crop=4 " keeps it from matching crop=40. Changes to gain, trim, gain_compensation,
    // digital_clip or out leave the preset name standing.
    const Case cases[] = {
        { {}, "gain=0.0 shape=0.0 size=3.3 crop=10 gain_compensation=Off trim=0.0 digital_clip=On out=0.0; "
              "preset: Converter 3dB" },
        { { "--set", "size=9", "--preset", "converter 6db" }, "size=6.3 crop=4 " },
        { { "--preset", "Converter 6dB", "--set", "size=9" }, "size=9.0 crop=4 " },
        { { "--preset", "Smooth 3dB", "--set", "trim=-1.5", "--set", "gain_compensation=on", "--set", "gain=-24" },
          "gain=-24.0 shape=-0.4 size=3.0 crop=0 gain_compensation=On trim=-1.5 digital_clip=On out=0.0; "
          "preset: Smooth 3dB" },
        { { "--set", "digital_clip=off", "--set", "out=-6" }, "digital_clip=Off out=-6.0; preset: Converter 3dB" },
    };
    for (const auto& c : cases)
    {
        auto arguments = c.arguments;
        for (const char* a : { "--seconds", "0.1" })
            arguments.push_back(a);
        arguments.push_back(picture.getFullPathName());
        SCOPED_TRACE(juce::StringArray(arguments.data(), static_cast<int>(arguments.size())).joinIntoString(" "));
        const auto run = runTool(arguments);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(run.output.contains(c.reports)) << run.output;
        EXPECT_TRUE(picture.existsAsFile());
        // Without this, a later case that wrote nothing would still find the previous picture and
        // pass.
        picture.deleteFile();
    }

    // Changing size after the preset departs from it, so no preset is reported any more.
    const auto run = runTool({ "--seconds", "0.1", "--preset", "Converter 6dB", "--set", "size=9", picture.getFullPathName() });
    EXPECT_TRUE(run.output.contains("preset: none")) << run.output;
}

TEST_F(SnapshotTool, PictureShowsTheWindowAtTheScale)
{
    struct Case
    {
        const char* scale;
        int width, height;
    };
    for (const auto& c : { Case { "1", 900, 475 }, Case { "2", 1800, 950 } })
    {
        SCOPED_TRACE(juce::String("scale ") + c.scale);
        const auto run = runTool({ "--seconds", "0.3", "--scale", c.scale, "--show-output", picture.getFullPathName() });
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_TRUE(run.output.contains(juce::String(c.width) + " x " + juce::String(c.height))) << run.output;

        const auto image = juce::ImageFileFormat::loadFrom(picture);
        ASSERT_TRUE(image.isValid());
        ASSERT_EQ(image.getWidth(), c.width);
        ASSERT_EQ(image.getHeight(), c.height);
        // Pixels per window unit: 900 / 900 = 1 and 1800 / 900 = 2.
        const int s = c.width / 900;
        // Takes window coordinates at 1x, so the same points serve both scales. At 2x, (150, 12)
        // reads pixel (301, 25), inside the 2 by 2 block that stands for that point.
        const auto at = [&](int x, int y) { return image.getPixelAt(x * s + s / 2, y * s + s / 2); };

        // The header bar, where nothing is drawn over it.
        for (const auto& p : { juce::Point<int>(150, 12), juce::Point<int>(170, 24), juce::Point<int>(790, 3) })
            EXPECT_TRUE(near(at(p.x, p.y), juce::Colour(0xff000000), 0)) << p.toString();
        // The body gradient's ends, in an empty column of the panel.
        EXPECT_TRUE(near(at(440, 25), juce::Colour(0xff2d2d4d), 2)) << at(440, 25).toDisplayString(true);
        // Row 474 is the last of the 475, read at 2x from pixel row 949 of 950.
        EXPECT_TRUE(near(at(440, 474), juce::Colour(0xff143c3c), 2)) << at(440, 474).toDisplayString(true);
        // The divider: faint white over the gradient.
        for (const int y : { 30, 240, 470 })
            EXPECT_TRUE(near(at(449, y), at(448, y).overlaidWith(juce::Colour(0x0dffffff)), 1)) << "y " << y;
        picture.deleteFile();
    }
}

TEST_F(SnapshotTool, ReportsAnOutputItCannotWrite)
{
    // SetUp made the directory but not "missing" inside it. The arguments themselves are valid,
    // zero seconds included, hence exit code 1 and not 2.
    const auto run = runTool({ "--seconds", "0", directory.getChildFile("missing/window.png").getFullPathName() });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.output.contains("no directory")) << run.output;
}

// --pictures: every part in each of its states, as a PNG of the part's size at the scale its name
// gives (name@2x.png is twice the size), none of them one flat colour.
TEST_F(SnapshotTool, PicturesOfThePartsComeAtTheirSizes)
{
    struct Part
    {
        const char* prefix;
        int width, height;
    };
    // Sizes are at 1x. A file belongs to the first entry whose prefix starts its name, so a part
    // with a new name needs an entry here, and the totals of 37 below must change with it.
    const Part parts[] = {
        { "knobs", 700, 470 },   { "header", 900, 60 },      { "logos", 200, 25 }, { "preset-menu", 480, 200 },
        { "tooltip", 900, 475 }, { "curve-glow", 200, 125 }, { "meter-", 450, 450 }, { "plot-", 220, 145 },
    };
    // Not created here: the program has to make the directory itself.
    const auto pictures = directory.getChildFile("parts");
    const auto run = runTool({ "--pictures", pictures.getFullPathName() });
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.output.contains("wrote 37 pictures")) << run.output;

    const auto files = pictures.findChildFiles(juce::File::findFiles, false);
    EXPECT_EQ(files.size(), 37);
    int meters = 0, plots = 0;
    for (const auto& file : files)
    {
        SCOPED_TRACE(file.getFileName());
        const auto name = file.getFileNameWithoutExtension();
        EXPECT_EQ(file.getFileExtension(), ".png");
        // For a name ending in "@2x" the text after the last @ is "2x", which getIntValue reads as
        // 2. A name without @ counts as 1x.
        const int scale = name.contains("@") ? name.fromLastOccurrenceOf("@", false, false).getIntValue() : 1;
        const auto* part = std::find_if(std::begin(parts), std::end(parts), [&](const Part& p) { return name.startsWith(p.prefix); });
        // Must stop the test, since part is dereferenced below for the expected size.
        ASSERT_NE(part, std::end(parts));
        meters += name.startsWith("meter-");
        plots += name.startsWith("plot-");

        const auto image = juce::ImageFileFormat::loadFrom(file);
        ASSERT_TRUE(image.isValid());
        EXPECT_EQ(image.getWidth(), part->width * scale);
        EXPECT_EQ(image.getHeight(), part->height * scale);
        bool varied = false;
        // Samples every third pixel in both directions against the top left corner and stops at
        // the first difference.
        const auto first = image.getPixelAt(0, 0);
        for (int y = 0; y < image.getHeight() && !varied; y += 3)
            for (int x = 0; x < image.getWidth() && !varied; x += 3)
                varied = image.getPixelAt(x, y) != first;
        EXPECT_TRUE(varied) << "one flat colour";
    }
    // 8 settings x 2 scales = 16, so a missing state is caught even if another part's extra
    // picture keeps the total at 37.
    EXPECT_EQ(meters, 16) << "eight meter settings at 1x and 2x";
    EXPECT_EQ(plots, 10) << "five plot settings at 1x and 2x";
}
