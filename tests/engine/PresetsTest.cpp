/*
 * Pins the factory preset table to literal values, then holds it against a new processor: each
 * entry's size, shape and crop must fit the range of the parameter with that ID, and the first
 * entry must equal the values a new instance starts with. Changing a parameter's default therefore
 * means changing the first preset too.
 */
#include "TestProcessor.h"
#include "presets/Presets.h"

#include <gtest/gtest.h>

using namespace ondrel::test;

TEST(Presets, FactoryTable)
{
    // Stops the test on a wrong count, because the loop below indexes entries 0 to 3.
    ASSERT_EQ(presets.size(), 4u);
    const Preset expected[] = {
        { "Converter 3dB", 3.34f, 0.0f, 10.0f },
        { "Converter 6dB", 6.3f, 0.0f, 4.3f },
        { "Smooth 3dB", 3.0f, -0.4145f, 0.0f },
        { "Smooth 6dB", 6.0f, -0.3339f, 0.0f },
    };
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(presets[i].name, expected[i].name);
        EXPECT_EQ(presets[i].size, expected[i].size);
        EXPECT_EQ(presets[i].shape, expected[i].shape);
        EXPECT_EQ(presets[i].crop, expected[i].crop);
    }
}

TEST(Presets, EveryEntryIsInRangeAndTheFirstIsTheDefaults)
{
    auto processor = makeProcessor();
    for (const auto& preset : presets)
    {
        // Setting a parameter clamps to its range, so an entry outside it could not be recalled as
        // written.
        for (auto [id, value] : { std::pair { "size", preset.size }, { "shape", preset.shape }, { "crop", preset.crop } })
        {
            const auto& range = parameter(*processor, id).getNormalisableRange();
            EXPECT_GE(value, range.start) << preset.name << " " << id;
            EXPECT_LE(value, range.end) << preset.name << " " << id;
        }
    }
    // Within the rounding of the store's normalised values.
    EXPECT_FLOAT_EQ(raw(*processor, "size"), presets[0].size);
    EXPECT_FLOAT_EQ(raw(*processor, "shape"), presets[0].shape);
    EXPECT_FLOAT_EQ(raw(*processor, "crop"), presets[0].crop);
}
