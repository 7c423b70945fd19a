/*
 * Draws the clipping curve from three parameter values kept in the cached members. The constructor
 * fills them and starts a timer; from then on timerCallback copies in new values and asks for a
 * repaint. paint reads only the cached copies and hands them to curvePath, which works in the unit
 * square; paint then scales that path to the component's size.
 */
#include "Plot.h"

#include "ClipCurve.h"
#include "Parameters.h"

#include <algorithm>
#include <cmath>

namespace
{
const juce::Colour panelTop { 0xff162233 };
const juce::Colour panelBottom { 0xff121924 };
const juce::Colour border { 0x33ffffff };
const juce::Colour curveColour { 0xfffaffff };
constexpr float cornerSize = 10.0f;

float rawValue(juce::AudioProcessorValueTreeState& apvts, const char* id)
{
    // The id must name a parameter of this state: the lookup gives a null pointer for an unknown
    // one, and it is dereferenced here.
    return apvts.getRawParameterValue(id)->load();
}
} // namespace

Plot::Plot(juce::AudioProcessorValueTreeState& state)
    : apvts(state),
      cachedCropFraction(rawValue(state, ondrel::params::crop) / 100.0f),
      cachedSize(rawValue(state, ondrel::params::size)),
      cachedShape(rawValue(state, ondrel::params::shape)),
      curveShadow({ juce::Colour(0x8030c1ff), 10, { 0, 0 }, 0 })
{
    startTimer(pollIntervalMs);
}

Plot::~Plot() = default;

juce::Path Plot::curvePath(float sizeDb, float shape, float cropFraction)
{
    // Every crop value in range survives the trip to a fraction and back to percent bit for bit:
    // this is the curve the chain builds from the same raw values.
    const ondrel::dsp::ClipCurve curve(sizeDb, shape, cropFraction * 100.0f);

    juce::Path path;
    path.preallocateSpace(3 * 130);
    // Starting in the bottom left corner adds a vertical edge at x = 0 up to the first sample.
    path.startNewSubPath(0.0f, 1.0f);
    for (int i = 0; i <= 128; ++i)
    {
        const float inputDb = static_cast<float>(i) * 0.0078125f * 24.0f - 12.0f;
        const float outputDb = 20.0f * std::log10(curve.apply(ondrel::dsp::powerOfTen(inputDb / 20.0f)));
        // An input of 0 dB (i = 64) that leaves at 0 dB lands at x = 12/24 = 0.5, y = 1 - 12/15 =
        // 0.2. Outputs above +3 dB get a negative y.
        path.lineTo((inputDb + 12.0f) / 24.0f, 1.0f - (outputDb + 12.0f) / 15.0f);
    }
    return path;
}

void Plot::paint(juce::Graphics& g)
{
    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());

    g.setGradientFill(juce::ColourGradient(panelTop, 0.0f, 0.0f, panelBottom, w, h, false));
    g.fillRoundedRectangle(0.0f, 0.0f, w, h, cornerSize);

    g.setColour(border);
    g.drawRoundedRectangle(1.0f, 1.0f, std::max(0.0f, w - 2.0f), std::max(0.0f, h - 2.0f), cornerSize, 2.0f);
    // This stroke covers the outermost pixel, which the 2 px stroke has already covered, so the
    // translucent colour builds up there.
    g.drawRoundedRectangle(0.5f, 0.5f, std::max(0.0f, w - 1.0f), std::max(0.0f, h - 1.0f), cornerSize, 1.0f);

    // The glow and the curve stay inside the border.
    juce::Path inside;
    inside.addRoundedRectangle(1.0f, 1.0f, std::max(0.0f, w - 2.0f), std::max(0.0f, h - 2.0f), cornerSize);
    g.reduceClipRegion(inside);

    const auto curve = curvePath(cachedSize, cachedShape, cachedCropFraction);
    const auto toPlot = juce::AffineTransform::scale(w, h);

    juce::Path glow;
    // The transform acts on the curve's points before stroking, so the line stays 10 units wide
    // however the panel is stretched.
    juce::PathStrokeType(10.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt).createStrokedPath(glow, curve, toPlot);
    curveShadow.render(g, glow);

    g.setColour(curveColour);
    g.strokePath(curve, juce::PathStrokeType(3.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt), toPlot);
}

void Plot::resized() {}

void Plot::timerCallback()
{
    namespace id = ondrel::params;
    bool changed = false;
    // Exact comparison: any change at all repaints, and a value that is not a number always does.
    const auto refresh = [&changed](float& cached, float value) {
        if (!(cached == value))
        {
            cached = value;
            changed = true;
        }
    };
    refresh(cachedSize, rawValue(apvts, id::size));
    refresh(cachedShape, rawValue(apvts, id::shape));
    // The same division as in the constructor, so an unchanged crop compares equal.
    refresh(cachedCropFraction, rawValue(apvts, id::crop) / 100.0f);

    if (changed)
        repaint();
}
