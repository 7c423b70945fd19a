#include "VerticalShading.h"

#include "DevicePixels.h"

#include <algorithm>

namespace ondrel::ui
{

void VerticalShading::fill(juce::Graphics& g, const juce::ColourGradient& shading, int width, int height)
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int k = wholeScale(scale);
    if (k == 0)
    {
        column = {};
        columnScale = 0.0f;
        const juce::Graphics::ScopedSaveState state(g);
        g.reduceClipRegion(0, 0, width, height);
        g.setGradientFill(shading);
        g.fillAll();
        return;
    }

    const int rows = height * k;
    if (rows <= 0 || width <= 0)
        return;
    columnFor(shading, scale, height);

    // In device pixels from here on.
    const juce::Image::BitmapData pixels(column, juce::Image::BitmapData::readOnly);
    const juce::Graphics::ScopedSaveState state(g);
    g.addTransform(juce::AffineTransform::scale(1.0f / scale));
    const int deviceWidth = width * k;
    for (int first = 0; first < rows;)
    {
        const auto colour = pixels.getPixelColour(0, first);
        int end = first + 1;
        while (end < rows && pixels.getPixelColour(0, end) == colour)
            ++end;
        g.saveState();
        g.reduceClipRegion(0, first, deviceWidth, end - first);
        g.fillAll(colour);
        g.restoreState();
        first = end;
    }
}

const juce::Image& VerticalShading::columnFor(const juce::ColourGradient& shading, float scale, int height)
{
    const int rows = height * static_cast<int>(scale);
    if (scale != columnScale || column.getHeight() != rows || !(shading == columnShading))
    {
        column = juce::Image(juce::Image::RGB, 1, std::max(1, rows), false);
        juce::Graphics c(column);
        c.addTransform(juce::AffineTransform::scale(scale));
        c.setGradientFill(shading);
        c.fillAll();
        columnScale = scale;
        columnShading = shading;
    }
    return column;
}

} // namespace ondrel::ui
