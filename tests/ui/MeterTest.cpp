#include "UiTestSupport.h"

#include "../engine/TestProcessor.h"
#include "../support/AllocationHooks.h"

#include "ClipCurve.h"
#include "ui/BaseLook.h"
#include "ui/Meter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>

using namespace ondrel::test;
using ondrel::dsp::ClipCurve;

namespace
{
using Clock = Meter::Clock;

float gainFor(float dB)
{
    return std::pow(10.0f, dB / 20.0f);
}

float inputAt(float dB)
{
    return ondrel::dsp::powerOfTen(dB / 20.0f);
}

// A meter on its own processor, driven by a clock the test advances.
struct MeterRig
{
    explicit MeterRig(int width = 450, int height = 450) : processor(makeProcessor())
    {
        meter = std::make_unique<Meter>(*processor);
        meter->setSize(width, height);
        meter->update(now);
    }

    // One chunk of audio time, as the display clock measures it.
    Clock::duration chunk() const
    {
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(processor->getChunkSeconds()));
    }

    void push(LevelPair pair, int count = 1)
    {
        for (int i = 0; i < count; ++i)
            processor->pushLevelPair(pair);
    }

    void frame(Clock::duration dt)
    {
        now += dt;
        meter->update(now);
    }

    // Pairs arriving exactly at the audio rate, one display frame per pair.
    void steady(LevelPair pair, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            push(pair);
            frame(chunk());
        }
    }

    // Fills the whole history with one level, in frames of 100 pairs (the ring holds 127) that
    // each last as long as their pairs stand for, so the backlog stays where it is.
    void fill(LevelPair pair)
    {
        for (int left = meter->getHistoryLength(); left > 0; left -= 100)
        {
            const int n = std::min(left, 100);
            push(pair, n);
            frame(chunk() * n);
        }
    }

    juce::Image render() const
    {
        juce::Image image(juce::Image::ARGB, meter->getWidth(), meter->getHeight(), true);
        juce::Graphics g(image);
        meter->paintEntireComponent(g, true);
        return image;
    }

    void set(const char* id, float value) { setReal(*processor, id, value); }

    std::unique_ptr<OndrelAudioProcessor> processor;
    std::unique_ptr<Meter> meter;
    Clock::time_point now = Clock::now();
};

int maxDifference(const juce::Image& a, const juce::Image& b)
{
    int most = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt(x, y), q = b.getPixelAt(x, y);
            most = std::max({ most, std::abs(p.getRed() - q.getRed()), std::abs(p.getGreen() - q.getGreen()),
                              std::abs(p.getBlue() - q.getBlue()) });
        }
    return most;
}

int channelDifference(juce::Colour p, juce::Colour q)
{
    return std::max({ std::abs(p.getRed() - q.getRed()), std::abs(p.getGreen() - q.getGreen()),
                      std::abs(p.getBlue() - q.getBlue()), std::abs(p.getAlpha() - q.getAlpha()) });
}

// The first row, from the top, where column x of `image` departs from the same column of a
// meter that has heard nothing: the top edge of the drawn level area there; -1 if none.
int topEdge(const juce::Image& image, const juce::Image& silent, int x)
{
    for (int y = 0; y < image.getHeight(); ++y)
        if (channelDifference(image.getPixelAt(x, y), silent.getPixelAt(x, y)) > 12)
            return y;
    return -1;
}

// The scale a reader sees: +12 dB at the top edge, -12 dB at the bottom edge.
double levelAtRow(double y, double height)
{
    return 24.0 * (height - y) / height - 12.0;
}

double rowOfLevel(double dB, double height)
{
    return height - height * (dB + 12.0) / 24.0;
}

class MeterPicture : public testing::Test
{
    BaseLook look;
    ScopedDefaultLook installed { look };
};

struct Setting
{
    float size, shape, crop;
};

