/*
 * Draws rotary knobs through BaseLook and checks the pixels against geometry worked out by hand.
 * pointerCoverage subtracts two drawKnob pictures half a turn apart to isolate the pointer, and
 * measurePointer turns that map's area and centroid into length, distance and angle. Three tests
 * check size, angle and placement this way; the last compares a plain slider with a ShadowSlider
 * pixel by pixel. Angles are in radians, clockwise from twelve o'clock.
 */
#include "UiTestSupport.h"

#include "ui/BaseLook.h"
#include "ui/Sliders.h"

#include <gtest/gtest.h>

using namespace ondrel::test;

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;

struct Knob
{
    juce::Rectangle<int> bounds;
    // With these defaults the angle is 0 at any position, so a case that gives only bounds has its
    // pointer straight up.
    float sliderPos = 0.0f;
    float startAngle = 0.0f;
    float endAngle = 0.0f;
};

juce::Image drawKnob(BaseLook& look, juce::Slider& slider, juce::Point<int> canvasSize, const Knob& knob)
{
    Canvas canvas(canvasSize.x, canvasSize.y);
    look.drawRotarySlider(canvas.g, knob.bounds.getX(), knob.bounds.getY(), knob.bounds.getWidth(),
                          knob.bounds.getHeight(), knob.sliderPos, knob.startAngle, knob.endAngle, slider);
    return canvas.image;
}

// Coverage of the pointer alone: the same knob drawn with the pointer turned half a turn away
// shows the bare disc where the pointer was.
CoverageMap pointerCoverage(BaseLook& look, juce::Point<int> canvasSize, Knob knob)
{
    juce::Slider plain;
    const auto with = drawKnob(look, plain, canvasSize, knob);
    // Both ends turn together, so the drawn angle shifts by pi whatever sliderPos is; turning one
    // end alone would shift it by a part that depends on the position.
    knob.startAngle += static_cast<float>(pi);
    knob.endAngle += static_cast<float>(pi);
    const auto without = drawKnob(look, plain, canvasSize, knob);
    return CoverageMap::whiteOver(with, without);
}

// A round-capped stroke of thickness t from distance `inner` to `outer` has the area
// t (outer - inner) + pi t^2 / 4 and its centroid half way along.
struct Pointer
{
    double length, middle, angle;
};

Pointer measurePointer(const CoverageMap& map, juce::Point<double> centre, double thickness)
{
    const auto c = map.centroid() - centre;
    // The area formula solved for length: at thickness 10 a 12.75 stroke covers 127.5 + 78.5 =
    // 206, which gives 12.75 back. As y runs downwards, atan2(x, -y) is zero at twelve o'clock and
    // grows clockwise: an offset of (r, 0) gives pi / 2.
    return { (map.total() - pi * thickness * thickness / 4.0) / thickness, c.getDistanceFromOrigin(),
             std::atan2(c.x, -c.y) };
}

double wrapAngle(double a)
{
    // Whole turns cancel: atan2 reports a pointer at 1.2 pi as -0.8 pi, and the difference of -2
    // pi becomes 0.
    return std::remainder(a, 2.0 * pi);
}
} // namespace

TEST(Knob, PointerThicknessAndExtentFollowTheRadius)
{
    struct Case
    {
        int size;
        double thickness, inner, outer;
    };
    // Inner and outer are 0.58 and 0.75 of the radius: 75 gives 43.5 and 56.25, 35 gives 20.3 and
    // 26.25. They are the stroke's ends without the round caps.
    const Case cases[] = { { 150, 10.0, 43.5, 56.25 }, { 70, 4.0, 20.3, 26.25 } };

    BaseLook look;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.size);
        const auto map = pointerCoverage(look, { c.size, c.size }, { { 0, 0, c.size, c.size } });
        const double centre = c.size / 2.0;
        const auto pointer = measurePointer(map, { centre, centre }, c.thickness);
        EXPECT_NEAR(pointer.middle - pointer.length / 2.0, c.inner, 0.15);
        EXPECT_NEAR(pointer.middle + pointer.length / 2.0, c.outer, 0.15);
        EXPECT_NEAR(pointer.angle, 0.0, 0.005) << "points straight up";

        // Across the straight part the pointer is exactly `thickness` wide and centred.
        const int row = static_cast<int>(centre - (c.inner + c.outer) / 2.0);
        EXPECT_NEAR(map.rowSum(row), c.thickness, 0.05);
        for (int x = 0; x < c.size; ++x)
        {
            // At size 150 the centres of columns 70 to 79 lie within 5 of 75. The pointer's edges
            // fall between columns, so none is partly covered.
            const bool inside = std::abs(x + 0.5 - centre) < c.thickness / 2.0;
            EXPECT_NEAR(map.at(x, row), inside ? 1.0 : 0.0, 0.02) << x;
        }
    }
}

