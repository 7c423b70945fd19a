#include "UiTestSupport.h"

#include "ui/DropShadow.h"

#include <gtest/gtest.h>

using namespace ondrel::test;

namespace
{
const juce::Rectangle<float> box { 40.0f, 30.0f, 40.0f, 30.0f };

juce::Path boxPath(juce::Rectangle<float> r = box)
{
    juce::Path p;
    p.addRectangle(r);
    return p;
}

juce::Image renderShadow(melatonin::DropShadow& shadow, const juce::Path& path, float scale = 1.0f,
                         juce::Point<int> size = { 120, 90 })
{
    Canvas canvas(size.x, size.y, juce::Colours::transparentBlack, scale);
    shadow.render(canvas.g, path);
    return canvas.image;
}

// Where, along the row `y`, the alpha first climbs through half of `full` (sub-pixel, by linear
// interpolation between pixel centres), scanning from the left; and the same from the right.
std::pair<double, double> halfAlphaCrossings(const juce::Image& image, int y, int full)
{
    const double half = full / 2.0;
    auto crossing = [&](int from, int step) {
        for (int x = from; x >= 0 && x < image.getWidth() && x - step >= 0 && x - step < image.getWidth(); x += step)
        {
            const double before = alphaAt(image, x - step, y), here = alphaAt(image, x, y);
            if (before < half && here >= half)
                return (x - step + 0.5) + step * (half - before) / (here - before);
        }
        return -1.0;
    };
    return { crossing(1, 1), crossing(image.getWidth() - 2, -1) };
}
} // namespace

TEST(DropShadow, ExtentEdgeAndFillFollowRadiusOffsetAndSpread)
{
    struct Case
    {
        int radius;
        juce::Point<int> offset;
        int spread;
    };
    const Case cases[] = {
        { 10, { 0, 0 }, 0 }, { 6, { 5, -3 }, 0 }, { 4, { 0, 0 }, 3 }, { 8, { -4, 6 }, 2 }, { 5, { 0, 0 }, -3 }, { 0, { 2, 2 }, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "radius " << c.radius << " offset " << c.offset.toString() << " spread " << c.spread);
        melatonin::DropShadow shadow({ juce::Colours::white, c.radius, c.offset, c.spread });
        const auto image = renderShadow(shadow, boxPath());

        // Nothing beyond radius + spread from the (shifted) outline; a negative spread pulls it in.
        const auto limit = box.expanded(static_cast<float>(c.radius + c.spread)) + c.offset.toFloat();
        bool drawnNearLimit = false;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const juce::Point<float> p(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
                if (!limit.expanded(0.5f).contains(p))
                {
                    ASSERT_EQ(alphaAt(image, x, y), 0) << x << ", " << y;
                }
                else if (!limit.reduced(2.5f).contains(p) && alphaAt(image, x, y) > 0)
                    drawnNearLimit = true;
            }
        if (c.radius + c.spread >= 4)
        {
            EXPECT_TRUE(drawnNearLimit) << "the blur reaches out to about the radius";
        }

        // A straight edge blurs symmetrically about itself: half strength on the spread outline.
        const int middleRow = static_cast<int>(box.getCentreY()) + c.offset.y;
        const auto [left, right] = halfAlphaCrossings(image, middleRow, 255);
        EXPECT_NEAR(left, box.getX() - static_cast<float>(c.spread - c.offset.x), 0.6);
        EXPECT_NEAR(right, box.getRight() + static_cast<float>(c.spread + c.offset.x), 0.6);

        // Well inside, the shadow has the full colour.
        const auto centre = (box.getCentre() + c.offset.toFloat()).toInt();
        EXPECT_EQ(alphaAt(image, centre.x, centre.y), 255);
    }
}

TEST(DropShadow, FalloffIsSmoothAndMonotonic)
{
    melatonin::DropShadow shadow({ juce::Colours::white, 10, {}, 0 });
    const auto image = renderShadow(shadow, boxPath());
    const int row = static_cast<int>(box.getCentreY());
    // From inside the box out past the radius the alpha never rises and never jumps by much.
    int previous = 256;
    for (int x = static_cast<int>(box.getX()) + 12; x >= static_cast<int>(box.getX()) - 12; --x)
    {
        const int a = alphaAt(image, x, row);
        EXPECT_LE(a, previous) << x;
        if (previous <= 255)
        {
            EXPECT_LE(previous - a, 40) << x;
        }
        previous = a;
    }
}

TEST(DropShadow, DrawsInItsColourAndLeavesTheContextAsItWas)
{
    melatonin::DropShadow shadow({ juce::Colour(0x8030c1ff), 10, {}, 0 });
    Canvas canvas(120, 90, juce::Colours::transparentBlack);
    canvas.g.setColour(juce::Colours::red);
    shadow.render(canvas.g, boxPath());
    canvas.g.fillRect(0, 0, 2, 2); // in the caller's colour, not the shadow's

    const auto inside = canvas.image.getPixelAt(60, 45);
    EXPECT_NEAR(inside.getAlpha(), 0x80, 1);
    EXPECT_NEAR(inside.getRed(), 0x30, 2);
    EXPECT_NEAR(inside.getGreen(), 0xc1, 2);
    EXPECT_NEAR(inside.getBlue(), 0xff, 2);
    EXPECT_EQ(canvas.image.getPixelAt(0, 0), juce::Colours::red);
}

