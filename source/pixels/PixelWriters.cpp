// The pixel writers of DevicePixels.h: the framework's public edge tables and pixel operations,
// arranged as its software renderer arranges them for the context calls they stand for.

#include "DevicePixels.h"

#include <algorithm>

namespace ondrel::pixels
{
namespace
{
template <typename P>
bool samePixel(const P& a, const P& b) noexcept
{
    return a.getRed() == b.getRed() && a.getGreen() == b.getGreen() && a.getBlue() == b.getBlue()
           && a.getAlpha() == b.getAlpha();
}

// Calls f.template operator()<P>() with P the pixel type of the image's format (ARGB or RGB).
template <typename F>
void forPixelType(const juce::Image& image, F&& f)
{
    jassert(image.getFormat() == juce::Image::ARGB || image.getFormat() == juce::Image::RGB);
    if (image.getFormat() == juce::Image::RGB)
        f.template operator()<juce::PixelRGB>();
    else
        f.template operator()<juce::PixelARGB>();
}

// The framework's gradient filler for a vertical gradient (one colour per row, blended at each
// pixel's coverage), with one shortcut: a fully covered pixel that still shows its row's
// background colour becomes that colour blended once, computed per row.
template <typename P>
struct RowGradientFill
{
    const juce::Image::BitmapData& target;
    const juce::Image::BitmapData& fills;       // premultiplied gradient colour per image row
    const juce::Image::BitmapData& backgrounds; // background colour per row from `top`
    int top;

    juce::uint8* line = nullptr;
    juce::PixelARGB colour {};
    P background {}, blended {};

    void setEdgeTableYPos(int y) noexcept
    {
        line = target.getLinePointer(y);
        colour = *reinterpret_cast<const juce::PixelARGB*>(fills.getLinePointer(y));
        background.set(backgrounds.getPixelColour(0, y - top).getPixelARGB());
        blended = background;
        blended.blend(colour);
    }

    P* at(int x) const noexcept { return reinterpret_cast<P*>(line + x * target.pixelStride); }

    void blendFull(P* d) const noexcept
    {
        if (samePixel(*d, background))
            *d = blended;
        else
            d->blend(colour);
    }

    void handleEdgeTablePixel(int x, int alpha) const noexcept { at(x)->blend(colour, static_cast<juce::uint32>(alpha)); }
    void handleEdgeTablePixelFull(int x) const noexcept { at(x)->blend(colour); }

    void handleEdgeTableLine(int x, int width, int alpha) const noexcept
    {
        if (alpha < 0xff)
            for (int i = 0; i < width; ++i)
                at(x + i)->blend(colour, static_cast<juce::uint32>(alpha));
        else
            handleEdgeTableLineFull(x, width);
    }

    void handleEdgeTableLineFull(int x, int width) const noexcept
    {
        if constexpr (sizeof(P) == 4)
        {
            if (target.pixelStride == 4)
            {
                // Packed pixels: compared and written as words.
                auto* d = reinterpret_cast<juce::uint32*>(line + x * 4);
                const auto b = background.getNativeARGB(), f = blended.getNativeARGB();
                for (int i = 0; i < width; ++i)
                {
                    if (d[i] == b)
                        d[i] = f;
                    else
                        at(x + i)->blend(colour);
                }
                return;
            }
        }
        for (int i = 0; i < width; ++i)
            blendFull(at(x + i));
    }
};

// Every pixel blended with a translucent colour at its coverage, as the framework's solid-colour
// filler blends them (the same pixel operations: a pixel's own level, or a run's level applied
// to the colour once).
template <typename P>
struct SolidBlendFill
{
    const juce::Image::BitmapData& target;
    juce::PixelARGB colour;
    juce::uint8* line = nullptr;

    P* at(int x) const noexcept { return reinterpret_cast<P*>(line + x * target.pixelStride); }

    void setEdgeTableYPos(int y) noexcept { line = target.getLinePointer(y); }
    void handleEdgeTablePixel(int x, int alpha) const noexcept { at(x)->blend(colour, static_cast<juce::uint32>(alpha)); }
    void handleEdgeTablePixelFull(int x) const noexcept { at(x)->blend(colour); }

