#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace ondrel::ui
{

// The pixels a graphics context draws into, for drawing code that writes them itself: the
// target image, the context's mapping from its own coordinates to the image's pixels (a uniform
// scale and a whole-pixel offset) and its clip, a list of whole pixel rectangles.
//
// Available only for the framework's software renderer (what a window's peer and an image's
// graphics context use on Linux), and only while the mapping has no rotation, no shear, the same
// scale both ways and a whole-pixel offset, and the clip is a list of rectangles (not a path or
// an image mask). Otherwise of() gives nothing and the caller draws through the context.
struct DevicePixels
{
    juce::Image image;
    float scale = 1.0f;
    juce::Point<int> offset; // the image pixel at the context's origin
    juce::RectangleList<int> clip; // in image pixels, never empty
    juce::AffineTransform transform; // the context's mapping, exactly as its renderer holds it

    static std::optional<DevicePixels> of(juce::Graphics& g);

    // Makes of() give nothing while false (true at start), so that every drawing goes through
    // the context: what the fast paths are compared with.
    static void setEnabled(bool enabled) noexcept;
};

// A display scale as a whole number from 1 to 8, or 0 when it is none of those: the scales at
// which the cached drawings (bands, columns, backdrops) land on whole image pixels.
int wholeScale(float scale) noexcept;

} // namespace ondrel::ui
