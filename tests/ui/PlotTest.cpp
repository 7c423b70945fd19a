#include "UiTestSupport.h"

#include "../engine/TestProcessor.h"

#include "ClipCurve.h"
#include "ui/Plot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace ondrel::test;

namespace
{
// The points of a path made of one sub-path of straight lines.
std::vector<juce::Point<float>> pointsOf(const juce::Path& path, int* subPaths = nullptr)
{
    std::vector<juce::Point<float>> points;
    int starts = 0;
    for (juce::Path::Iterator it(path); it.next();)
    {
        if (it.elementType == juce::Path::Iterator::startNewSubPath)
            ++starts;
        if (it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo)
            points.emplace_back(it.x1, it.y1);
        else
            ADD_FAILURE() << "a curve path holds only straight lines";
    }
    if (subPaths != nullptr)
        *subPaths = starts;
    return points;
}

// Unit-square coordinates of a level pair: input -12..+12 dB across, output +3..-12 dB down.
double xOfInput(double dB)
{
    return (dB + 12.0) / 24.0;
}

double outputAt(double y)
{
    return (1.0 - y) * 15.0 - 12.0;
}

double inputAt(double x)
{
    return x * 24.0 - 12.0;
}

// Repaint requests and paints of the component it is installed on, without a window.
struct CountingCache : juce::CachedComponentImage
{
    explicit CountingCache(juce::Component& c) : component(c) {}

    void paint(juce::Graphics& g) override
    {
        ++paints;
        component.paint(g);
    }
    bool invalidateAll() override
    {
        ++repaints;
        return true;
    }
    bool invalidate(const juce::Rectangle<int>&) override
    {
        ++repaints;
        return true;
    }
    void releaseResources() override {}

    juce::Component& component;
    int repaints = 0;
    int paints = 0;
};

juce::Image render(Plot& plot, float scale = 1.0f)
{
    Canvas canvas(plot.getWidth(), plot.getHeight(), juce::Colours::transparentBlack, scale);
    plot.paint(canvas.g);
    return canvas.image;
}

void setCurve(OndrelAudioProcessor& p, float size, float shape, float crop)
{
    setReal(p, "size", size);
    setReal(p, "shape", shape);
    setReal(p, "crop", crop);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// The curve path.

TEST(PlotCurve, PathRunsOverTheInputRangeInOneHundredTwentyNineSteps)
{
    for (const auto& [size, shape, crop] : { std::tuple { 3.34f, 0.0f, 0.1f }, std::tuple { 12.0f, 1.0f, 0.0f }, std::tuple { 0.0f, -1.0f, 1.0f } })
    {
        int subPaths = 0;
        const auto points = pointsOf(Plot::curvePath(size, shape, crop), &subPaths);
        EXPECT_EQ(subPaths, 1);
        ASSERT_EQ(points.size(), 130u);
        EXPECT_EQ(points[0], juce::Point<float>(0.0f, 1.0f));
        for (size_t i = 1; i < points.size(); ++i)
        {
            EXPECT_FLOAT_EQ(points[i].x, static_cast<float>(i - 1) / 128.0f);
            EXPECT_GE(points[i].y, 0.2f - 1e-6f) << "never above full scale";
            if (i > 1)
            {
                EXPECT_LE(points[i].y, points[i - 1].y + 1e-6f) << "never falling";
            }
        }
    }
}

// The identity up to full scale and flat above it: what shape -1 gives for any size and crop, and
// size 0 for any shape and crop.
TEST(PlotCurve, SharpCornerAtFullScale)
{
    struct Case
    {
        float size, shape, crop;
    };
    std::vector<Case> cases;
    for (float size : { 0.5f, 3.34f, 12.0f })
        for (float crop : { 0.0f, 0.1f, 1.0f })
            cases.push_back({ size, -1.0f, crop });
    for (float shape : { -1.0f, -0.5f, 0.0f, 0.5f, 1.0f })
        for (float crop : { 0.0f, 0.3f, 1.0f })
            cases.push_back({ 0.0f, shape, crop });

    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " shape " << c.shape << " crop " << c.crop);
        const auto points = pointsOf(Plot::curvePath(c.size, c.shape, c.crop));
        ASSERT_EQ(points.size(), 130u);
        const auto corner = points[1 + 64];
        EXPECT_NEAR(corner.x, 0.5f, 1e-6f);
        EXPECT_NEAR(corner.y, 0.2f, 2e-6f);
        for (size_t i = 1; i < points.size(); ++i)
        {
            const double in = inputAt(points[i].x);
            EXPECT_NEAR(outputAt(points[i].y), std::min(in, 0.0), 2e-4) << "at " << in << " dB";
        }
    }
}

