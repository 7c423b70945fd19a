#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

// The one place that knows the framework's software renderer from the inside: drawing code that
// writes a context's pixels itself gets them here, and writes them only through the functions
// below, which give the pixels the named context calls give. Everything else of the project
// draws through juce::Graphics. Where this cannot be sure of the renderer (a framework version
// whose renderer state it has not been checked against, a renderer other than the software one,
// a mapping or clip it does not handle), of() gives nothing and the caller draws through the
// context.
namespace ondrel::pixels
{

// The framework versions whose software renderer state of() reads (Debian's 7.0.5 and 8.0.12,
// which the tests check on both); 0 for any other, where of() always gives nothing.
#if JUCE_VERSION == 0x070005 || JUCE_VERSION == 0x08000C
#define ONDREL_KNOWN_SOFTWARE_RENDERER 1
#else
#define ONDREL_KNOWN_SOFTWARE_RENDERER 0
#endif
inline constexpr bool knownRenderer = ONDREL_KNOWN_SOFTWARE_RENDERER != 0;

// The pixels a graphics context draws into: the target image, the context's mapping from its own
// coordinates to the image's pixels (a uniform scale and a whole-pixel offset) and its clip, a
// list of whole pixel rectangles.
//
// Available only for the software renderer of a known framework version (what a window's peer
// and an image's graphics context use on Linux), and only while the mapping has no rotation, no
// shear, the same scale both ways and a whole-pixel offset, and the clip is a list of rectangles
// (not a path or an image mask).
struct DevicePixels
{
    juce::Image image;
    float scale = 1.0f;
    juce::Point<int> offset; // the image pixel at the context's origin
    juce::RectangleList<int> clip; // in image pixels, never empty
    juce::AffineTransform transform; // the context's mapping, exactly as its renderer holds it

    // The drawings that take the pixels, each switched on and off on its own.
    enum class Part
    {
        meterLevels,   // the meter's background, level outline and level area
        meterMarkers,  // the meter's marker lines
        controlReplay, // controls repeating their last pixels (ComponentReplay)
        backdrop,      // the window's backdrop copied from its image (OpaqueBackdrop)
    };

    // The context's pixels for `part`, or nothing (see above, and setEnabled).
    static std::optional<DevicePixels> of(juce::Graphics& g, Part part);

    // Makes of() give nothing for every part (or for one) while false (true at start), so that
    // those drawings go through the context: what the fast paths are compared with, and what
    // each saves is measured against (bench/).
    static void setEnabled(bool enabled) noexcept;
    static void setEnabled(Part part, bool enabled) noexcept;
};

// A display scale as a whole number from 1 to 8, or 0 when it is none of those: the scales at
// which the cached drawings (bands, columns, backdrops) land on whole image pixels.
int wholeScale(float scale) noexcept;

// The pixel writers. Each takes what of() gave (the image ARGB or RGB), writes within its clip
// only, and leaves exactly the pixels of the context call it names.

// Every pixel of `area` (image pixels) set to the colour of its row in `column` (opaque; a
// 1-wide image whose row 0 is area's top row): the context's fill of area row by row in those
// colours.
void fillRows(const DevicePixels& pixels, juce::Rectangle<int> area, const juce::Image& column);

// Every pixel of `area` (image pixels) blended once with `colour` (alpha below 255): the
// context's fillRect of that area in the colour.
void blendRectangle(const DevicePixels& pixels, juce::Rectangle<int> area, juce::PixelARGB colour);

// `path` (in the context's coordinates) filled in `colour` (alpha below 255): the context's
// fillPath in a translucent solid colour.
void blendPath(const DevicePixels& pixels, const juce::Path& path, juce::PixelARGB colour);

// `path` filled with a vertical gradient given as its colour per image row: rowColours (1 wide,
// premultiplied ARGB, a row for every image row down to the path's lowest) as the context's
// gradient filler computes them under this mapping. rowBackgrounds holds the opaque colour each
// row showed before (row 0 at image row `top`, down to the clip's bottom); a fully covered pixel
// still showing it becomes that colour blended once, computed per row. The context's fillPath
// with the gradient.
void blendPathOverRows(const DevicePixels& pixels, const juce::Path& path, const juce::Image& rowColours,
                       const juce::Image& rowBackgrounds, int top);

} // namespace ondrel::pixels
