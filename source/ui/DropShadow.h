#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

// A blurred drop shadow of a path, drawn under the path by whoever draws the path.
namespace melatonin
{
struct ShadowParameters
{
    juce::Colour colour = juce::Colours::black;
    // Extent of the blur beyond the (spread) outline, in logical pixels: nothing is drawn further out.
    int radius = 1;
    // Shift of the whole shadow, in logical pixels.
    juce::Point<int> offset {};
    // Grows (positive) or shrinks (negative) the outline before it is blurred, in logical pixels.
    int spread = 0;
};

// Renders the Gaussian-like blur (three box passes each way) of a path's mask in one colour.
// The blurred mask is built at the graphics context's physical pixel scale and kept until the
// path, the scale, the radius or the spread changes; a new colour only re-tints the kept mask and
// a new offset only moves it, so neither costs a blur.
class DropShadow
{
public:
    DropShadow() = default;
    explicit DropShadow(ShadowParameters parameters);

    // Draws the shadow of `path` (in g's coordinates, at the path's own position plus the offset)
    // into g, leaving g's state as it was. The caller draws the path itself afterwards.
    void render(juce::Graphics& g, const juce::Path& path);

    const ShadowParameters& getParameters() const noexcept { return parameters; }
    void setColour(juce::Colour newColour) noexcept { parameters.colour = newColour; }
    void setOffset(juce::Point<int> newOffset) noexcept { parameters.offset = newOffset; }
    void setRadius(int newRadius);
    void setSpread(int newSpread);

    // How many times a blurred mask has been built: stays put while renders hit the cache.
    int getRebuildCount() const noexcept { return rebuildCount; }

private:
    void rebuild(const juce::Path& path, float scale);
    void tint();

    ShadowParameters parameters;

    juce::Path cachedPath;
    float cachedScale = 0.0f; // 0: nothing cached
    juce::Image mask;         // single channel, device pixels; invalid when nothing is to be drawn
    juce::Image tinted;       // the mask in the shadow colour, premultiplied ARGB
    juce::Colour tintedColour;
    juce::Point<float> maskOrigin; // top left of the mask in logical coordinates, before the offset
    int rebuildCount = 0;

    std::vector<float> pixels, scratch, columnSums;
};
} // namespace melatonin
