/*
 * Reads the image, clip and mapping behind a graphics context so that callers can write its pixels
 * directly. A request first passes the per-part switches, one atomic mask shared by all contexts,
 * then a chain of checks on the renderer's current state. A failed check yields an empty result.
 */
#include "DevicePixels.h"

#include <atomic>
#include <cmath>

namespace ondrel::pixels
{
namespace
{
// One bit per part, set while it may take the pixels.
constexpr unsigned allParts = 0xfu;
// The mask covers shifts 0 to 3, so a fifth part would start switched off unless allParts grew
// too.
std::atomic<unsigned> enabledParts { allParts };

unsigned bitOf(DevicePixels::Part part) noexcept
{
    return 1u << static_cast<unsigned>(part);
}

#if ONDREL_KNOWN_SOFTWARE_RENDERER
using SavedState = juce::RenderingHelpers::SoftwareRendererSavedState;

// The renderer keeps its current state in a protected member; a pointer to that member, formed
// through a class derived from the renderer, reads it from any renderer object.
struct StateAccess : juce::LowLevelGraphicsSoftwareRenderer
{
    static SavedState& current(juce::LowLevelGraphicsSoftwareRenderer& renderer)
    {
        auto& stack = renderer.*(&StateAccess::stack);
        return *stack.operator->();
    }
};

// The bound keeps the later casts to int in range; NaN and infinity fail it as well.
bool isWhole(float v) noexcept
{
    return std::abs(v) < 1.0e7f && v == std::floor(v);
}

std::optional<DevicePixels> fromRenderer(juce::Graphics& g)
{
    auto* renderer = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*>(&g.getInternalContext());
    if (renderer == nullptr)
        return std::nullopt;
    auto& state = StateAccess::current(*renderer);
    if (state.clip == nullptr || !state.image.isValid())
        return std::nullopt;
    auto* rectangles = dynamic_cast<SavedState::RectangleListRegionType*>(state.clip.get());
    if (rectangles == nullptr || rectangles->clip.isEmpty())
        return std::nullopt;

    DevicePixels pixels;
    const auto& t = state.transform;
    if (t.isOnlyTranslated)
    {
        pixels.offset = t.offset;
    }
    else
    {
        const auto& m = t.complexTransform;
        // A scale of 1.5 with offset (30, 12) passes; an offset of 30.5 does not, since the cast
        // below would drop the half pixel.
        if (m.mat01 != 0.0f || m.mat10 != 0.0f || m.mat00 != m.mat11 || !(m.mat00 > 0.0f) || !isWhole(m.mat02)
            || !isWhole(m.mat12))
            return std::nullopt;
        pixels.scale = m.mat00;
        pixels.offset = { static_cast<int>(m.mat02), static_cast<int>(m.mat12) };
    }
    pixels.transform = t.getTransform();
    // Copying a juce::Image shares its pixel data, so writes through this copy reach the context's
    // target.
    pixels.image = state.image;
    pixels.clip = rectangles->clip;
    return pixels;
}
#else
std::optional<DevicePixels> fromRenderer(juce::Graphics&)
{
    return std::nullopt;
}
#endif
} // namespace

void DevicePixels::setEnabled(bool on) noexcept
{
    enabledParts = on ? allParts : 0u;
}

void DevicePixels::setEnabled(Part part, bool on) noexcept
{
    // Each update is one atomic read-modify-write, so switching two parts concurrently loses
    // neither change.
    if (on)
        enabledParts |= bitOf(part);
    else
        enabledParts &= ~bitOf(part);
}

std::optional<DevicePixels> DevicePixels::of(juce::Graphics& g, Part part)
{
    if ((enabledParts & bitOf(part)) == 0)
        return std::nullopt;
    return fromRenderer(g);
}

int wholeScale(float scale) noexcept
{
    // 2.0 gives 2; 1.25, 9.0 and NaN give 0.
    return scale >= 1.0f && scale <= 8.0f && scale == std::floor(scale) ? static_cast<int>(scale) : 0;
}

} // namespace ondrel::pixels
