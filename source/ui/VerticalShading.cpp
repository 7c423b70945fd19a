/*
 * Paints a vertical gradient as bands of solid colour. GradientColumn renders the gradient once
 * into an image one pixel wide, and VerticalShading::fill walks down it, joining neighbouring rows
 * of equal colour into one fill. Where wholeScale gives 0, the column is dropped and the context
 * fills the gradient itself.
 */
#include "VerticalShading.h"

#include "pixels/DevicePixels.h"

#include <algorithm>

namespace ondrel::ui
{

const juce::Image& GradientColumn::get(const juce::ColourGradient& gradient, const juce::AffineTransform& mapping,
                                       int rows, juce::Image::PixelFormat format)
{
    rows = std::max(1, rows);
    if (image.getHeight() != rows || image.getFormat() != format || mapping != imageMapping
        || !(gradient == imageGradient))
    {
        // ARGB starts out transparent because the fill blends with what is already in the image.
        image = juce::Image(format, 1, rows, format == juce::Image::ARGB, juce::SoftwareImageType());
        juce::Graphics c(image);
        c.addTransform(mapping);
        c.setGradientFill(gradient);
        c.fillAll();
        imageGradient = gradient;
        imageMapping = mapping;
    }
    return image;
}

void VerticalShading::fill(juce::Graphics& g, const juce::ColourGradient& shading, int width, int height)
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int k = ondrel::pixels::wholeScale(scale);
    if (k == 0)
    {
        column.release();
        const juce::Graphics::ScopedSaveState state(g);
        g.reduceClipRegion(0, 0, width, height);
        g.setGradientFill(shading);
        g.fillAll();
        return;
    }

    const int rows = height * k;
    if (rows <= 0 || width <= 0)
        return;
    // In device pixels from here on.
    const juce::Image::BitmapData pixels(columnFor(shading, scale, height), juce::Image::BitmapData::readOnly);
    const juce::Graphics::ScopedSaveState state(g);
    // Cancels the context's scale, so that one unit is one device pixel: height 100 at scale 2
    // becomes rows 0 to 199.
    g.addTransform(juce::AffineTransform::scale(1.0f / scale));
    const int deviceWidth = width * k;
    for (int first = 0; first < rows;)
    {
        const auto colour = pixels.getPixelColour(0, first);
        int end = first + 1;
        while (end < rows && pixels.getPixelColour(0, end) == colour)
            ++end;
        // A clip can only shrink, so each band restores it; otherwise the second band would meet
        // an empty clip.
        g.saveState();
        g.reduceClipRegion(0, first, deviceWidth, end - first);
        g.fillAll(colour);
        g.restoreState();
        first = end;
    }
}

const juce::Image& VerticalShading::columnFor(const juce::ColourGradient& shading, float scale, int height)
{
    return column.get(shading, juce::AffineTransform::scale(scale), height * static_cast<int>(scale), juce::Image::RGB);
}

} // namespace ondrel::ui
