/*
 * Saves drawing work by copying pixels kept from an earlier painting. Both painters ask
 * DevicePixels for the image behind the context and draw through the context when the conditions
 * for copying are not met. ComponentReplay records the clip's bytes before and after a painting,
 * and a later one that starts from the same bytes receives the recorded result. OpaqueBackdrop
 * compares no pixels, since its drawing covers whatever was there.
 */
#include "RepaintCache.h"

#include <cstring>

namespace ondrel::ui
{
using pixels::DevicePixels;
using pixels::wholeScale;

namespace
{
// The bytes of `area` of an image, row after row.
void readArea(juce::Image image, juce::Rectangle<int> area, std::vector<juce::uint8>& out)
{
    const juce::Image::BitmapData data(image, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                       juce::Image::BitmapData::readOnly);
    // Rows are packed without the padding an image line may have, hence the copy row by row: 10 x
    // 4 pixels of 4 bytes make 40-byte rows, 160 bytes in all.
    const auto rowBytes = static_cast<size_t>(area.getWidth() * data.pixelStride);
    out.resize(rowBytes * static_cast<size_t>(area.getHeight()));
    for (int y = 0; y < area.getHeight(); ++y)
        std::memcpy(out.data() + rowBytes * static_cast<size_t>(y), data.getLinePointer(y), rowBytes);
}

bool areaEquals(juce::Image image, juce::Rectangle<int> area, const std::vector<juce::uint8>& bytes)
{
    const juce::Image::BitmapData data(image, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                       juce::Image::BitmapData::readOnly);
    const auto rowBytes = static_cast<size_t>(area.getWidth() * data.pixelStride);
    // A different length means another area or format, and comparing on could read past the kept
    // bytes.
    if (bytes.size() != rowBytes * static_cast<size_t>(area.getHeight()))
        return false;
    for (int y = 0; y < area.getHeight(); ++y)
        if (std::memcmp(bytes.data() + rowBytes * static_cast<size_t>(y), data.getLinePointer(y), rowBytes) != 0)
            return false;
    return true;
}

// Checks no sizes: `bytes` must come from an area of the same size and pixel format, which
// ComponentReplay::paint tests before calling.
void writeArea(juce::Image image, juce::Rectangle<int> area, const std::vector<juce::uint8>& bytes)
{
    const juce::Image::BitmapData data(image, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                       juce::Image::BitmapData::writeOnly);
    const auto rowBytes = static_cast<size_t>(area.getWidth() * data.pixelStride);
    for (int y = 0; y < area.getHeight(); ++y)
        std::memcpy(data.getLinePointer(y), bytes.data() + rowBytes * static_cast<size_t>(y), rowBytes);
}

// Copies rows of pixels between two images of the same pixel format.
void copyPixels(const juce::Image::BitmapData& from, juce::Point<int> fromOrigin, const juce::Image::BitmapData& to,
                juce::Rectangle<int> toArea)
{
    jassert(from.pixelFormat == to.pixelFormat);
    const auto rowBytes = static_cast<size_t>(toArea.getWidth() * to.pixelStride);
    for (int y = 0; y < toArea.getHeight(); ++y)
        std::memcpy(to.getPixelPointer(toArea.getX(), toArea.getY() + y),
                    from.getPixelPointer(fromOrigin.x, fromOrigin.y + y), rowBytes);
}
} // namespace

ComponentReplay::ComponentReplay(juce::Component& c) : component(c) {}

ComponentReplay& ComponentReplay::install(juce::Component& c)
{
    auto* replay = new ComponentReplay(c);
    // The component takes ownership here, so the returned reference lasts only until it drops or
    // replaces its cached image.
    c.setCachedComponentImage(replay);
    return *replay;
}

void ComponentReplay::paint(juce::Graphics& g)
{
    const auto pixels = DevicePixels::of(g, DevicePixels::Part::controlReplay);
    if (!pixels || pixels->clip.getNumRectangles() != 1)
    {
        valid = false;
        component.paintEntireComponent(g, false);
        return;
    }

    const auto clip = pixels->clip.getRectangle(0);
    if (valid && pixels->scale == scale && pixels->offset == offset && clip == area
        && pixels->image.getFormat() == format && areaEquals(pixels->image, clip, before))
    {
        writeArea(pixels->image, clip, after);
        ++replays;
        return;
    }

    // Has to be read before the component paints over these pixels.
    readArea(pixels->image, clip, before);
    component.paintEntireComponent(g, false);
    readArea(pixels->image, clip, after);
    scale = pixels->scale;
    offset = pixels->offset;
    area = clip;
    format = pixels->image.getFormat();
    valid = true;
}

bool ComponentReplay::invalidateAll()
{
    valid = false;
    return true;
}

// One recording covers the whole clip, so a change to any part discards it all; true lets the
// repaint request go on to the parent.
bool ComponentReplay::invalidate(const juce::Rectangle<int>&)
{
    valid = false;
    return true;
}

void ComponentReplay::releaseResources()
{
    valid = false;
    before = {};
    after = {};
}

void OpaqueBackdrop::paint(juce::Graphics& g, int w, int h, const Drawing& draw)
{
    const auto pixels = DevicePixels::of(g, DevicePixels::Part::backdrop);
    const int k = pixels ? wholeScale(pixels->scale) : 0;
    if (k == 0 || w <= 0 || h <= 0)
    {
        image = {};
        scale = 0.0f;
        draw(g);
        return;
    }

    const auto format = pixels->image.getFormat();
    const auto s = static_cast<float>(k);
    // Only size, scale and format are compared, so `draw` must give the same picture while these
    // stay the same.
    if (s != scale || image.getWidth() != w * k || image.getHeight() != h * k || image.getFormat() != format)
    {
        // The memory is not cleared, so the drawing has to cover it all; 200 x 100 at scale 2
        // gives 400 x 200 pixels.
        image = juce::Image(format, w * k, h * k, false, juce::SoftwareImageType());
        {
            juce::Graphics c(image);
            c.addTransform(juce::AffineTransform::scale(s));
            draw(c);
        }
        scale = s;
        ++renders;
    }

    const juce::Image::BitmapData from(image, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData to(pixels->image, juce::Image::BitmapData::readWrite);
    const auto placed = image.getBounds() + pixels->offset;
    for (auto r : pixels->clip)
    {
        // Clip and `placed` are in target pixels; with offset (30, 10), target pixel (42, 15)
        // comes from (12, 5) of the image.
        r = r.getIntersection(placed);
        if (!r.isEmpty())
            copyPixels(from, r.getPosition() - pixels->offset, to, r);
    }
}

} // namespace ondrel::ui