TEST(PlotCurve, DefaultsBendFromTheKneeIntoFullScale)
{
    const auto points = pointsOf(Plot::curvePath(3.34f, 0.0f, 0.1f));
    ASSERT_EQ(points.size(), 130u);
    for (size_t i = 1; i < points.size(); ++i)
    {
        const double in = inputAt(points[i].x);
        const double out = outputAt(points[i].y);
        if (in < -3.01)
        {
            EXPECT_NEAR(out, in, 2e-4) << "linear below the knee, at " << in << " dB";
        }
        else if (in >= 3.1)
            EXPECT_NEAR(out, 0.0, 2e-4) << "flat at full scale, at " << in << " dB";
        else if (in > -2.9 && in < 2.9)
        {
            EXPECT_LT(out, in) << "bent, at " << in << " dB";
            EXPECT_LT(out, 0.0);
        }
    }
    // 0 dB in gives -0.9 dB out (the curve's 0.90185 at 1.0).
    EXPECT_NEAR(outputAt(points[1 + 64].y), -0.9, 0.05);
    EXPECT_NEAR(outputAt(points[1 + 64].y), 20.0 * std::log10(0.90185), 1e-3);
}

// ---------------------------------------------------------------------------------------------
// Polling and repainting.

TEST(PlotPolling, RepaintsOnlyWhenADrawnParameterChanges)
{
    auto processor = makeProcessor();
    Plot plot(processor->apvts);
    plot.setSize(200, 125);
    plot.setVisible(true);
    auto* counter = new CountingCache(plot);
    plot.setCachedComponentImage(counter); // the plot owns it from here
    counter->repaints = 0;                 // (installing it asks for one)
    EXPECT_EQ(plot.getPollInterval(), Plot::pollIntervalMs);
    EXPECT_EQ(Plot::pollIntervalMs, 16);

    // Several polls with nothing changed: no repaint.
    for (int i = 0; i < 8; ++i)
        pumpBriefly();
    EXPECT_EQ(counter->repaints, 0);

    struct Case
    {
        const char* id;
        float value;
        bool drawn;
    };
    const Case cases[] = {
        { "size", 6.0f, true }, { "shape", 0.5f, true }, { "crop", 50.0f, true }, { "shape", -1.0f, true },
        { "gain", 12.0f, false }, { "trim", -2.0f, false }, { "out", -3.0f, false }, { "size", 0.0f, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.id << " = " << c.value);
        // Set through the parameter store, as automation does: no control is involved.
        setReal(*processor, c.id, c.value);
        const int before = counter->repaints;
        if (c.drawn)
        {
            EXPECT_TRUE(pumpUntil([&] { return counter->repaints > before; }));
            pumpBriefly();
            pumpBriefly();
            EXPECT_EQ(counter->repaints, before + 1) << "one repaint per change";
        }
        else
        {
            pumpBriefly();
            pumpBriefly();
            EXPECT_EQ(counter->repaints, before);
        }
    }
}

TEST(PlotPolling, GlowIsBlurredOnceForEachCurve)
{
    auto processor = makeProcessor();
    Plot plot(processor->apvts);
    plot.setSize(200, 125);
    render(plot);
    render(plot);
    EXPECT_EQ(plot.getCurveShadow().getRebuildCount(), 1);

    setReal(*processor, "shape", 0.7f);
    ASSERT_TRUE(pumpUntil([&] {
        render(plot);
        return plot.getCurveShadow().getRebuildCount() == 2;
    }));
    render(plot);
    EXPECT_EQ(plot.getCurveShadow().getRebuildCount(), 2);
}

