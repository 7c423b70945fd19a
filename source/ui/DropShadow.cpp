#include "DropShadow.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace melatonin
{
namespace
{
// One box pass along the rows: each output is the mean of the 2b + 1 inputs around it, with zeros
// beyond the ends (the mask is padded, so the zeros are really there).
void boxPassRows(const float* src, float* dst, int width, int height, int b)
{
    const float norm = 1.0f / static_cast<float>(2 * b + 1);
    for (int y = 0; y < height; ++y)
    {
        const float* s = src + static_cast<size_t>(y) * static_cast<size_t>(width);
        float* d = dst + static_cast<size_t>(y) * static_cast<size_t>(width);
        float sum = 0.0f;
        for (int i = 0; i < std::min(b, width); ++i)
            sum += s[i];
        for (int x = 0; x < width; ++x)
        {
            if (x + b < width)
                sum += s[x + b];
            d[x] = sum * norm;
            if (x - b >= 0)
                sum -= s[x - b];
        }
    }
}

// The same along the columns, a whole row of running sums at a time.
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

    const juce::Graphics::ScopedSaveState state(g);
    g.setColour(parameters.colour);
    const auto origin = maskOrigin + parameters.offset.toFloat();
    g.drawImageTransformed(mask, juce::AffineTransform::scale(1.0f / scale).translated(origin), true);
}

void DropShadow::rebuild(const juce::Path& path, float scale)
{
    ++rebuildCount;
    cachedPath = path;
    cachedScale = scale;
    mask = {};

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

    scratch.resize(count);
    for (int b : boxRadii(blur))
    {
        if (b == 0)
            continue;
        boxPassRows(pixels.data(), scratch.data(), width, height, b);
        boxPassColumns(scratch.data(), pixels.data(), width, height, b, columnSums);
    }

    {
        const juce::Image::BitmapData data(image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < height; ++y)
        {
            juce::uint8* line = data.getLinePointer(y);
            const float* in = pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
            for (int x = 0; x < width; ++x)
                line[x * data.pixelStride] = static_cast<juce::uint8>(std::clamp(in[x] + 0.5f, 0.0f, 255.0f));
        }
    }
    mask = image;
}
} // namespace melatonin
