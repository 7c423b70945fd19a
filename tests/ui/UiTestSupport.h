#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

// Helpers for drawing tests: software images, pixel measures and real mouse gestures.
namespace ondrel::test
{
// An ARGB image filled with `background`, with a graphics context scaled by `scale`.
struct Canvas
{
    Canvas(int logicalWidth, int logicalHeight, juce::Colour background = juce::Colours::black, float scale = 1.0f)
        : image(juce::Image::ARGB, juce::roundToInt(static_cast<float>(logicalWidth) * scale),
                juce::roundToInt(static_cast<float>(logicalHeight) * scale), true),
          g(image)
    {
        g.fillAll(background);
        if (scale != 1.0f)
            g.addTransform(juce::AffineTransform::scale(scale));
    }

    juce::Image image;
    juce::Graphics g;
};

inline int alphaAt(const juce::Image& image, int x, int y)
{
    return image.getPixelAt(x, y).getAlpha();
}

// Brightness of the red channel, 0 to 255.
inline int redAt(const juce::Image& image, int x, int y)
{
    return image.getPixelAt(x, y).getRed();
}

// Per-pixel coverage in [0, 1] of something opaque white drawn over what `without` shows, read
// from the red channel: 0 where both images agree, 1 where `with` is white.
struct CoverageMap
{
    int width = 0, height = 0;
    std::vector<double> values;

    double at(int x, int y) const { return values[static_cast<size_t>(y * width + x)]; }

    static CoverageMap whiteOver(const juce::Image& with, const juce::Image& without)
    {
        CoverageMap map;
        map.width = with.getWidth();
        map.height = with.getHeight();
        map.values.resize(static_cast<size_t>(map.width * map.height));
        for (int y = 0; y < map.height; ++y)
            for (int x = 0; x < map.width; ++x)
            {
                const double v = redAt(with, x, y), base = redAt(without, x, y);
                const double c = base >= 255.0 ? 0.0 : (v - base) / (255.0 - base);
                map.values[static_cast<size_t>(y * map.width + x)] = std::clamp(c, 0.0, 1.0);
            }
        return map;
    }

    double total() const
    {
        double sum = 0.0;
        for (double v : values)
            sum += v;
        return sum;
    }

    // Coverage-weighted mean position (pixel centres at +0.5).
    juce::Point<double> centroid() const
    {
        double sx = 0.0, sy = 0.0, sum = 0.0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const double c = at(x, y);
                sx += c * (x + 0.5);
                sy += c * (y + 0.5);
                sum += c;
            }
        return sum > 0.0 ? juce::Point<double>(sx / sum, sy / sum) : juce::Point<double>();
    }

    double rowSum(int y) const
    {
        double sum = 0.0;
        for (int x = 0; x < width; ++x)
            sum += at(x, y);
        return sum;
    }
};

// Distance from point p to the segment a-b.
inline double distanceToSegment(juce::Point<double> p, juce::Point<double> a, juce::Point<double> b)
{
    const auto ab = b - a;
    const double lengthSquared = ab.x * ab.x + ab.y * ab.y;
    const double t = lengthSquared > 0.0 ? std::clamp(((p - a).x * ab.x + (p - a).y * ab.y) / lengthSquared, 0.0, 1.0) : 0.0;
    return p.getDistanceFrom(a + ab * t);
}

// Makes `look` the default look-and-feel for a scope, so that text is drawn in the faces it picks.
class ScopedDefaultLook
{
public:
    explicit ScopedDefaultLook(juce::LookAndFeel& look)
    {
        juce::Desktop::getInstance().setDefaultLookAndFeel(&look);
        // Typefaces are cached by name: forget those resolved by the previous default.
        juce::Typeface::clearTypefaceCache();
    }

    ~ScopedDefaultLook()
    {
        juce::Desktop::getInstance().setDefaultLookAndFeel(nullptr);
        juce::Typeface::clearTypefaceCache();
    }

    JUCE_DECLARE_NON_COPYABLE(ScopedDefaultLook)
};

// Lets queued messages run for a moment.
inline void pumpBriefly()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
}

// Runs the message loop until `done` holds; false when it still does not after 30 s of real
// time, a bound no working wait comes near even on two loaded cores (the caller fails the test
// on false: waiting is never the assertion).
[[nodiscard]] inline bool pumpUntil(const std::function<bool()>& done)
{
    const double deadline = juce::Time::getMillisecondCounterHiRes() + 30000.0;
    while (!done())
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return done();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    }
    return true;
}

// A component on the desktop whose peer receives synthetic mouse events, so that hit testing,
// click counting and drag handling run exactly as for a real mouse.
class DesktopWindow
{
public:
    explicit DesktopWindow(juce::Component& content) : component(content)
    {
        component.setVisible(true);
        component.addToDesktop(juce::ComponentPeer::windowIsTemporary);
        if (!pumpUntil([this] { return component.getPeer() != nullptr && component.isShowing(); }))
            ADD_FAILURE() << "the window did not show on the display";
        pause();
    }

    ~DesktopWindow() { component.removeFromDesktop(); }

    void move(juce::Point<float> position) { send(position, juce::ModifierKeys()); }
    void press(juce::Point<float> position) { send(position, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier)); }
    void drag(juce::Point<float> position) { press(position); }
    void release(juce::Point<float> position) { send(position, juce::ModifierKeys()); }

    void click(juce::Point<float> position)
    {
        move(position);
        press(position);
        release(position);
    }

    // Waits past the double-click interval so the next press starts a new click count.
    void pause() { time += 5000; }

private:
    void send(juce::Point<float> position, juce::ModifierKeys mods)
    {
        time += 20;
        juce::ModifierKeys::currentModifiers = mods;
        if (auto* peer = component.getPeer())
            peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, position, mods,
                                   juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                   time);
    }

    juce::Component& component;
    // Event times only need to be increasing and far from those of earlier windows.
    static inline juce::int64 time = juce::Time::currentTimeMillis();
};
} // namespace ondrel::test