// ---------------------------------------------------------------------------------------------
// The rendered panel.

TEST(PlotPicture, CurveLiesOnTheDiagonalBelowTheKneeAndFlatAtFullScale)
{
    auto processor = makeProcessor();
    Plot plot(processor->apvts);
    plot.setSize(200, 125);
    const auto image = render(plot);

    // The curve is near-white, its glow blue: the middle of a column's near-white rows is where
    // the curve crosses it.
    const auto curveCentre = [&](int x) {
        double sum = 0.0;
        int rows = 0;
        for (int y = 0; y < image.getHeight(); ++y)
        {
            const auto c = image.getPixelAt(x, y);
            if (c.getRed() + c.getGreen() + c.getBlue() > 600)
            {
                sum += y + 0.5;
                ++rows;
            }
        }
        return rows > 0 ? sum / rows : -1.0;
    };

    // 200 x 125 gives 8 1/3 pixels per dB on both axes: below the knee (-3 dB at the defaults)
    // output equals input and the curve runs at 45 degrees, y = 125 - x.
    for (int x = 8; x < static_cast<int>(xOfInput(-3.5) * 200.0); ++x)
    {
        EXPECT_NEAR(curveCentre(x), 125.0 - (x + 0.5), 0.5) << "column " << x;
    }
    // From +3 dB on: flat at full scale, a fifth of the height below the top.
    for (int x = static_cast<int>(xOfInput(3.5) * 200.0); x < 192; ++x)
    {
        EXPECT_NEAR(curveCentre(x), 25.0, 0.5) << "column " << x;
    }

    // Blue glow beside the line, fading with distance.
    const int x = 40;
    const int y = static_cast<int>(curveCentre(x));
    const auto near = image.getPixelAt(x, y - 5), far = image.getPixelAt(x, y - 14);
    EXPECT_GT(near.getBlue(), near.getRed() + 20);
    EXPECT_GT(near.getBlue(), far.getBlue());

    // Rounded panel: the very corner stays clear; the border is lighter than the inside.
    EXPECT_EQ(alphaAt(image, 0, 0), 0);
    EXPECT_EQ(alphaAt(image, 100, 60), 255);
    EXPECT_GT(image.getPixelAt(100, 1).getGreen(), image.getPixelAt(100, 8).getGreen() + 10);
}

TEST(PlotPicture, GlowAndCurveStayInsideTheBorder)
{
    // The curve starts in the bottom-left corner and, with size 12 and shape +1, ends at the right
    // edge a third of the way down: unclipped, its glow would spill over the outer pixel ring.
    auto processor = makeProcessor();
    setCurve(*processor, 12.0f, 1.0f, 0.0f);
    Plot plot(processor->apvts);
    plot.setSize(200, 125);
    const auto image = render(plot);
    const auto curveEnd = static_cast<int>(125.0 * (1.0 - (20.0 * std::log10(ondrel::dsp::ClipCurve(12.0f, 1.0f, 0.0f).apply(ondrel::dsp::powerOfTen(0.6f))) + 12.0) / 15.0));

    // The ring there looks as it does far from the curve: border over panel, nothing more.
    const auto plain = [&](int x, int y) { return image.getPixelAt(x, y); };
    const auto close = [](juce::Colour a, juce::Colour b) {
        return std::abs(a.getRed() - b.getRed()) <= 4 && std::abs(a.getGreen() - b.getGreen()) <= 4
               && std::abs(a.getBlue() - b.getBlue()) <= 4;
    };
    for (int y = curveEnd - 12; y <= curveEnd + 12; ++y)
    {
        EXPECT_TRUE(close(plain(199, y), plain(199, 100))) << "right edge, row " << y;
    }
    for (int x = 12; x <= 30; ++x)
    {
        EXPECT_TRUE(close(plain(x, 124), plain(100, 124))) << "bottom edge, column " << x;
    }
    // ... while just inside the ring the glow is there.
    EXPECT_GT(plain(196, curveEnd).getBlue(), plain(196, 100).getBlue() + 30);
}