// The mask is made at the context's pixel scale: at 2x the shadow is the 1x one at twice the
// resolution, and an edge on a half pixel stays sharp rather than smeared over two pixels.
TEST(DropShadow, FollowsTheContextScale)
{
    {
        melatonin::DropShadow shadow({ juce::Colours::white, 0, {}, 0 });
        const auto image = renderShadow(shadow, boxPath({ 20.5f, 20.0f, 30.0f, 30.0f }), 2.0f);
        EXPECT_EQ(alphaAt(image, 40, 60), 0);
        EXPECT_EQ(alphaAt(image, 41, 60), 255);
    }

    melatonin::DropShadow shadow1x({ juce::Colours::white, 10, {}, 0 });
    melatonin::DropShadow shadow2x({ juce::Colours::white, 10, {}, 0 });
    const auto at1x = renderShadow(shadow1x, boxPath());
    const auto at2x = renderShadow(shadow2x, boxPath(), 2.0f);
    ASSERT_EQ(at2x.getWidth(), 240);
    const int row = static_cast<int>(box.getCentreY());
    for (int x = 0; x < 120; ++x)
    {
        // The 2x pixels 2x and 2x + 1 cover the 1x pixel x.
        const double mean2x = (alphaAt(at2x, 2 * x, 2 * row) + alphaAt(at2x, 2 * x + 1, 2 * row)) / 2.0;
        EXPECT_NEAR(mean2x, alphaAt(at1x, x, row), 6.0) << x;
    }
    // Still nothing beyond the radius, now 20 device pixels.
    EXPECT_EQ(alphaAt(at2x, static_cast<int>(2.0f * box.getX()) - 21, 2 * row), 0);
    EXPECT_GT(alphaAt(at2x, static_cast<int>(2.0f * box.getX()) - 17, 2 * row), 0);
}

TEST(DropShadow, BlursOnlyWhenPathScaleRadiusOrSpreadChange)
{
    melatonin::DropShadow shadow({ juce::Colours::white, 6, {}, 0 });
    const auto a = boxPath();
    const auto b = boxPath(box.translated(0.25f, 0.0f));

    struct Step
    {
        const char* what;
        std::function<juce::Image()> render;
        int rebuilds;
    };
    juce::Image first;
    const Step steps[] = {
        { "first render", [&] { return first = renderShadow(shadow, a); }, 1 },
        { "same path", [&] { return renderShadow(shadow, a); }, 1 },
        { "an equal copy of the path", [&] { return renderShadow(shadow, juce::Path(a)); }, 1 },
        { "2x", [&] { return renderShadow(shadow, a, 2.0f); }, 2 },
        { "2x again", [&] { return renderShadow(shadow, a, 2.0f); }, 2 },
        { "moved path", [&] { return renderShadow(shadow, b, 2.0f); }, 3 },
        { "back to 1x", [&] { return renderShadow(shadow, b); }, 4 },
        { "new colour and offset", [&] {
              shadow.setColour(juce::Colours::red);
              shadow.setOffset({ 3, 3 });
              return renderShadow(shadow, b);
          }, 4 },
        { "same radius", [&] { shadow.setRadius(6); return renderShadow(shadow, b); }, 4 },
        { "new radius", [&] { shadow.setRadius(8); return renderShadow(shadow, b); }, 5 },
        { "new spread", [&] { shadow.setSpread(2); return renderShadow(shadow, b); }, 6 },
    };
    for (const auto& step : steps)
    {
        step.render();
        EXPECT_EQ(shadow.getRebuildCount(), step.rebuilds) << step.what;
    }

    // A new colour and offset show at once, still without a blur.
    shadow.setColour(juce::Colours::blue);
    shadow.setOffset({ -5, 0 });
    const auto moved = renderShadow(shadow, b);
    EXPECT_EQ(shadow.getRebuildCount(), 6);
    EXPECT_EQ(moved.getPixelAt(55, 45), juce::Colours::blue);
    EXPECT_EQ(alphaAt(moved, 87, 45), 0);

    // A render from the cache draws what the first render drew.
    melatonin::DropShadow again({ juce::Colours::white, 6, {}, 0 });
    renderShadow(again, a);
    const auto cached = renderShadow(again, a);
    ASSERT_EQ(again.getRebuildCount(), 1);
    for (int y = 0; y < first.getHeight(); ++y)
        for (int x = 0; x < first.getWidth(); ++x)
        {
            ASSERT_EQ(cached.getPixelAt(x, y), first.getPixelAt(x, y)) << x << ", " << y;
        }
}

TEST(DropShadow, EmptyPathDrawsNothing)
{
    melatonin::DropShadow shadow({ juce::Colours::white, 10, {}, 4 });
    const auto image = renderShadow(shadow, juce::Path());
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            ASSERT_EQ(alphaAt(image, x, y), 0);
        }
}
