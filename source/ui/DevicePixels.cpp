/*
 * Looks inside a graphics context for the image, clip and mapping behind it, so that callers can
 * write pixels directly. The checks in of() run from the renderer's type down to its transform,
 * and the first that fails returns nothing. The switch is one atomic shared by all contexts.
 */
#include "DevicePixels.h"

#include <atomic>
#include <cmath>

namespace ondrel::ui
{
namespace
{
using SavedState = juce::RenderingHelpers::SoftwareRendererSavedState;

// The renderer keeps its current state in a protected member; a pointer to that member, formed
// through a class derived from the renderer, reads it from any renderer object.
struct StateAccess : juce::LowLevelGraphicsSoftwareRenderer
{
    static SavedState& current(juce::LowLevelGraphicsSoftwareRenderer& renderer)
    {
        auto& stack = renderer.*(&StateAccess::stack);
        // The reference follows the renderer's present state, which a restore replaces, so of()
        // copies what it hands out.
        return *stack.operator->();
    }
};

std::atomic<bool> enabled { true };

bool isWhole(float v) noexcept
{
    // The size limit keeps the later casts to int in range and rejects infinities; NaN fails the
    // comparison.
    return std::abs(v) < 1.0e7f && v == std::floor(v);
}
} // namespace

void DevicePixels::setEnabled(bool on) noexcept
{
    enabled = on;
}

std::optional<DevicePixels> DevicePixels::of(juce::Graphics& g)
{
    if (!enabled)
        return std::nullopt;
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
        // Requiring a positive scale also turns away mirrored mappings.
        if (m.mat01 != 0.0f || m.mat10 != 0.0f || m.mat00 != m.mat11 || !(m.mat00 > 0.0f) || !isWhole(m.mat02)
            || !isWhole(m.mat12))
            return std::nullopt;
        pixels.scale = m.mat00;
        pixels.offset = { static_cast<int>(m.mat02), static_cast<int>(m.mat12) };
    }
    pixels.transform = t.getTransform();
    pixels.image = state.image;
    pixels.clip = rectangles->clip;
    return pixels;
}

int wholeScale(float scale) noexcept
{
    // 2.0 gives 2, while 1.5, 9.0 and NaN give 0.
    return scale >= 1.0f && scale <= 8.0f && scale == std::floor(scale) ? static_cast<int>(scale) : 0;
}

} // namespace ondrel::ui
