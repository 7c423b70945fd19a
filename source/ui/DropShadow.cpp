#include "DropShadow.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace melatonin
{
namespace
{
// One box pass down the columns: each output is the mean of the 2b + 1 inputs around it, with
// zeros beyond the ends (the mask is padded, so the zeros are really there). A whole row of
// running sums is kept, so the inner loops run along rows and vectorise.
void boxPassColumns(const float* src, float* dst, int width, int height, int b, std::vector<float>& sums)
{
    const float norm = 1.0f / static_cast<float>(2 * b + 1);
    const auto w = static_cast<size_t>(width);
    sums.assign(w, 0.0f);
    auto row = [&](int y) { return src + static_cast<size_t>(y) * w; };
    for (int i = 0; i < std::min(b, height); ++i)
        for (size_t x = 0; x < w; ++x)
            sums[x] += row(i)[x];
    for (int y = 0; y < height; ++y)
    {
        if (y + b < height)
            for (size_t x = 0; x < w; ++x)
                sums[x] += row(y + b)[x];
        float* d = dst + static_cast<size_t>(y) * w;
        for (size_t x = 0; x < w; ++x)
            d[x] = sums[x] * norm;
        if (y - b >= 0)
            for (size_t x = 0; x < w; ++x)
                sums[x] -= row(y - b)[x];
    }
}

// Rows of `src` (width x height) become columns of `dst` (height x width), in cache-sized tiles.
void transpose(const float* src, float* dst, int width, int height)
{
    constexpr int tile = 16;
    const auto w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    for (size_t y0 = 0; y0 < h; y0 += tile)
        for (size_t x0 = 0; x0 < w; x0 += tile)
            for (size_t y = y0; y < std::min(y0 + tile, h); ++y)
                for (size_t x = x0; x < std::min(x0 + tile, w); ++x)
                    dst[x * h + y] = src[y * w + x];
}

// Three box radii adding up to `total`, as equal as can be: their convolution reaches exactly
// `total` pixels out and is close to a Gaussian with a standard deviation of about total / 2.6.
std::array<int, 3> boxRadii(int total)
{
    std::array<int, 3> r {};
    for (int i = 0; i < 3; ++i)
        r[static_cast<size_t>(i)] = total / 3 + (i < total % 3 ? 1 : 0);
    return r;
}

void fillOutline(juce::Image& image, const juce::Path& path, const juce::AffineTransform& toMask, float strokeWidth)
{
    juce::Graphics g(image);
    g.setColour(juce::Colours::white);
    if (strokeWidth > 0.0f)
        g.strokePath(path, juce::PathStrokeType(strokeWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded), toMask);
    else
        g.fillPath(path, toMask);
}
} // namespace

DropShadow::DropShadow(ShadowParameters p) : parameters(p) {}

void DropShadow::setRadius(int newRadius)
{
    if (newRadius != parameters.radius)
    {
        parameters.radius = newRadius;
        cachedScale = 0.0f;
    }
}

void DropShadow::setSpread(int newSpread)
{
    if (newSpread != parameters.spread)
    {
        parameters.spread = newSpread;
        cachedScale = 0.0f;
    }
}

void DropShadow::render(juce::Graphics& g, const juce::Path& path)
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (!(scale > 0.0f) || !std::isfinite(scale))
        return;

    if (scale != cachedScale || path != cachedPath)
        rebuild(path, scale);

    if (!mask.isValid())
        return;
    if (!tinted.isValid() || tintedColour != parameters.colour)
        tint();

    // At whole-pixel positions this is a plain blit: the image has the context's resolution.
    const juce::Graphics::ScopedSaveState state(g);
    g.setOpacity(1.0f);
    const auto origin = maskOrigin + parameters.offset.toFloat();
    g.drawImageTransformed(tinted, juce::AffineTransform::scale(1.0f / scale).translated(origin));
}

