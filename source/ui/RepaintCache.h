#pragma once

#include "pixels/DevicePixels.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace ondrel::ui
{

// Paints a component (with its children) within its parent as the framework would, and while
// nothing has asked the component to repaint, repeats that painting by copying the pixels it
// left last time, when it is certain that drawing again would leave the very same pixels: the
// same mapping to image pixels, the same clip (one rectangle), the same pixel format and the same
// pixels under it
// before painting (a translucent component blends with what its parent drew). Anything else
// paints the component anew. Install with component.setCachedComponentImage(new ...); the
// component owns it.
class ComponentReplay final : public juce::CachedComponentImage
{
public:
    explicit ComponentReplay(juce::Component& component);

    void paint(juce::Graphics& g) override;
    bool invalidateAll() override;
    bool invalidate(const juce::Rectangle<int>& area) override;
    void releaseResources() override;

    // Paintings repeated from the kept pixels.
    int getReplayCount() const noexcept { return replays; }

    // Installs a replay on the component and returns it.
    static ComponentReplay& install(juce::Component& component);

private:
    juce::Component& component;
    bool valid = false;
    float scale = 0.0f;
    juce::Point<int> offset;
    juce::Rectangle<int> area;
    juce::Image::PixelFormat format = juce::Image::UnknownFormat;
    std::vector<juce::uint8> before, after;
    int replays = 0;
};

// An opaque drawing that fills all of (0, 0, width, height) and reads nothing of what was there,
// drawn once per size and whole-number scale into an image of its own and then copied into the
// clip. At whole-number scales the drawing must be made only of fills that fall on whole image
// pixels (rectangles, bands), so that it leaves the same pixels at any whole-pixel offset; at
// other scales (or where the context's pixels are not at hand) it is drawn through the context.
class OpaqueBackdrop
{
public:
    using Drawing = std::function<void(juce::Graphics&)>;

    void paint(juce::Graphics& g, int width, int height, const Drawing& draw);

    // Renderings of the image so far.
    int getRenderCount() const noexcept { return renders; }

private:
    juce::Image image; // (width * scale) x (height * scale)
    float scale = 0.0f;
    int renders = 0;
};

} // namespace ondrel::ui
