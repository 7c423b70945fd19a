#pragma once

#include <juce_graphics/juce_graphics.h>

namespace ondrel::ui
{

// The colours of a vertical gradient down one column of image rows, as the context's gradient
// filler gives them under a mapping (which for a vertical gradient decides each row's colour):
// a 1 x rows image, kept until the gradient, the mapping, the rows or the pixel format change.
class GradientColumn
{
public:
    const juce::Image& get(const juce::ColourGradient& gradient, const juce::AffineTransform& mapping, int rows,
                           juce::Image::PixelFormat format);
    void release() { image = {}; }

private:
    juce::Image image;
    juce::ColourGradient imageGradient;
    juce::AffineTransform imageMapping;
};

// A vertical gradient over a whole component, filled cheaply. A vertical gradient has one colour
// per device row and, between two nearby colours, only a few dozen colours in all: drawn as bands
// of equal rows read from a cached one-pixel column, it costs a fraction of a gradient fill of
// the same area, and gives the same pixels. That maps onto whole device pixels at a whole pixel
// scale; at any other scale the gradient is filled directly. Both colours must be opaque (each
// band replaces what is under it).
class VerticalShading
{
public:
    // Fills the context's clip within (0, 0, width, height), in the component's coordinates,
    // with `shading` (whose points lie on one vertical line).
    void fill(juce::Graphics& g, const juce::ColourGradient& shading, int width, int height);

    // The column of colours, one per device row, that the bands are read from at a whole-number
    // scale (1 to 8): an RGB image 1 x (height * scale), kept until the shading, scale or height
    // changes.
    const juce::Image& columnFor(const juce::ColourGradient& shading, float scale, int height);

private:
    GradientColumn column;
};

} // namespace ondrel::ui
