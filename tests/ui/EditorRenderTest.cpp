// The window drawn into an image: the colours the editor paints itself, at 1x, 1.5x and 2x.

#include "UiTestSupport.h"
#include "../engine/TestProcessor.h"

#include "PluginEditor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace ondrel::test;
using Editor = OndrelAudioProcessorEditor;

namespace
{
::testing::AssertionResult near(juce::Colour actual, juce::Colour expected, int tolerance)
{
    const auto off = [&](juce::uint8 a, juce::uint8 b) { return std::abs(static_cast<int>(a) - static_cast<int>(b)); };
    if (off(actual.getRed(), expected.getRed()) <= tolerance && off(actual.getGreen(), expected.getGreen()) <= tolerance
        && off(actual.getBlue(), expected.getBlue()) <= tolerance
        && off(actual.getAlpha(), expected.getAlpha()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual.toDisplayString(true) << " instead of "
                                         << expected.toDisplayString(true);
}

class EditorRender : public ::testing::TestWithParam<float>
{
protected:
    // The colour at a point given in window coordinates (the middle of the device pixel there).
    juce::Colour at(int x, int y) const
    {
        const float scale = GetParam();
        return image.getPixelAt(static_cast<int>(static_cast<float>(x) * scale + scale / 2.0f),
                                static_cast<int>(static_cast<float>(y) * scale + scale / 2.0f));
    }

    void SetUp() override
    {
        editor = std::make_unique<Editor>(*processor);
        image = editor->createComponentSnapshot(editor->getLocalBounds(), true, GetParam());
    }

    std::unique_ptr<OndrelAudioProcessor> processor = makeProcessor();
    std::unique_ptr<Editor> editor;
    juce::Image image;
};
} // namespace

TEST_P(EditorRender, ImageCoversTheWindowAtTheScale)
{
    EXPECT_EQ(image.getWidth(), juce::roundToInt(900 * GetParam()));
    EXPECT_EQ(image.getHeight(), juce::roundToInt(475 * GetParam()));
}

TEST_P(EditorRender, HeaderBarIsBlackBetweenItsParts)
{
    // Between the logo and Zero Guard, and between the Out field and the product logo.
    for (const auto& p : { juce::Point<int>(140, 2), juce::Point<int>(150, 12), juce::Point<int>(170, 24),
                           juce::Point<int>(790, 12), juce::Point<int>(805, 20) })
        EXPECT_TRUE(near(at(p.x, p.y), juce::Colour(0xff000000), 0)) << p.toString();
}

TEST_P(EditorRender, BodyGradientRunsFromTheHeaderToTheBottom)
{
    // An empty column of the controls panel, next to the divider.
    EXPECT_TRUE(near(at(440, 25), juce::Colour(0xff2d2d4d), 2));
    EXPECT_TRUE(near(at(440, 474), juce::Colour(0xff143c3c), 2));
    const auto middle = juce::Colour(0xff2d2d4d).interpolatedWith(juce::Colour(0xff143c3c), 0.5f);
    EXPECT_TRUE(near(at(440, 250), middle, 2));
}

// At whole-number scales the gradient is drawn as bands of rows; they must give exactly the pixels
// of a plain gradient fill, in the empty columns left of the divider, from the header to the
// bottom. (Elsewhere the context fills the gradient itself.)
namespace
{
class EditorRenderBands : public EditorRender
{
};
} // namespace

TEST_P(EditorRenderBands, BodyGradientEqualsAPlainGradientFill)
{
    const float scale = GetParam();
    Canvas plain(900, 475, juce::Colours::black, scale);
    plain.g.setGradientFill(juce::ColourGradient(juce::Colour(0xff2d2d4d), 0.0f, 25.0f, juce::Colour(0xff143c3c), 0.0f, 475.0f, false));
    plain.g.fillAll();

    int worst = 0;
    for (int y = juce::roundToInt(25 * scale); y < image.getHeight(); ++y)
        for (int x = juce::roundToInt(440 * scale); x < juce::roundToInt(448 * scale); ++x)
        {
            const auto a = image.getPixelAt(x, y), b = plain.image.getPixelAt(x, y);
            worst = std::max({ worst, std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                               std::abs(a.getBlue() - b.getBlue()) });
        }
    EXPECT_EQ(worst, 0);
}

TEST_P(EditorRender, DividerIsFaintWhiteOverTheGradient)
{
    for (const int y : { 25, 100, 250, 400, 474 })
    {
        const auto expected = at(448, y).overlaidWith(juce::Colour(0x0dffffff));
        EXPECT_TRUE(near(at(449, y), expected, 1)) << "y " << y;
        EXPECT_NE(at(449, y), at(448, y)) << "y " << y;
    }
    // The header bar is painted over the top of the divider's column.
    EXPECT_TRUE(near(at(449, 24), juce::Colour(0xff000000), 0));
}

TEST_P(EditorRender, PaintPlacesTheLogosAndTheyShow)
{
    EXPECT_EQ(editor->logoButton.getBounds(), juce::Rectangle<int>(8, 0, 98, 25));
    EXPECT_EQ(editor->productLogoButton.getBounds(), juce::Rectangle<int>(815, 0, 77, 25));

    for (const auto& area : { editor->logoButton.getBounds(), editor->productLogoButton.getBounds() })
    {
        int brightest = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                brightest = std::max(brightest, static_cast<int>(at(x, y).getBrightness() * 255.0f));
        EXPECT_GT(brightest, 200) << area.toString();
    }
}

namespace
{
std::string scaleName(const ::testing::TestParamInfo<float>& scale)
{
    return scale.param == 1.0f ? std::string("x1") : scale.param == 1.5f ? std::string("x1_5") : std::string("x2");
}
} // namespace

INSTANTIATE_TEST_SUITE_P(Scales, EditorRender, ::testing::Values(1.0f, 1.5f, 2.0f), scaleName);
INSTANTIATE_TEST_SUITE_P(WholeScales, EditorRenderBands, ::testing::Values(1.0f, 2.0f), scaleName);