TEST(Knob, PointerAngleRunsFromStartToEndClockwiseFromTwelve)
{
    struct Case
    {
        float pos, start, end;
        double expected;
    };
    const float defaultStart = juce::MathConstants<float>::pi * 1.2f;
    const float defaultEnd = juce::MathConstants<float>::pi * 2.8f;
    // Expected is start + pos * (end - start), give or take whole turns: half way from 1.2 pi to
    // 2.8 pi is 2 pi, straight up again.
    const Case cases[] = {
        { 0.0f, defaultStart, defaultEnd, 1.2 * pi },
        { 1.0f, defaultStart, defaultEnd, 2.8 * pi },
        { 0.5f, defaultStart, defaultEnd, 0.0 },
        { 0.25f, -juce::MathConstants<float>::halfPi, juce::MathConstants<float>::halfPi, -pi / 4.0 },
        { 1.0f, 0.0f, juce::MathConstants<float>::halfPi, pi / 2.0 }, // three o'clock
    };

    BaseLook look;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "pos " << c.pos << " from " << c.start << " to " << c.end);
        const auto map = pointerCoverage(look, { 150, 150 }, { { 0, 0, 150, 150 }, c.pos, c.start, c.end });
        const auto pointer = measurePointer(map, { 75.0, 75.0 }, 10.0);
        EXPECT_NEAR(wrapAngle(pointer.angle - c.expected), 0.0, 0.01);
        EXPECT_NEAR(pointer.middle, (43.5 + 56.25) / 2.0, 0.15);
    }
}

TEST(Knob, NonSquareBoundsUseTheSmallerSideCentred)
{
    struct Case
    {
        juce::Point<int> canvas;
        juce::Rectangle<int> bounds;
        juce::Point<double> centre;
    };
    // The smaller side is 70 throughout, so one set of pointer distances serves all three. The
    // last centre is 80 + 35 = 115, which shows that the bounds' offset counts.
    const Case cases[] = {
        { { 150, 70 }, { 0, 0, 150, 70 }, { 75.0, 35.0 } },
        { { 70, 150 }, { 0, 0, 70, 150 }, { 35.0, 75.0 } },
        { { 150, 70 }, { 80, 0, 70, 70 }, { 115.0, 35.0 } }, // a knob beside its value box
    };

    BaseLook look;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.bounds.toString());
        const auto map = pointerCoverage(look, c.canvas, { c.bounds });
        const auto pointer = measurePointer(map, c.centre, 4.0);
        EXPECT_NEAR(pointer.angle, 0.0, 0.01);
        EXPECT_NEAR(pointer.middle - pointer.length / 2.0, 20.3, 0.15);
        EXPECT_NEAR(pointer.middle + pointer.length / 2.0, 26.25, 0.15);

        // The disc, radius 35, is drawn around the centre and nothing beyond it.
        juce::Slider plain;
        const auto image = drawKnob(look, plain, c.canvas, { c.bounds });
        for (int y = 0; y < c.canvas.y; ++y)
            for (int x = 0; x < c.canvas.x; ++x)
            {
                const double d = juce::Point<double>(x + 0.5, y + 0.5).getDistanceFrom(c.centre);
                // Distances from 34 to 35.8 go unchecked, because the disc's edge is blended
                // there.
                if (d > 35.8)
                {
                    ASSERT_EQ(image.getPixelAt(x, y), juce::Colours::black) << x << ", " << y;
                }
                else if (d < 34.0)
                {
                    ASSERT_NE(image.getPixelAt(x, y), juce::Colours::black) << x << ", " << y;
                }
            }
    }
}

// The pointer of a ShadowSlider glows white about 10 pixels out; the disc casts nothing.
TEST(Knob, ShadowSliderPointerGlowsAndTheDiscDoesNot)
{
    BaseLook look;
    juce::Slider plain;
    ShadowSlider glowing;
    const Knob knob { { 0, 0, 150, 150 }, 0.3f, juce::MathConstants<float>::pi * 1.2f, juce::MathConstants<float>::pi * 2.8f };
    const auto without = drawKnob(look, plain, { 150, 150 }, knob);
    const auto with = drawKnob(look, glowing, { 150, 150 }, knob);

    const double angle = 1.2 * pi + 0.3 * 1.6 * pi;
    const juce::Point<double> centre(75.0, 75.0), direction(std::sin(angle), -std::cos(angle));
    const auto a = centre + direction * 43.5, b = centre + direction * 56.25;
    const double halfThickness = 5.0, radius = 10.0;

    int glowPixels = 0;
    int brightestJustOutside = 0;
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 150; ++x)
        {
            // Distance from the pointer's outline, caps included, and negative inside it. Between
            // -1 and 1 lie blended edge pixels, which only have to be no darker than without the
            // glow.
            const double d = distanceToSegment({ x + 0.5, y + 0.5 }, a, b) - halfThickness;
            const int added = redAt(with, x, y) - redAt(without, x, y);
            if (d > radius + 1.0)
            {
                ASSERT_EQ(with.getPixelAt(x, y), without.getPixelAt(x, y)) << x << ", " << y;
            }
            else if (d < -1.0)
            {
                ASSERT_EQ(redAt(with, x, y), 255) << "the pointer lies on top of its glow";
            }
            else if (d > 1.0 && d < 2.0)
                brightestJustOutside = std::max(brightestJustOutside, added);
            // This band, one pixel wide, covers about 2 * 12.75 + pi * (11^2 - 10^2) = 91 pixels,
            // so more than 40 means the glow shows around a good part of the pointer.
            if (d > radius * 0.5 && d < radius * 0.5 + 1.0 && added > 0)
                ++glowPixels;
            EXPECT_GE(added, 0) << x << ", " << y;
        }
    EXPECT_GT(brightestJustOutside, 60) << "a bright glow hugs the pointer";
    EXPECT_GT(glowPixels, 40) << "the glow still shows half a radius out";
}