    void handleEdgeTableLine(int x, int width, int alpha) const noexcept
    {
        auto c = colour;
        c.multiplyAlpha(alpha);
        for (int i = 0; i < width; ++i)
            at(x + i)->blend(c);
    }

    void handleEdgeTableLineFull(int x, int width) const noexcept
    {
        for (int i = 0; i < width; ++i)
            at(x + i)->blend(colour);
    }
};

// Fills a path as the context's fillPath does: its edge table over the clip's bounds, with what
// lies outside the clip's rectangles taken out (nothing when the path misses the clip), iterated
// by `filler`.
template <typename Filler>
void fillEdgeTable(const juce::Path& path, const DevicePixels& pixels, Filler& filler)
{
    const auto bounds = pixels.clip.getBounds();
    if (!path.getBoundsTransformed(pixels.transform).getSmallestIntegerContainer().intersects(bounds))
        return;
    juce::EdgeTable table(bounds, path, pixels.transform);
    juce::RectangleList<int> outside(table.getMaximumBounds());
    if (outside.subtract(pixels.clip))
        for (const auto& r : outside)
            table.excludeRectangle(r);
    table.iterate(filler);
}
} // namespace

void fillRows(const DevicePixels& pixels, juce::Rectangle<int> area, const juce::Image& column)
{
    const juce::Image::BitmapData target(pixels.image, juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData colours(column, juce::Image::BitmapData::readOnly);
    forPixelType(pixels.image, [&]<typename P>() {
        for (auto r : pixels.clip)
        {
            r = r.getIntersection(area);
            for (int y = r.getY(); y < r.getBottom(); ++y)
            {
                P colour;
                colour.set(colours.getPixelColour(0, y - area.getY()).getPixelARGB());
                auto* d = target.getPixelPointer(r.getX(), y);
                if constexpr (sizeof(P) == 4)
                    if (target.pixelStride == 4)
                    {
                        std::fill_n(reinterpret_cast<juce::uint32*>(d), r.getWidth(), colour.getNativeARGB());
                        continue;
                    }
                for (int x = 0; x < r.getWidth(); ++x, d += target.pixelStride)
                    *reinterpret_cast<P*>(d) = colour;
            }
        }
    });
}

void blendRectangle(const DevicePixels& pixels, juce::Rectangle<int> area, juce::PixelARGB colour)
{
    jassert(colour.getAlpha() < 0xff);
    const juce::Image::BitmapData target(pixels.image, juce::Image::BitmapData::readWrite);
    forPixelType(pixels.image, [&]<typename P>() {
        for (const auto& c : pixels.clip)
        {
            const auto r = c.getIntersection(area);
            for (int y = r.getY(); y < r.getBottom(); ++y)
            {
                auto* d = target.getPixelPointer(r.getX(), y);
                for (int i = 0; i < r.getWidth(); ++i, d += target.pixelStride)
                    reinterpret_cast<P*>(d)->blend(colour);
            }
        }
    });
}

void blendPath(const DevicePixels& pixels, const juce::Path& path, juce::PixelARGB colour)
{
    jassert(colour.getAlpha() < 0xff);
    const juce::Image::BitmapData target(pixels.image, juce::Image::BitmapData::readWrite);
    forPixelType(pixels.image, [&]<typename P>() {
        SolidBlendFill<P> filler { target, colour };
        fillEdgeTable(path, pixels, filler);
    });
}

void blendPathOverRows(const DevicePixels& pixels, const juce::Path& path, const juce::Image& rowColours,
                       const juce::Image& rowBackgrounds, int top)
{
    const juce::Image::BitmapData target(pixels.image, juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData fills(rowColours, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData backgrounds(rowBackgrounds, juce::Image::BitmapData::readOnly);
    forPixelType(pixels.image, [&]<typename P>() {
        RowGradientFill<P> filler { target, fills, backgrounds, top };
        fillEdgeTable(path, pixels, filler);
    });
}

} // namespace ondrel::pixels
