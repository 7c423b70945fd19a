#pragma once

#include <juce_graphics/juce_graphics.h>

// The one place that makes fonts and measures text, for the window and its tests. JUCE 8 makes
// a font from FontOptions and measures text by shaping it (GlyphArrangement); JUCE 7 has neither
// and takes the height and style flags directly. Both give the same font.
namespace ondrel::ui
{
// A font of the given height and style flags (juce::Font::plain, bold, italic...) with the
// framework's default typeface name (the main look then picks the embedded face that renders it).
inline juce::Font styledFont(float height, int styleFlags)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font(juce::FontOptions(height, styleFlags));
#else
    return juce::Font(height, styleFlags);
#endif
}

inline juce::Font plainFont(float height) { return styledFont(height, juce::Font::plain); }

// The width the text takes in the font, in the font's units.
inline float stringWidth(const juce::Font& font, const juce::String& text)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::GlyphArrangement::getStringWidth(font, text);
#else
    return font.getStringWidthFloat(text);
#endif
}
} // namespace ondrel::ui
