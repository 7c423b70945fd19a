/*
 * Checks the embedded SVG logos by rendering them. One table row per logo gives its data, slot
 * size and whether mint is expected; the loop parses the data, draws it on a transparent Canvas of
 * that size and sorts the opaque pixels by exact colour.
 */
#include "UiTestSupport.h"

#include <OndrelBinaryData.h>

#include <gtest/gtest.h>

using namespace ondrel::test;

// The header logos parse, have the sizes the header bar leaves for them, and are drawn in white
// (and mint) on a transparent ground.
TEST(Resources, LogosAreWhiteAndMintArtworkOfTheirSlotSize)
{
    struct Case
    {
        const char* name;
        const char* data;
        int size;
        int width, height;
        bool mint;
    };
    const Case cases[] = {
        { "logo", OndrelBinaryData::logo_svg, OndrelBinaryData::logo_svgSize, 98, 25, false },
        { "product logo", OndrelBinaryData::product_logo_svg, OndrelBinaryData::product_logo_svgSize, 77, 25, true },
    };
    const juce::Colour mint(0xff87ffd1);

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto drawable = juce::Drawable::createFromImageData(c.data, static_cast<size_t>(c.size));
        ASSERT_NE(drawable, nullptr);
        EXPECT_TRUE(juce::Rectangle<float>(0.0f, 0.0f, static_cast<float>(c.width), static_cast<float>(c.height))
                        .contains(drawable->getDrawableBounds()));

        Canvas canvas(c.width, c.height, juce::Colours::transparentBlack);
        drawable->draw(canvas.g, 1.0f);
        int white = 0, green = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
            {
                const auto colour = canvas.image.getPixelAt(x, y);
                // Antialiased edges blend with the transparent ground and come out partly
                // transparent, so just the fully opaque pixels are held to the two exact colours.
                if (colour.getAlpha() < 255)
                    continue;
                if (colour == juce::Colours::white)
                    ++white;
                else if (colour == mint)
                    ++green;
                else
                    ADD_FAILURE() << "colour " << colour.toString() << " at " << x << ", " << y;
            }
        EXPECT_GT(white, 100);
        // Tests both ways: the product logo must have more than 20 mint pixels, the other logo no
        // more than 20.
        EXPECT_EQ(green > 20, c.mint);
        // A transparent corner shows that the artwork brings no background rectangle.
        EXPECT_EQ(alphaAt(canvas.image, 0, 0), 0);
    }
}
