#pragma once

#include <juce_graphics/juce_graphics.h>

// The one place that makes the window's fonts: a plain font of the given height with the
// framework's default typeface name (the main look then picks the embedded face that renders it).
// With JUCE 8 this becomes juce::Font(juce::FontOptions(height, juce::Font::plain)).
namespace ondrel::ui
{
inline juce::Font plainFont(float height)
{
    return juce::Font(height, juce::Font::plain);
}
} // namespace ondrel::ui
