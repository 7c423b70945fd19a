// The drawing that writes the context's pixels itself, or repeats earlier pixels, against the
// same drawing made through the context (DevicePixels switched off): the same pixels, exactly,
// at 1x, 1.5x and 2x, into ARGB and RGB images, whole or through a clip of several rectangles.

#include "UiTestSupport.h"
#include "../engine/TestProcessor.h"

#include "PluginEditor.h"
#include "pixels/DevicePixels.h"
#include "ui/BaseLook.h"
#include "ui/Meter.h"
#include "ui/RepaintCache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

using namespace ondrel::test;
using ondrel::pixels::DevicePixels;

namespace
{
// Switches the direct pixel paths off for a scope.
struct ThroughContextOnly
{
    ThroughContextOnly() { DevicePixels::setEnabled(false); }
    ~ThroughContextOnly() { DevicePixels::setEnabled(true); }
};

// Where the two images differ: the first differing pixel, or nothing.
::testing::AssertionResult samePixels(const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return ::testing::AssertionFailure() << "sizes " << a.getBounds().toString() << " and " << b.getBounds().toString();
    int differing = 0;
    juce::String first;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
            {
                if (differing++ == 0)
                    first << x << ", " << y << ": " << a.getPixelAt(x, y).toDisplayString(true) << " instead of "
                          << b.getPixelAt(x, y).toDisplayString(true);
            }
    if (differing == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differing << " pixels differ, first at " << first;
}

struct Target
{
    float scale;
    juce::Image::PixelFormat format;
    bool clipped; // through a clip of two rectangles that leaves out a band across the middle
};

std::string describe(const Target& t)
{
    return std::to_string(t.scale) + "x " + (t.format == juce::Image::ARGB ? "ARGB" : "RGB") + (t.clipped ? " clipped" : "");
}

const Target targets[] = {
    { 1.0f, juce::Image::ARGB, false }, { 2.0f, juce::Image::ARGB, false }, { 1.5f, juce::Image::ARGB, false },
    { 1.0f, juce::Image::RGB, false },  { 2.0f, juce::Image::RGB, false },  { 1.0f, juce::Image::ARGB, true },
    { 2.0f, juce::Image::ARGB, true },  { 1.5f, juce::Image::ARGB, true },
};

// Paints `component` (width x height) as a window's peer would, into a grey image, placed at
// `at` in it.
juce::Image render(juce::Component& component, const Target& t, juce::Point<int> at = {})
{
    const int w = component.getWidth() + at.x, h = component.getHeight() + at.y;
    juce::Image image(t.format, juce::roundToInt(static_cast<float>(w) * t.scale),
                      juce::roundToInt(static_cast<float>(h) * t.scale), true, juce::SoftwareImageType());
    juce::Graphics g(image);
    g.fillAll(juce::Colour(0xff808080));
    g.addTransform(juce::AffineTransform::scale(t.scale));
    if (t.clipped)
    {
        juce::RectangleList<int> clip(juce::Rectangle<int>(0, 0, w, h / 3));
        clip.add(juce::Rectangle<int>(0, h / 2, w, h - h / 2));
        g.reduceClipRegion(clip);
    }
    // As a parent clips its child.
    g.reduceClipRegion(juce::Rectangle<int>(at.x, at.y, component.getWidth(), component.getHeight()));
    g.setOrigin(at);
    component.paintEntireComponent(g, true);
    return image;
}

int replaysIn(juce::Component& parent)
{
    int replays = 0;
    for (auto* child : parent.getChildren())
        if (auto* replay = dynamic_cast<ondrel::ui::ComponentReplay*>(child->getCachedComponentImage()))
            replays += replay->getReplayCount();
    return replays;
}

// What a meter is fed with, a level pair per 512 samples at 44.1 kHz.
enum class Signal
{
    drums,    // a thump every half second over a quieter tone, mostly out of view
    sawtooth, // levels rising from -11 to +11 dB every 0.37 s, always in view
    border,   // levels scattered over -14..-11 dB: around the bottom edge, and around the depth
              // below it from which the fast path leaves entries out (8 units down, -12.43 dB
              // on a 450 high meter)
    peaks,    // +12 dB (the top edge) and silence in turn, a few pairs of each
    silence,
};

// Feeds `frames` display frames at 60 per second.
void feed(OndrelAudioProcessor& processor, Meter& meter, int frames, Signal signal)
{
    auto now = Meter::Clock::now();
    long chunks = 0;
    for (long f = 1; f <= frames; ++f)
    {
        now += std::chrono::microseconds(16667);
        for (const long due = f * 44100L / (60L * 512L); chunks < due; ++chunks)
        {
            const double t = static_cast<double>(chunks) * 512.0 / 44100.0;
            const double n = static_cast<double>(chunks);
            double level = 0.0;
            switch (signal)
            {
                case Signal::drums:
                    level = 0.15 + 1.4 * std::exp(-std::fmod(t, 0.5) * 12.0) + 0.02 * std::sin(n * 0.7);
                    break;
                case Signal::sawtooth: level = std::pow(10.0, (-11.0 + 22.0 * std::fmod(t, 0.37) / 0.37) / 20.0); break;
                case Signal::border:
                    level = std::pow(10.0, (-14.0 + 3.0 * std::fmod(n * 0.6180339887, 1.0)) / 20.0);
                    break;
                case Signal::peaks: level = (chunks / 3) % 2 == 0 ? 3.9810717 : 0.0; break;
                case Signal::silence: level = 0.0; break;
            }
            processor.pushLevelPair({ static_cast<float>(level), static_cast<float>(std::min(level, 0.99999)) });
        }
        meter.update(now);
    }
}

const char* describe(Signal signal)
{
    switch (signal)
    {
        case Signal::drums: return "drums";
        case Signal::sawtooth: return "sawtooth";
        case Signal::border: return "border";
        case Signal::peaks: return "peaks";
        case Signal::silence: return "silence";
    }
    return "";
}
} // namespace

TEST(DirectPixels, TheWholeWindowRepeatsExactlyWhatItDrew)
{
    BaseLook look;
    ScopedDefaultLook scopedLook(look);
    for (const auto& t : targets)
    {
        SCOPED_TRACE(describe(t));
        auto processor = makeProcessor();
        OndrelAudioProcessorEditor editor(*processor);
        juce::Image direct;
        {
            ThroughContextOnly off;
            direct = render(editor, t);
        }
        const auto first = render(editor, t);
        const auto second = render(editor, t);
        EXPECT_TRUE(samePixels(first, direct)) << "first painting";
        EXPECT_TRUE(samePixels(second, direct)) << "repeated painting";
        if (ondrel::pixels::knownRenderer && t.scale != 1.5f && !t.clipped)
        {
            EXPECT_GT(replaysIn(editor), 10) << "the controls' pixels were not repeated";
        }

        // A control that changes is drawn anew, not repeated.
        editor.gainKnob.setValue(editor.gainKnob.getValue() + 7.0, juce::sendNotificationSync);
        juce::Image changedDirect;
        {
            ThroughContextOnly off;
            changedDirect = render(editor, t);
        }
        EXPECT_FALSE(samePixels(changedDirect, direct)) << "the knob did not move";
        EXPECT_TRUE(samePixels(render(editor, t), changedDirect)) << "after turning the gain knob";
    }
}

// A replayed control is translucent over its parent: new pixels under it mean a new painting.
TEST(DirectPixels, AReplayNoticesWhatIsUnderIt)
{
    struct Parent : juce::Component
    {
        juce::Colour colour { 0xff204060 };
        void paint(juce::Graphics& g) override { g.fillAll(colour); }
    };
    struct Translucent : juce::Component
    {
        void paint(juce::Graphics& g) override
        {
            g.setColour(juce::Colour(0x80ffc040));
            g.fillEllipse(getLocalBounds().toFloat().reduced(3.3f));
        }
    };
    Parent parent;
    Translucent child;
    parent.setSize(100, 80);
    child.setBounds(10, 10, 60, 50);
    parent.addAndMakeVisible(child);
    auto& replay = ondrel::ui::ComponentReplay::install(child);

    for (const auto& t : targets)
    {
        SCOPED_TRACE(describe(t));
        for (const auto colour : { juce::Colour(0xff204060), juce::Colour(0xff204061), juce::Colour(0xff204060) })
        {
            parent.colour = colour;
            juce::Image direct;
            {
                ThroughContextOnly off;
                direct = render(parent, t);
            }
            EXPECT_TRUE(samePixels(render(parent, t), direct));
            EXPECT_TRUE(samePixels(render(parent, t), direct));
        }
    }
    EXPECT_EQ(replay.getReplayCount() > 0, ondrel::pixels::knownRenderer);
}

TEST(DirectPixels, TheMeterWritesTheContextsPixels)
{
    struct Case
    {
        Signal signal;
        bool output;
        int width, height;
        juce::Point<int> at;
        float size, shape, crop;
    };
    const Case cases[] = {
        { Signal::drums, false, 450, 450, {}, 3.34f, 0.0f, 0.0f },
        { Signal::drums, true, 450, 450, {}, 3.34f, 0.0f, 0.0f },
        { Signal::sawtooth, false, 450, 450, {}, 3.34f, 0.0f, 0.0f },
        { Signal::drums, false, 450, 450, { 450, 25 }, 3.34f, 0.0f, 0.0f },   // where the window has it
        { Signal::sawtooth, false, 450, 450, { 450, 25 }, 3.34f, 0.0f, 0.0f },
        { Signal::sawtooth, false, 300, 200, { 7, 3 }, 12.0f, 0.6f, 40.0f },  // another size and curve
        { Signal::drums, false, 450, 450, {}, 1.0f, -0.9f, 100.0f },          // knee at full scale
        { Signal::border, false, 450, 450, {}, 3.34f, 0.0f, 0.0f },
        { Signal::border, true, 450, 450, { 450, 25 }, 3.34f, 0.0f, 0.0f },
        { Signal::border, false, 300, 200, { 7, 3 }, 3.34f, 0.0f, 0.0f },
        { Signal::peaks, false, 450, 450, {}, 3.34f, 0.0f, 0.0f },
        { Signal::peaks, true, 300, 200, { 7, 3 }, 12.0f, 0.6f, 40.0f },
        { Signal::silence, false, 450, 450, {}, 3.34f, 0.0f, 0.0f },
        // Marker lines off the bottom (the knee at -13 dB), and on the first row below the band
        // a clip leaves out (rows 150 to 224 of a meter 450 high at the origin): the ceiling at
        // 0 dB, row 225, beside the grid line there.
        { Signal::sawtooth, false, 450, 450, {}, 13.0f, 0.0f, 0.0f },
        { Signal::border, false, 450, 450, {}, 6.0f, -1.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        auto processor = makeProcessor();
        setReal(*processor, "size", c.size);
        setReal(*processor, "shape", c.shape);
        setReal(*processor, "crop", c.crop);
        Meter meter(*processor);
        meter.setSize(c.width, c.height);
        meter.showOutput = c.output;
        feed(*processor, meter, 600, c.signal);
        for (const auto& t : targets)
        {
            SCOPED_TRACE(describe(t) + " " + describe(c.signal) + (c.output ? " output" : " input") + " " + std::to_string(c.width) + "x"
                         + std::to_string(c.height) + " at " + c.at.toString().toStdString());
            juce::Image direct;
            {
                ThroughContextOnly off;
                direct = render(meter, t, c.at);
            }
            EXPECT_TRUE(samePixels(render(meter, t, c.at), direct));
        }
    }
}

// The level gradient's colour per image row depends on where the meter lies in the image, not
// only on how many rows there are down to its bottom: the same rows at another scale and place
// are other colours.
TEST(DirectPixels, TheMetersGradientColumnFollowsTheMapping)
{
    auto processor = makeProcessor();
    Meter meter(*processor);
    meter.setSize(450, 450);
    feed(*processor, meter, 600, Signal::sawtooth);
    const std::pair<float, juce::Point<int>> placements[] = { { 1.0f, { 0, 450 } }, { 2.0f, {} }, { 1.0f, { 0, 450 } } };
    for (const auto& [scale, at] : placements)
    {
        const Target t { scale, juce::Image::ARGB, false };
        SCOPED_TRACE(describe(t) + " at " + at.toString().toStdString());
        juce::Image direct;
        {
            ThroughContextOnly off;
            direct = render(meter, t, at);
        }
        EXPECT_TRUE(samePixels(render(meter, t, at), direct));
    }
}

// The context's pixels are handed over only where the mapping is a whole-number offset and a
// uniform scale and the clip is rectangles; what is handed over is the context's own image,
// mapping and clip. Without them every fast path above would fall back to the context and the
// comparisons with the context would hold trivially.
TEST(DirectPixels, AnImagesContextHandsOverItsPixelsOnlyWhereTheyMapSimply)
{
    if (!ondrel::pixels::knownRenderer)
    {
        // A framework version whose renderer state has not been checked: always the context.
        juce::Image image(juce::Image::ARGB, 20, 10, true, juce::SoftwareImageType());
        juce::Graphics g(image);
        EXPECT_FALSE(DevicePixels::of(g, DevicePixels::Part::meterLevels).has_value());
        GTEST_SKIP() << "the software renderer of JUCE " << JUCE_MAJOR_VERSION << "." << JUCE_MINOR_VERSION << "."
                     << JUCE_BUILDNUMBER << " is not one DevicePixels reads";
    }
    for (const auto format : { juce::Image::ARGB, juce::Image::RGB })
    {
        juce::Image image(format, 200, 100, true, juce::SoftwareImageType());
        {
            juce::Graphics g(image);
            const auto pixels = DevicePixels::of(g, DevicePixels::Part::meterLevels);
            ASSERT_TRUE(pixels.has_value());
            EXPECT_TRUE(pixels->image == image);
            EXPECT_EQ(pixels->image.getFormat(), format);
            EXPECT_EQ(pixels->scale, 1.0f);
            EXPECT_EQ(pixels->offset, juce::Point<int>());
            EXPECT_EQ(pixels->clip.getBounds(), image.getBounds());
        }
        {
            juce::Graphics g(image);
            g.addTransform(juce::AffineTransform::scale(2.0f));
            g.setOrigin(3, 4);
            g.reduceClipRegion(10, 5, 20, 30);
            const auto pixels = DevicePixels::of(g, DevicePixels::Part::meterLevels);
            ASSERT_TRUE(pixels.has_value());
            EXPECT_TRUE(pixels->image == image);
            EXPECT_EQ(pixels->scale, 2.0f);
            EXPECT_EQ(pixels->offset, juce::Point<int>(6, 8));
            EXPECT_EQ(pixels->transform, juce::AffineTransform::scale(2.0f).translated(6.0f, 8.0f));
            const juce::Rectangle<int> clip(26, 18, 40, 60);
            EXPECT_EQ(pixels->clip.getBounds(), clip);
            EXPECT_EQ(pixels->clip.getNumRectangles(), 1);
        }
    }

    juce::Image image(juce::Image::ARGB, 200, 100, true, juce::SoftwareImageType());
    const std::function<void(juce::Graphics&)> notSimple[] = {
        [](juce::Graphics& g) { g.addTransform(juce::AffineTransform::rotation(0.3f)); },
        [](juce::Graphics& g) { g.addTransform(juce::AffineTransform::scale(2.0f, 1.0f)); },
        [](juce::Graphics& g) {
            g.addTransform(juce::AffineTransform::scale(1.5f));
            g.setOrigin(1, 1); // 1.5 image pixels
        },
        [](juce::Graphics& g) {
            juce::Path ellipse;
            ellipse.addEllipse(10.0f, 10.0f, 50.0f, 30.0f);
            g.reduceClipRegion(ellipse);
        },
        [](juce::Graphics&) { DevicePixels::setEnabled(false); },
    };
    for (const auto& makeNotSimple : notSimple)
    {
        juce::Graphics g(image);
        makeNotSimple(g);
        EXPECT_FALSE(DevicePixels::of(g, DevicePixels::Part::meterLevels).has_value());
        DevicePixels::setEnabled(true);
    }
}

// Each drawing that takes the pixels is switched off on its own, and the others keep them.
TEST(DirectPixels, EachPartIsSwitchedOffOnItsOwn)
{
    using Part = DevicePixels::Part;
    const Part parts[] = { Part::meterLevels, Part::meterMarkers, Part::controlReplay, Part::backdrop };
    juce::Image image(juce::Image::ARGB, 20, 10, true, juce::SoftwareImageType());
    for (const auto off : parts)
    {
        DevicePixels::setEnabled(off, false);
        {
            juce::Graphics g(image);
            for (const auto part : parts)
                EXPECT_EQ(DevicePixels::of(g, part).has_value(), part != off && ondrel::pixels::knownRenderer)
                    << "part " << static_cast<int>(part) << " with part " << static_cast<int>(off) << " off";
        }
        DevicePixels::setEnabled(off, true);
    }
}

// The backdrop's image is drawn once for a size, a whole-number scale and a pixel format, and
// copied to wherever it is placed; anything else (and a framework version whose renderer
// DevicePixels does not read) draws it through the context. Either way it leaves the pixels the
// drawing leaves through the context.
TEST(DirectPixels, ABackdropIsDrawnOncePerSizeScaleAndFormat)
{
    ondrel::ui::OpaqueBackdrop backdrop;
    int width = 0, height = 0;
    const auto drawing = [&](juce::Graphics& g) {
        g.fillAll(juce::Colour(0xff102030));
        g.setColour(juce::Colour(0xffc08040));
        g.fillRect(5, 7, width - 20, 11);
        g.fillRect(0, height - 3, width, 3);
    };
    const auto paint = [&](const Target& t, juce::Point<int> at) {
        juce::Image image(t.format, juce::roundToInt(static_cast<float>(width + at.x) * t.scale),
                          juce::roundToInt(static_cast<float>(height + at.y) * t.scale), true, juce::SoftwareImageType());
        juce::Graphics g(image);
        g.fillAll(juce::Colour(0xff808080));
        g.addTransform(juce::AffineTransform::scale(t.scale));
        if (t.clipped)
        {
            juce::RectangleList<int> clip(juce::Rectangle<int>(0, 0, width + at.x, (height + at.y) / 3));
            clip.add(juce::Rectangle<int>(0, (height + at.y) / 2, width + at.x, height + at.y));
            g.reduceClipRegion(clip);
        }
        g.reduceClipRegion(juce::Rectangle<int>(at.x, at.y, width, height));
        g.setOrigin(at);
        backdrop.paint(g, width, height, drawing);
        return image;
    };

    // In this order each step's key (size, scale or format) differs from the step before it in
    // one of them at a time: a new image is drawn at the first of three places whenever the key
    // changes at a whole-number scale, and none at the other two.
    const Target sequence[] = {
        { 1.0f, juce::Image::ARGB, false }, { 1.0f, juce::Image::RGB, false }, { 2.0f, juce::Image::RGB, false },
        { 2.0f, juce::Image::ARGB, false }, { 2.0f, juce::Image::ARGB, true }, { 1.5f, juce::Image::ARGB, false },
        { 1.0f, juce::Image::ARGB, true },
    };
    struct Step
    {
        Target target;
        juce::Point<int> size, at;
        bool newImage;
    };
    std::vector<Step> steps;
    for (const auto size : { juce::Point<int>(120, 60), juce::Point<int>(90, 70) })
        for (const auto& t : sequence)
            for (const auto at : { juce::Point<int>(7, 3), juce::Point<int>(7, 3), juce::Point<int>(2, 11) })
                steps.push_back({ t, size, at, steps.empty() || steps.back().size != size || steps.back().target.format != t.format
                                                   || steps.back().target.scale != t.scale });

    std::vector<juce::Image> direct;
    {
        ThroughContextOnly off;
        for (const auto& step : steps)
        {
            width = step.size.x;
            height = step.size.y;
            direct.push_back(paint(step.target, step.at));
        }
    }
    int renders = backdrop.getRenderCount();
    for (size_t i = 0; i < steps.size(); ++i)
    {
        const auto& step = steps[i];
        SCOPED_TRACE(describe(step.target) + " " + std::to_string(step.size.x) + "x" + std::to_string(step.size.y) + " at "
                     + step.at.toString().toStdString());
        width = step.size.x;
        height = step.size.y;
        EXPECT_TRUE(samePixels(paint(step.target, step.at), direct[i]));
        if (ondrel::pixels::knownRenderer && step.newImage && step.target.scale != 1.5f)
            ++renders;
        EXPECT_EQ(backdrop.getRenderCount(), renders);
    }
}