void DropShadow::tint()
{
    tintedColour = parameters.colour;
    tinted = juce::Image(juce::Image::ARGB, mask.getWidth(), mask.getHeight(), false);
    const juce::Image::BitmapData from(mask, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData to(tinted, juce::Image::BitmapData::writeOnly);
    const auto colour = tintedColour.getPixelARGB(); // premultiplied
    for (int y = 0; y < from.height; ++y)
    {
        const juce::uint8* in = from.getLinePointer(y);
        auto* out = reinterpret_cast<juce::PixelARGB*>(to.getLinePointer(y));
        for (int x = 0; x < from.width; ++x)
        {
            auto pixel = colour;
            pixel.multiplyAlpha(in[x * from.pixelStride]);
            out[x] = pixel;
        }
    }
}

void DropShadow::rebuild(const juce::Path& path, float scale)
{
    ++rebuildCount;
    cachedPath = path;
    cachedScale = scale;
    mask = {};
    tinted = {};

    const auto bounds = path.getBounds();
    if (!std::isfinite(bounds.getX()) || !std::isfinite(bounds.getY()) || !std::isfinite(bounds.getWidth())
        || !std::isfinite(bounds.getHeight()))
        return;

    // Everything in device pixels from here on; the mask's corner sits on a whole device pixel.
    const int blur = std::max(0, juce::roundToInt(static_cast<float>(parameters.radius) * scale));
    const float grow = static_cast<float>(std::max(0, parameters.spread)) * scale;
    const float pad = static_cast<float>(blur) + std::ceil(grow) + 1.0f;
    const float left = std::floor(bounds.getX() * scale - pad);
    const float top = std::floor(bounds.getY() * scale - pad);
    const float right = std::ceil(bounds.getRight() * scale + pad);
    const float bottom = std::ceil(bounds.getBottom() * scale + pad);
    const int width = static_cast<int>(right - left);
    const int height = static_cast<int>(bottom - top);
    // Beyond this the path is not something a window draws a shadow for.
    constexpr int maxSide = 16384;
    if (width <= 0 || height <= 0 || width > maxSide || height > maxSide)
        return;

    maskOrigin = { left / scale, top / scale };
    const auto toMask = juce::AffineTransform::translation(-maskOrigin).scaled(scale);

    juce::Image image(juce::Image::SingleChannel, width, height, true);
    const auto spread = static_cast<float>(parameters.spread);
    fillOutline(image, path, toMask, 0.0f);
    if (parameters.spread > 0)
        fillOutline(image, path, toMask, 2.0f * spread);

    const auto count = static_cast<size_t>(width) * static_cast<size_t>(height);
    pixels.resize(count);
    {
        const juce::Image::BitmapData data(image, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < height; ++y)
        {
            const juce::uint8* line = data.getLinePointer(y);
            float* out = pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
            for (int x = 0; x < width; ++x)
                out[x] = static_cast<float>(line[x * data.pixelStride]);
        }
    }

    if (parameters.spread < 0)
    {
        // Shrink: take away everything within |spread| of the outline.
        juce::Image band(juce::Image::SingleChannel, width, height, true);
        fillOutline(band, path, toMask, -2.0f * spread);
        const juce::Image::BitmapData data(band, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < height; ++y)
        {
            const juce::uint8* line = data.getLinePointer(y);
            float* out = pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
            for (int x = 0; x < width; ++x)
                out[x] = std::max(0.0f, out[x] - static_cast<float>(line[x * data.pixelStride]));
        }
    }

    // Three passes down the columns, then, transposed, three along the rows.
    if (blur > 0)
    {
        scratch.resize(count);
        const auto radii = boxRadii(blur);
        auto threePasses = [&](float* data, float* spare, int w, int h) {
            for (int b : radii)
            {
                if (b == 0)
                    continue;
                boxPassColumns(data, spare, w, h, b, columnSums);
                std::swap(data, spare);
            }
            return data;
        };
        float* result = threePasses(pixels.data(), scratch.data(), width, height);
        float* spare = result == pixels.data() ? scratch.data() : pixels.data();
        transpose(result, spare, width, height);
        result = threePasses(spare, result, height, width);
        spare = result == pixels.data() ? scratch.data() : pixels.data();
        transpose(result, spare, height, width);
        if (spare != pixels.data())
            std::swap(pixels, scratch);
    }

    {
        const juce::Image::BitmapData data(image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < height; ++y)
        {
            juce::uint8* line = data.getLinePointer(y);
            const float* in = pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
            for (int x = 0; x < width; ++x)
                line[x * data.pixelStride] = static_cast<juce::uint8>(std::min(std::max(in[x] + 0.5f, 0.0f), 255.0f));
        }
    }
    mask = image;
}
} // namespace melatonin