std::vector<Setting> settingGrid()
{
    std::vector<Setting> grid;
    for (float size : { 0.0f, 1.0f, 3.34f, 6.0f, 12.0f })
        for (float shape : { -1.0f, -0.5f, -1.0e-7f, 0.0f, 1.0e-6f, 0.3f, 1.0f })
            for (float crop : { 0.0f, 10.0f, 50.0f, 99.0f, 100.0f })
                grid.push_back({ size, shape, crop });
    return grid;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// The curve figures and the texts of the markers.

TEST(MeterFigures, MarkerTextsAtNamedSettings)
{
    struct Case
    {
        Setting setting;
        const char* knee;
        const char* ceiling;
        int kneeX;
    };
    const Case cases[] = {
        { { 3.34f, 0.0f, 10.0f }, "-3.0", "3.0", 4 },   // the defaults
        { { 3.34f, 0.0f, 0.0f }, "-3.3", "15.0", 4 },   // never reaches full scale
        { { 3.34f, 0.0f, 100.0f }, "0.0", "0.0", 29 },  // knee at full scale: knee text moves right
        { { 12.0f, 0.5f, 100.0f }, "0.0", "0.0", 29 },
        { { 4.0f, 0.0f, 99.0f }, "0.0", "0.0", 29 },    // a knee of -0.04 dB
        { { 0.0f, 0.5f, 30.0f }, "0.0", "0.0", 29 },    // size 0: a plain clamp
        { { 6.0f, -1.0f, 0.0f }, "-6.0", "0.0", 4 },    // identity up to full scale
        { { 6.0f, 0.0f, 50.0f }, "-3.0", "0.7", 4 },
        { { 12.0f, -0.5f, 0.0f }, "-12.0", "4.9", 4 },  // corner at f + 2w
        { { 12.0f, 1.0f, 0.0f }, "-12.0", "15.0", 4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "size " << c.setting.size << " shape " << c.setting.shape << " crop " << c.setting.crop);
        const auto levels = Meter::curveLevels(c.setting.size, c.setting.shape, c.setting.crop / 100.0f);
        EXPECT_EQ(Meter::levelText(levels.knee), c.knee);
        EXPECT_EQ(Meter::levelText(levels.ceiling), c.ceiling);
        EXPECT_EQ(Meter::kneeTextX(levels), c.kneeX);
    }

    // A curve that never reaches full scale leaves the ceiling just below +15 dB.
    const auto open = Meter::curveLevels(3.34f, 0.0f, 0.0f);
    EXPECT_GT(open.ceiling, 14.99f);
    EXPECT_LT(open.ceiling, 15.0f);
    // With the knee at full scale both levels coincide.
    const auto closed = Meter::curveLevels(3.34f, 0.0f, 1.0f);
    EXPECT_EQ(closed.knee, 0.0f);
    EXPECT_NEAR(closed.ceiling, 0.0f, 0.004f);
}

TEST(MeterFigures, ValueTextsHaveOneDecimalAndNoNegativeZero)
{
    const std::pair<float, const char*> cases[] = {
        { -0.04f, "0.0" }, { -0.0f, "0.0" }, { 0.0f, "0.0" }, { 0.04f, "0.0" }, { -0.049999f, "0.0" },
        { -0.05f, "-0.1" }, { -0.06f, "-0.1" }, { -3.006f, "-3.0" }, { 2.96f, "3.0" }, { 14.9963f, "15.0" },
        { -12.0f, "-12.0" },
    };
    for (const auto& [value, text] : cases)
    {
        EXPECT_EQ(Meter::levelText(value), text) << value;
    }
}

TEST(MeterFigures, KneeTextMovesRightAsTheKneeNearsTheCeiling)
{
    struct Case
    {
        float knee, ceiling;
        int x;
    };
    const Case cases[] = {
        { -3.0f, 3.0f, 4 }, { -1.01f, 0.0f, 4 }, { -1.0f, 0.0f, 4 }, { -0.5f, 0.0f, 19 },
        { -0.2f, 0.0f, 28 }, { 0.0f, 0.0f, 29 }, { 0.0f, -0.003f, 29 }, { -6.0f, 0.0f, 4 },
    };
    for (const auto& c : cases)
    {
        Meter::CurveLevels levels;
        levels.knee = c.knee;
        levels.ceiling = c.ceiling;
        EXPECT_EQ(Meter::kneeTextX(levels), c.x) << c.knee << " " << c.ceiling;
    }
}

// The figures say where the curve changes character: checked against the curve itself.
TEST(MeterFigures, FiguresMatchTheCurve)
{
    const float slopes[] = { 0.5f, 0.3f, 0.1f, 0.01f };
    for (const auto& s : settingGrid())
    {
        SCOPED_TRACE(testing::Message() << "size " << s.size << " shape " << s.shape << " crop " << s.crop);
        const ClipCurve curve(s.size, s.shape, s.crop);
        const auto levels = Meter::curveLevels(s.size, s.shape, s.crop / 100.0f);

        // Ceiling: inside (-15, 15), and within the bisection's resolution of the level where
        // the output reaches 1.0, if that happens by +15 dB.
        ASSERT_GT(levels.ceiling, -15.0f);
        ASSERT_LT(levels.ceiling, 15.0f);
        EXPECT_LT(curve.apply(inputAt(levels.ceiling - 0.004f)), 1.0f);
        if (levels.ceiling < 15.0f - 0.004f)
        {
            EXPECT_EQ(curve.apply(inputAt(levels.ceiling + 0.004f)), 1.0f);
        }

        // Knee: the identity just below it; bent (or clamped) just above it.
        const float below = inputAt(levels.knee - 0.01f);
        EXPECT_NEAR(curve.apply(below), below, below * 4.0e-7f);
        if (s.shape > -1.0f)
        {
            const float above = inputAt(levels.knee + 0.05f);
            EXPECT_LT(curve.apply(above), above * (1.0f - 1.0e-6f));
        }

        // Slope levels: the curve's slope there is what the level stands for (where the curve
        // has not reached full scale before it, and where it has a soft region to slope in).
        if (s.size == 0.0f || s.shape <= -1.0f)
            continue;
        for (size_t j = 0; j < 4; ++j)
        {
            if (!(levels.slope[j] < levels.ceiling - 0.05f))
                continue;
            const float x = inputAt(levels.slope[j]);
            const float lo = x * (1.0f - 5.0e-4f), hi = x * (1.0f + 5.0e-4f);
            const float slope = (curve.apply(hi) - curve.apply(lo)) / (hi - lo);
            EXPECT_NEAR(slope, slopes[j], 0.03f * slopes[j] + 0.002f) << "slope level " << j << " at " << levels.slope[j] << " dB";
        }
        EXPECT_LT(levels.slope[0], levels.slope[1]);
        EXPECT_LT(levels.slope[1], levels.slope[2]);
        EXPECT_LT(levels.slope[2], levels.slope[3]);
    }
}

TEST(MeterFigures, TheMetersCurveIsTheChainsCurve)
{
    MeterRig rig;
    for (float crop : { 0.0f, 3.0f, 10.0f, 33.3f, 57.7f, 99.9f, 100.0f })
        for (float size : { 0.5f, 3.34f, 7.1f, 12.0f })
        {
            rig.set("crop", crop);
            rig.set("size", size);
            rig.set("shape", -0.3f);
            rig.frame({});
            const ClipCurve chain(raw(*rig.processor, "size"), raw(*rig.processor, "shape"), raw(*rig.processor, "crop"));
            const auto drawn = rig.meter->currentCurve();
            EXPECT_EQ(drawn.hardScale(), chain.hardScale()) << crop << " " << size;
            EXPECT_EQ(drawn.knee(), chain.knee());
            EXPECT_EQ(drawn.softWidth(), chain.softWidth());
            for (float x : { 0.5f, 0.9f, 1.0f, 1.3f, 2.5f })
            {
                EXPECT_EQ(drawn.apply(x), chain.apply(x));
            }
        }
}

TEST(MeterFigures, GradientIsWhiteBelowTheKneeAndOrangeRedFromTheCeilingUp)
{
    const juce::Colour white(0x80ffffff), orangeRed(0x80ff643c);
    const float height = 450.0f;
    const auto position = [](float dB) { return juce::jlimit(0.0, 1.0, 1.0 - (dB + 12.0) / 24.0); };

    for (const auto& s : settingGrid())
    {
        SCOPED_TRACE(testing::Message() << "size " << s.size << " shape " << s.shape << " crop " << s.crop);
        const auto levels = Meter::curveLevels(s.size, s.shape, s.crop / 100.0f);
        const auto gradient = Meter::levelGradient(levels, height);

        EXPECT_LE(gradient.getNumColours(), 8);
        EXPECT_EQ(gradient.point1, juce::Point<float>(0.0f, 0.0f));
        EXPECT_EQ(gradient.point2, juce::Point<float>(0.0f, height));
        for (int i = 1; i < gradient.getNumColours(); ++i)
        {
            EXPECT_LE(gradient.getColourPosition(i - 1), gradient.getColourPosition(i));
        }

        // (Colours between two stops come from premultiplied blending, so they are compared to
        // within a few levels.)
        for (double p = 0.0; p <= 1.0; p += 1.0 / 96.0)
        {
            if (p > position(levels.knee) + 1e-6)
            {
                EXPECT_LE(channelDifference(gradient.getColourAtPosition(p), white), 3) << "below the knee at " << p;
            }
            if (p < position(levels.ceiling) - 1e-6)
            {
                EXPECT_LE(channelDifference(gradient.getColourAtPosition(p), orangeRed), 3) << "above the ceiling at " << p;
            }
        }

        // In between, the colour follows the curve's slope: white at the knee, a quarter of the
        // way to orange-red where the slope is 0.5, half way at 0.3, 85 % at 0.1 and all the way
        // at 0.01, in straight lines between those levels, up to the ceiling (or the top edge).
        const std::pair<float, float> marks[] = { { levels.knee, 0.0f }, { levels.slope[0], 0.25f }, { levels.slope[1], 0.5f },
                                                   { levels.slope[2], 0.85f }, { levels.slope[3], 1.0f } };
        const float top = std::min(levels.ceiling, 12.0f) - 0.002f;
        for (size_t m = 0; m + 1 < std::size(marks); ++m)
        {
            const auto [v0, a0] = marks[m];
            const auto [v1, a1] = marks[m + 1];
            for (float t = 0.05f; t < 1.0f; t += 0.1f)
            {
                const float v = v0 + t * (v1 - v0);
                if (!(v < top) || v1 - v0 < 0.05f || v < -12.0f)
                    continue;
                const auto expected = white.interpolatedWith(orangeRed, a0 + t * (a1 - a0));
                EXPECT_LE(channelDifference(gradient.getColourAtPosition(position(v)), expected), 6) << "at " << v << " dB";
            }
        }

        // A ceiling above the top edge puts no stop there: the only stop at the top is the start.
        int stopsAtTop = 0;
        for (int i = 0; i < gradient.getNumColours(); ++i)
            stopsAtTop += gradient.getColourPosition(i) == 0.0 ? 1 : 0;
        if (levels.ceiling > 12.0f)
        {
            EXPECT_EQ(stopsAtTop, 1);
        }
        else
        {
            bool found = false;
            for (int i = 0; i < gradient.getNumColours(); ++i)
                found = found
                        || (std::abs(gradient.getColourPosition(i) - position(levels.ceiling)) < 1e-6
                            && gradient.getColour(i) == orangeRed);
            EXPECT_TRUE(found) << "no orange-red stop at the ceiling";
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Timing, driven by the clock seam.

TEST_F(MeterPicture, ArrivingPairsDoNotMoveTheDrawing)
{
    for (int arriving : { 1, 3, 10, 40 })
    {
        SCOPED_TRACE(testing::Message() << arriving << " pairs");
        MeterRig rig;
        // A varied history at the audio rate, with irregular display frames on top.
        for (int i = 0; i < 300; ++i)
        {
            rig.push({ gainFor(static_cast<float>(i % 37) / 2.0f - 10.0f), 0.1f });
            if (i % 3 == 2)
                rig.frame(rig.chunk() * 3 + std::chrono::microseconds(i % 7) * 100 - std::chrono::microseconds(300));
        }
        rig.frame(rig.chunk());
        const auto before = rig.render();
        const int writeIndex = rig.meter->getWriteIndex();

        rig.push({ gainFor(9.0f), 1.0f }, arriving);
        rig.frame({});
        EXPECT_LE(maxDifference(before, rig.render()), 1);
        // They are in the history all the same, as its newest entries.
        const auto& history = rig.meter->getInputHistory();
        const int n = rig.meter->getHistoryLength();
        EXPECT_EQ(rig.meter->getWriteIndex(), (writeIndex + arriving) % n);
        EXPECT_NEAR(history[static_cast<size_t>((rig.meter->getWriteIndex() + n - 1) % n)], 9.0f, 1e-4f);
    }
}

TEST_F(MeterPicture, WithoutPairsTheHistoryScrollsAsSilence)
{
    struct Case
    {
        const char* name;
        std::chrono::milliseconds frame;
        int frames;
    };
    const Case cases[] = {
        { "60 Hz frames for 1 s", std::chrono::milliseconds(16), 62 },
        { "one frame after 1 s", std::chrono::milliseconds(1000), 1 },
        { "60 Hz frames for 10 s", std::chrono::milliseconds(16), 625 },
        { "one frame after 10 s", std::chrono::milliseconds(10000), 1 },
    };
    MeterRig neverHeard;
    neverHeard.frame(std::chrono::milliseconds(16));
    const auto silent = neverHeard.render();

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        MeterRig rig;
        rig.fill({ gainFor(3.0f), gainFor(-1.0f) });
        for (int i = 0; i < c.frames; ++i)
            rig.frame(c.frame);

        const double seconds = std::chrono::duration<double>(c.frame * c.frames).count();
        const double entries = seconds / rig.processor->getChunkSeconds();
        int silentEntries = 0;
        const auto& in = rig.meter->getInputHistory();
        const auto& out = rig.meter->getOutputHistory();
        for (size_t i = 0; i < in.size(); ++i)
        {
            EXPECT_EQ(in[i] == -100.0f, out[i] == -100.0f) << "the two histories go silent together";
            silentEntries += in[i] == -100.0f ? 1 : 0;
        }
        // One entry per chunk of time, less the 5 the backlog held back at the start and what
        // its pull towards 5 (at most 0.6 x 5 entries a second) gave back.
        EXPECT_LE(silentEntries, std::min(std::ceil(entries), 450.0));
        EXPECT_GE(silentEntries, std::min(entries - 5.0 - 3.0 * seconds - 1.0, 450.0));
        const bool allSilent = entries > 450.0 + 5.0 + 3.0 * seconds + 1.0;

        // The newest entries, drawn at the right, are silence: the area there lies on the bottom
        // edge. After a stall longer than the history the picture is that of a meter that never
        // heard anything.
        const auto image = rig.render();
        for (int x = 400; x < 420; ++x)
        {
            EXPECT_EQ(topEdge(image, silent, x), -1) << "column " << x;
        }
        if (allSilent)
        {
            EXPECT_EQ(maxDifference(image, silent), 0);
        }
        else
        {
            EXPECT_NE(topEdge(image, silent, 10), -1) << "the older levels are still there at the left";
        }
    }
}

TEST_F(MeterPicture, ABurstAfterAStallKeepsTheOldestEntryLeftOfTheEdge)
{
    MeterRig neverHeard;
    const auto silent = neverHeard.render();
    const int yLevel = static_cast<int>(rowOfLevel(6.0, 450.0));

    for (int bursts : { 1, 2, 3 })
        for (int size : { 50, 127 })
        {
            SCOPED_TRACE(testing::Message() << bursts << " bursts of " << size);
            MeterRig rig;
            rig.fill({ gainFor(6.0f), gainFor(6.0f) });
            rig.frame(std::chrono::milliseconds(200)); // a stall: 17 entries of silence
            for (int b = 0; b < bursts; ++b)
            {
                rig.push({ gainFor(6.0f), gainFor(6.0f) }, size);
                rig.frame(std::chrono::milliseconds(b == 0 ? 0 : 16));
            }
            EXPECT_LE(rig.meter->getBacklog(), rig.meter->getMaxBacklog());

            // The oldest entries are loud: the area reaches the left edge at their level.
            const auto image = rig.render();
            for (int x : { 0, 1, 2, 3 })
            {
                const int edge = topEdge(image, silent, x);
                EXPECT_NEAR(edge, yLevel, 2) << "column " << x;
            }
        }
}

// On screen the meter runs itself at the display's refresh: the ring is drained and the meter
// repainted with no call from outside.
TEST(MeterTiming, AShownMeterAnimatesItself)
{
    auto processor = makeProcessor();
    Meter meter(*processor);
    meter.setSize(450, 450);
    processor->pushLevelPair({ gainFor(-4.0f), gainFor(-5.0f) });
    DesktopWindow window(meter);

    const auto newest = [&] {
        const int n = meter.getHistoryLength();
        return meter.getInputHistory()[static_cast<size_t>((meter.getWriteIndex() + n - 1) % n)];
    };
    // Once drained, the pair is the newest entry until the clock has moved the history on.
    ASSERT_TRUE(pumpUntil([&] { return meter.getFrameCounter() > 0; }));
    const int frames = meter.getFrameCounter();
    processor->pushLevelPair({ gainFor(7.0f), gainFor(-1.0f) });
    EXPECT_TRUE(pumpUntil([&] { return std::abs(newest() - 7.0f) < 1e-3f || meter.getFrameCounter() > frames + 2; }));
    EXPECT_GT(meter.getFrameCounter(), frames);
    LevelPair left;
    EXPECT_FALSE(processor->popLevelPair(left)) << "the ring was drained";
}

// A picture that cannot change (nothing in view, the same settings) is painted once; a level in
// view, a new setting or the show-output switch paints again.
TEST(MeterTiming, AQuietMeterIsNotRepainted)
{
    auto processor = makeProcessor();
    Meter meter(*processor);
    meter.setSize(450, 450);
    DesktopWindow window(meter);

    // The repaint count once ten more frames have run.
    const auto settled = [&] {
        const int frames = meter.getFrameCounter();
        EXPECT_TRUE(pumpUntil([&] { return meter.getFrameCounter() > frames + 10; })) << "ten frames did not come";
        return meter.getRepaintCounter();
    };
    const auto repaintsOver10Frames = [&] {
        const int before = settled();
        return settled() - before;
    };
    ASSERT_TRUE(pumpUntil([&] { return meter.getFrameCounter() > 3; }));
    EXPECT_EQ(repaintsOver10Frames(), 0) << "silence repainted";

    const std::function<void()> changes[] = {
        [&] { setReal(*processor, "size", 9.0f); },
        [&] { meter.showOutput = true; },
        [&] { meter.setSize(450, 300); },
    };
    for (const auto& change : changes)
    {
        const int before = settled();
        change();
        EXPECT_GT(settled(), before) << "a change was not painted";
        EXPECT_EQ(repaintsOver10Frames(), 0) << "repainted after the change";
    }

    // A level just below the bottom edge stays out of view; one at -11 dB is in view, and the
    // meter scrolls it across from then on.
    processor->pushLevelPair({ gainFor(-16.0f), gainFor(-16.0f) });
    EXPECT_EQ(repaintsOver10Frames(), 0);
    processor->pushLevelPair({ gainFor(-11.0f), gainFor(-11.0f) });
    EXPECT_GE(repaintsOver10Frames(), 9);
}

TEST(MeterTiming, BacklogRelaxesTowardsFiveAtRatePointSixPerSecond)
{
    struct Case
    {
        const char* name;
        int burst;        // pairs arriving at once (raise the backlog)
        int chunksWaited; // audio time passing without pairs (lowers it)
    };
    const Case cases[] = { { "above", 40, 0 }, { "far above", 45, 0 }, { "below", 0, 4 } };
    for (const auto& c : cases)
        for (double seconds : { 0.25, 1.0, 5.0 / 3.0, 4.0 })
        {
            SCOPED_TRACE(testing::Message() << c.name << " after " << seconds << " s");
            MeterRig rig;
            rig.push({ 0.5f, 0.5f }, c.burst);
            rig.frame(rig.chunk() * c.chunksWaited);
            const double start = rig.meter->getBacklog();
            ASSERT_GT(std::abs(start - 5.0), 0.9);

            // Pairs at exactly the audio rate add as much as the clock takes away: only the pull
            // towards the target moves the backlog.
            const auto frames = static_cast<int>(std::lround(seconds / rig.processor->getChunkSeconds()));
            rig.steady({ 0.5f, 0.5f }, frames);
            const double elapsed = frames * std::chrono::duration<double>(rig.chunk()).count();
            const double expected = 5.0 + (start - 5.0) * std::exp(-0.6 * elapsed);
            EXPECT_NEAR(rig.meter->getBacklog(), expected, 0.002 * std::abs(start - 5.0) + 1e-3);
        }
}

// ---------------------------------------------------------------------------------------------
// Geometry.

TEST(MeterGeometry, ScaleLabelsSitOnTheirRows)
{
    struct Case
    {
        int width, height;
        std::array<int, 5> tops;
    };
    const Case cases[] = {
        { 450, 450, { -2, 103, 215, 328, 432 } },
        { 300, 200, { -2, 40, 90, 140, 182 } },
        { 450, 100, { -2, 15, 40, 65, 82 } },
    };
    const char* texts[] = { "12", "6", "0", "-6", "-12" };
    for (const auto& c : cases)
    {
        MeterRig rig(c.width, c.height);
        ASSERT_EQ(rig.meter->getNumChildComponents(), 5);
        for (int i = 0; i < 5; ++i)
        {
            auto* label = dynamic_cast<juce::Label*>(rig.meter->getChildComponent(i));
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->getText(), texts[i]);
            EXPECT_TRUE(label->isVisible());
            EXPECT_EQ(label->getBounds(), juce::Rectangle<int>(c.width - 29, c.tops[static_cast<size_t>(i)], 30, 20))
                << "height " << c.height << " label " << texts[i];
            EXPECT_EQ(label->getJustificationType(), juce::Justification::centredRight);
            EXPECT_EQ(label->findColour(juce::Label::textColourId), juce::Colour(0x80ffffff));
            EXPECT_EQ(label->getFont().getHeight(), 14.0f);
        }
    }
}

TEST_F(MeterPicture, GridRowsLieOnTheScale)
{
    const std::pair<int, std::set<int>> cases[] = {
        { 450, { 0, 112, 225, 338 } }, // 112.5 and 337.5 go to the even row
        { 250, { 0, 62, 125, 188 } },
    };
    for (const auto& [height, rows] : cases)
    {
        MeterRig rig(450, height);
        const auto image = rig.render();
        // Column 2 lies between the dashes of the marker lines and left of every text.
        const int x = 2;
        std::set<int> brighter;
        for (int y = 0; y < height; ++y)
        {
            const int here = image.getPixelAt(x, y).getGreen();
            const int above = y > 0 ? image.getPixelAt(x, y - 1).getGreen() : 0;
            const int below = y + 1 < height ? image.getPixelAt(x, y + 1).getGreen() : 0;
            if (here > above + 8 && here > below + 8)
                brighter.insert(y);
        }
        EXPECT_EQ(brighter, rows) << "height " << height;
    }
}

// The shading behind everything: dark blue-grey from 0xff1f2629 at the top to 0xff16191c at the
// bottom, at any pixel scale and after a change of size.
TEST_F(MeterPicture, BackgroundShadingFollowsSizeAndScale)
{
    MeterRig rig;
    struct Case
    {
        int height;
        float scale;
    };
    for (const auto& c : { Case { 450, 1.0f }, Case { 450, 2.0f }, Case { 450, 1.5f }, Case { 300, 1.0f }, Case { 450, 1.0f }, Case { 300, 2.0f } })
    {
        SCOPED_TRACE(testing::Message() << "height " << c.height << " at " << c.scale << "x");
        rig.meter->setSize(450, c.height);
        Canvas drawn(450, c.height, juce::Colours::black, c.scale);
        rig.meter->paintEntireComponent(drawn.g, true);
        Canvas expected(450, c.height, juce::Colours::black, c.scale);
        expected.g.setGradientFill(juce::ColourGradient(juce::Colour(0xff1f2629), 0.0f, 0.0f, juce::Colour(0xff16191c), 0.0f,
                                                        static_cast<float>(c.height), false));
        expected.g.fillAll();

        // Columns 2 and 3, top to bottom, lie between the marker dashes and left of every text:
        // nothing but the shading there, apart from the grid rows.
        int worst = 0;
        for (int y = 0; y < drawn.image.getHeight(); ++y)
        {
            const double row = y / static_cast<double>(c.scale);
            bool nearGrid = false;
            for (int v = -12; v <= 12; v += 6)
                nearGrid = nearGrid || std::abs(row - rowOfLevel(v, c.height)) < 2.0;
            if (nearGrid)
                continue;
            for (int x = static_cast<int>(2 * c.scale); x < static_cast<int>(4 * c.scale); ++x)
                worst = std::max(worst, channelDifference(drawn.image.getPixelAt(x, y), expected.image.getPixelAt(x, y)));
        }
        EXPECT_LE(worst, 1);
    }
}

TEST(MeterGeometry, DashedLinesAreTwoPixelDashesEveryFourPixels)
{
    struct Case
    {
        int width;
        int dashes;
    };
    const Case cases[] = { { -3, 0 }, { 0, 0 }, { 1, 1 }, { 2, 1 }, { 4, 1 }, { 5, 2 }, { 9, 3 }, { 450, 113 } };
    for (const auto& c : cases)
    {
        Canvas canvas(470, 5);
        canvas.g.setColour(juce::Colours::white);
        Meter::drawHorizontalDashedLine(canvas.g, 2, c.width);
        std::vector<int> lit;
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 470; ++x)
                if (redAt(canvas.image, x, y) > 0)
                {
                    EXPECT_EQ(y, 2) << "width " << c.width;
                    EXPECT_EQ(redAt(canvas.image, x, y), 255);
                    lit.push_back(x);
                }
        std::vector<int> expected;
        for (int i = 0; i < c.dashes; ++i)
            expected.insert(expected.end(), { 4 * i, 4 * i + 1 });
        EXPECT_EQ(lit, expected) << "width " << c.width;
    }
}

// ---------------------------------------------------------------------------------------------
// What the picture shows.

// Four plateaus fed at the audio rate: each shows at its level on the scale, 450 / 400 pixels per
// entry wide, oldest at the left; the colour follows the curve's knee and ceiling.
TEST_F(MeterPicture, LevelAreaStandsWhereTheScaleSays)
{
    const float plateaus[] = { -9.0f, -3.0f, 3.0f, 9.0f };
    const int entries = 90;
    MeterRig silentRig;
    const auto silent = silentRig.render();

    MeterRig rig;
    for (float level : plateaus)
        rig.steady({ gainFor(level), 0.0f }, entries);
    const auto image = rig.render();

    // Columns left of the scale labels, grouped into runs of one level.
    struct Run
    {
        double level;
        int first, last;
    };
    std::vector<Run> runs;
    for (int x = 0; x < 415; ++x)
    {
        const int edge = topEdge(image, silent, x);
        if (edge < 0)
            continue;
        const double level = levelAtRow(edge + 0.5, 450.0);
        if (!runs.empty() && std::abs(runs.back().level - level) < 0.25 && runs.back().last == x - 1)
            runs.back().last = x;
        else
            runs.push_back({ level, x, x });
    }
    std::vector<Run> wide;
    for (const auto& r : runs)
        if (r.last - r.first >= 20)
            wide.push_back(r);
    ASSERT_EQ(wide.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_NEAR(wide[i].level, plateaus[i], 24.0 / 450.0 * 1.5) << "plateau " << i;
        if (i + 1 < 4)
        {
            EXPECT_NEAR(wide[i].last - wide[i].first + 1, entries * 450.0 / 400.0, 3.0) << "plateau " << i;
        }
    }

    // Below the knee (-3 dB at the defaults) the fill is a neutral translucent white; above the
    // ceiling (+3 dB) it is orange-red.
    const auto low = image.getPixelAt((wide[0].first + wide[0].last) / 2, static_cast<int>(rowOfLevel(-10.0, 450.0)));
    EXPECT_LE(std::abs(low.getRed() - low.getBlue()), 8);
    const auto high = image.getPixelAt((wide[3].first + wide[3].last) / 2, static_cast<int>(rowOfLevel(6.0, 450.0)));
    EXPECT_GT(high.getRed(), high.getBlue() + 60);
}

TEST_F(MeterPicture, ShowOutputSwitchesTheWholeHistoryAtTheNextFrame)
{
    MeterRig silentRig;
    const auto silent = silentRig.render();
    MeterRig rig;
    rig.steady({ gainFor(0.0f), gainFor(-6.0f) }, 450);

    const auto edgeLevel = [&] {
        const auto image = rig.render();
        std::set<int> edges;
        for (int x = 0; x < 415; x += 5)
            edges.insert(topEdge(image, silent, x));
        return edges.size() == 1 ? levelAtRow(*edges.begin() + 0.5, 450.0) : std::numeric_limits<double>::quiet_NaN();
    };
    EXPECT_NEAR(edgeLevel(), 0.0, 0.1);
    rig.meter->showOutput = true;
    EXPECT_NEAR(edgeLevel(), -6.0, 0.1);
    rig.meter->showOutput = false;
    EXPECT_NEAR(edgeLevel(), 0.0, 0.1);
}

TEST_F(MeterPicture, MarkerLinesFollowTheSettings)
{
    // The colour of the dashes (x = 100, 101) on row y, where the gap (x = 102) is plain.
    const auto dashOn = [](const juce::Image& image, int y) {
        const auto dash = image.getPixelAt(100, y), gap = image.getPixelAt(102, y);
        return channelDifference(dash, gap) > 20 ? std::optional<juce::Colour>(dash) : std::nullopt;
    };
    struct Case
    {
        Setting setting;
        bool ceilingShown;
    };
    for (const auto& c : { Case { { 3.34f, 0.0f, 10.0f }, true }, Case { { 6.0f, 0.0f, 50.0f }, true },
                           Case { { 3.34f, 0.0f, 0.0f }, false }, Case { { 9.0f, -0.5f, 25.0f }, true } })
    {
        SCOPED_TRACE(testing::Message() << "size " << c.setting.size << " shape " << c.setting.shape << " crop " << c.setting.crop);
        MeterRig rig;
        rig.set("size", c.setting.size);
        rig.set("shape", c.setting.shape);
        rig.set("crop", c.setting.crop);
        rig.frame({});
        const auto image = rig.render();

        const float knee = (1.0f - c.setting.crop / 100.0f) * -c.setting.size;
        const auto kneeDash = dashOn(image, static_cast<int>(rowOfLevel(knee, 450.0)));
        ASSERT_TRUE(kneeDash.has_value());
        EXPECT_LE(std::abs(kneeDash->getRed() - kneeDash->getBlue()), 6) << "white";

        // The ceiling row: the red dashes, found by scanning, sit where the curve reaches 1.0.
        std::vector<int> redRows;
        for (int y = 0; y < 450; ++y)
            if (const auto dash = dashOn(image, y); dash && dash->getRed() > dash->getGreen() + 60 && dash->getRed() > dash->getBlue() + 60)
                redRows.push_back(y);
        if (!c.ceilingShown)
        {
            EXPECT_TRUE(redRows.empty());
            continue;
        }
        ASSERT_EQ(redRows.size(), 1u);
        const ClipCurve curve(c.setting.size, c.setting.shape, c.setting.crop);
        const double ceiling = levelAtRow(redRows[0] + 0.5, 450.0);
        EXPECT_LT(curve.apply(inputAt(static_cast<float>(ceiling - 0.06))), 1.0f);
        EXPECT_EQ(curve.apply(inputAt(static_cast<float>(ceiling + 0.06))), 1.0f);
    }
}

// ---------------------------------------------------------------------------------------------

TEST(MeterRealtime, UpdateAllocatesNothing)
{
    MeterRig rig;
    long updates = 0, allocations = 0;
    const auto counted = [&](auto&& step) {
        CountAllocationsOnThisThread counting;
        step();
        allocations += counting.count();
        ++updates;
    };
    for (int round = 0; round < 400; ++round)
    {
        // Parameter changes between frames, as automation makes them (not counted).
        if (round % 7 == 0)
        {
            rig.set("size", static_cast<float>(round % 13));
            rig.set("shape", static_cast<float>(round % 5) / 2.0f - 1.0f);
            rig.set("crop", static_cast<float>(round % 11) * 10.0f);
        }
        if (round % 50 == 49)
            rig.meter->showOutput = !static_cast<bool>(rig.meter->showOutput.getValue());
        rig.push({ 0.3f, 0.2f }, round % 4);
        if (round % 40 == 39)
            rig.push({ 1.5f, 0.9f }, 127); // a burst
        const auto dt = round % 60 == 59 ? std::chrono::milliseconds(3000) : std::chrono::milliseconds(16);
        rig.now += dt;
        counted([&] { rig.meter->update(rig.now); });
    }
    // The same on the real clock, as the display refresh calls it.
    MeterRig live;
    for (int round = 0; round < 50; ++round)
    {
        live.push({ 0.3f, 0.2f }, round % 4);
        counted([&] { live.meter->update(); });
    }
    EXPECT_EQ(allocations, 0) << "over " << updates << " updates";
}

TEST(MeterRealtime, TheFirstUpdateAllocatesNothingEither)
{
    auto processor = makeProcessor();
    Meter meter(*processor);
    processor->pushLevelPair({ 0.5f, 0.5f });
    CountAllocationsOnThisThread counting;
    meter.update(Clock::now());
    EXPECT_EQ(counting.count(), 0);
}
