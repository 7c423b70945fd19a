#include "TestProcessor.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

using namespace ondrel::test;
namespace params = ondrel::params;

TEST(Parameters, HostOrderNamesAndNoUnits)
{
    auto processor = makeProcessor();
    const auto& list = processor->getParameters();
    ASSERT_EQ(list.size(), 8);

    // Both arrays are in host index order, so moving a parameter fails here even if its ID and
    // name stay the same. ID and name are separate: "size" is shown as "Soft" and "crop" as
    // "Hard".
    const char* ids[] = { "gain", "shape", "size", "crop", "gain_compensation", "trim", "digital_clip", "out" };
    const char* names[] = { "Gain", "Shape", "Soft", "Hard", "Gain Compensation", "Trim", "Zero Guard", "Out" };
    for (int i = 0; i < 8; ++i)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*>(list[i]);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getParameterID(), ids[i]) << i;
        EXPECT_EQ(p->getName(100), names[i]) << i;
        EXPECT_EQ(p->getParameterIndex(), i);
        EXPECT_TRUE(p->getLabel().isEmpty()) << ids[i];
        EXPECT_TRUE(p->isAutomatable());
        EXPECT_FALSE(p->isMetaParameter());
        EXPECT_EQ(p->getVersionHint(), 1);
    }
    // The two switches sit among the continuous parameters.
    EXPECT_NE(dynamic_cast<juce::AudioParameterBool*>(list[4]), nullptr);
    EXPECT_NE(dynamic_cast<juce::AudioParameterBool*>(list[6]), nullptr);
    for (int i : { 0, 1, 2, 3, 5, 7 })
        EXPECT_NE(dynamic_cast<juce::AudioParameterFloat*>(list[i]), nullptr) << i;
}

TEST(Parameters, RangesDefaultsAndMidpoint)
{
    struct Case
    {
        const char* id;
        // atHalf is the value at normalised 0.5. With a linear range it is the middle, so size
        // over 0..12 gives 6 and trim over -3..0 gives -1.5.
        float start, end, defaultValue, atHalf;
    };
    const Case cases[] = {
        { "gain", -24.0f, 24.0f, 0.0f, 0.0f },  { "shape", -1.0f, 1.0f, 0.0f, 0.0f },
        { "size", 0.0f, 12.0f, 3.34f, 6.0f },   { "crop", 0.0f, 100.0f, 10.0f, 50.0f },
        { "trim", -3.0f, 0.0f, 0.0f, -1.5f },   { "out", -6.0f, 0.0f, 0.0f, -3.0f },
    };

    auto processor = makeProcessor();
    for (const auto& c : cases)
    {
        auto* p = dynamic_cast<juce::AudioParameterFloat*>(&parameter(*processor, c.id));
        ASSERT_NE(p, nullptr) << c.id;
        const auto& range = p->getNormalisableRange();
        EXPECT_EQ(range.start, c.start) << c.id;
        EXPECT_EQ(range.end, c.end) << c.id;
        // An interval of 0 means no snapping and a skew of 1 means a straight line; together they
        // make the atHalf column valid.
        EXPECT_EQ(range.interval, 0.0f) << c.id;
        EXPECT_EQ(range.skew, 1.0f) << c.id;
        EXPECT_FALSE(range.symmetricSkew) << c.id;
        // The store keeps the normalised value, so a default comes back within a rounding step.
        EXPECT_FLOAT_EQ(raw(*processor, c.id), c.defaultValue) << c.id;
        // AudioParameterFloat overrides getDefaultValue privately, so the call goes through the
        // base class, where it is public.
        EXPECT_FLOAT_EQ(p->convertFrom0to1(static_cast<juce::AudioProcessorParameter*>(p)->getDefaultValue()), c.defaultValue) << c.id;
        EXPECT_FLOAT_EQ(p->convertFrom0to1(0.5f), c.atHalf) << c.id;
    }
    EXPECT_EQ(raw(*processor, "gain_compensation"), 0.0f);
    EXPECT_EQ(raw(*processor, "digital_clip"), 1.0f);
}

TEST(Parameters, ValueTexts)
{
    struct Case
    {
        const char* id;
        float value;
        const char* text;
    };
    // crop is shown as a whole number with halves going up, so 99.5 reads "100", 0.5 reads "1" and
    // 0.49 reads "0". The others keep one decimal, so 3.34 reads "3.3".
    const Case cases[] = {
        { "gain", 0.0f, "0.0" },   { "gain", -24.0f, "-24.0" }, { "size", 3.34f, "3.3" }, { "size", 12.0f, "12.0" },
        { "crop", 10.0f, "10" },   { "crop", 99.5f, "100" },    { "crop", 0.5f, "1" },    { "crop", 0.49f, "0" },
        { "trim", -1.3f, "-1.3" }, { "out", -6.0f, "-6.0" },   { "shape", -0.7f, "-0.7" },
    };

    auto processor = makeProcessor();
    for (const auto& c : cases)
    {
        auto& p = parameter(*processor, c.id);
        // The value goes to 0..1 and back before it is formatted, as it would from a host. The
        // length of 0 must not shorten the text: "-24.0" comes back whole.
        EXPECT_EQ(p.getText(p.convertTo0to1(c.value), 0), c.text) << c.id << " " << c.value;
    }

    // A fresh instance, as a host lists it.
    const char* fresh[][2] = { { "gain", "0.0" }, { "shape", "0.0" }, { "size", "3.3" },
                               { "crop", "10" },  { "trim", "0.0" },  { "out", "0.0" } };
    for (const auto& f : fresh)
        EXPECT_EQ(parameter(*processor, f[0]).getCurrentValueAsText(), f[1]) << f[0];

    // The switches keep the framework's texts.
    EXPECT_EQ(parameter(*processor, "gain_compensation").getCurrentValueAsText(), "Off");
    EXPECT_EQ(parameter(*processor, "digital_clip").getCurrentValueAsText(), "On");
}

TEST(Parameters, TypedValuesUseTheDefaultParser)
{
    auto processor = makeProcessor();
    auto& gain = parameter(*processor, "gain");
    EXPECT_FLOAT_EQ(gain.convertFrom0to1(gain.getValueForText("6.5")), 6.5f);
    // A typed number beyond the range lands on its end: 100 becomes 24.
    EXPECT_FLOAT_EQ(gain.convertFrom0to1(gain.getValueForText("100")), 24.0f);
}

TEST(Parameters, DefinitionTableMatchesTheStore)
{
    auto processor = makeProcessor();
    for (const auto& definition : params::definitions)
    {
        // Compares addresses, so find has to return the table's own entry and not a copy.
        EXPECT_EQ(params::find(definition.id), &definition);
        EXPECT_FLOAT_EQ(raw(*processor, definition.id), definition.defaultValue) << definition.id;
    }
    EXPECT_EQ(params::find("nonexistent"), nullptr);
}

// A host may send anything as a normalised value. One that is not a number leaves a continuous
// parameter at the default a fresh instance holds (the framework alone would store NaN); values
// beyond 0..1, infinite ones included, go to the ends. Both ways in: the call with notification
// and the bare setValue plus listeners the format wrappers use. (A switch keeps what the
// framework makes of NaN; the audio path counts it as the switch's default.)
TEST(Parameters, ValuesThatAreNotNumbersFromTheHostGiveTheDefault)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    // Never written to, so it serves as the reference for exact comparison: its defaults carry the
    // same rounding as those of the processor under test.
    const auto fresh = makeProcessor();
    for (const bool bare : { false, true })
        for (const auto& definition : params::definitions)
        {
            SCOPED_TRACE(std::string(definition.id) + (bare ? ", bare setValue" : ", with notification"));
            auto processor = makeProcessor();
            auto& p = parameter(*processor, definition.id);
            const auto send = [&](float normalised) {
                if (bare)
                {
                    // setValue alone does not tell listeners, and the store updates its plain
                    // value as a listener, hence the explicit message. In the NaN case that
                    // message carries the NaN itself, and the stored value must still be the
                    // default.
                    static_cast<juce::AudioProcessorParameter&>(p).setValue(normalised);
                    p.sendValueChangedMessageToListeners(normalised);
                }
                else
                {
                    p.setValueNotifyingHost(normalised);
                }
            };

            if (definition.kind != params::Kind::toggle)
            {
                // Moves the parameter off its default first. Otherwise a NaN that was merely
                // ignored would pass too: gain would stay at 12 instead of returning to 0.
                send(0.75f);
                send(nan);
                EXPECT_EQ(raw(*processor, definition.id), raw(*fresh, definition.id));
                EXPECT_EQ(p.getValue(), fresh->apvts.getParameter(definition.id)->getValue());
            }

            send(inf);
            EXPECT_EQ(raw(*processor, definition.id), definition.end);
            // Sent between the two values that go to the upper end, so that 7.0 has to move the
            // parameter and cannot pass on what the earlier infinity left behind.
            send(-inf);
            EXPECT_EQ(raw(*processor, definition.id), definition.start);
            send(7.0f);
            EXPECT_EQ(raw(*processor, definition.id), definition.end);
        }
}

// The one rule for a number given for a parameter from outside, as a table: NaN is the value a
// fresh instance holds, anything else is clamped to the range, an end given as the table has it
// (so -0 at an end of 0 is +0), a double beyond the float range like any other number.
TEST(Parameters, LegalValueIsTheFreshValueForNaNAndTheRangeOtherwise)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    const auto fresh = makeProcessor();
    const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
    for (const auto& definition : params::definitions)
    {
        SCOPED_TRACE(definition.id);
        const float start = definition.start, end = definition.end, middle = 0.25f * start + 0.75f * end;
        EXPECT_EQ(params::indexOf(definition.id), static_cast<std::size_t>(&definition - params::definitions.data()));
        EXPECT_EQ(bits(params::heldDefault(definition)), bits(raw(*fresh, definition.id)));
        const std::pair<double, float> cases[] = {
            { nan, raw(*fresh, definition.id) },
            { inf, end },
            { -inf, start },
            { 1e300, end },
            { -1e300, start },
            { static_cast<double>(end) + 1.0, end },
            { static_cast<double>(start) - 1.0, start },
            { -0.0, start == 0.0f ? 0.0f : (end == 0.0f ? 0.0f : -0.0f) },
            { static_cast<double>(middle), middle },
            { static_cast<double>(start), start },
            { static_cast<double>(end), end },
        };
        for (const auto& [given, expected] : cases)
            EXPECT_EQ(bits(params::legalValue(definition, given)), bits(expected)) << given;
    }
    EXPECT_EQ(params::indexOf("nonexistent"), params::definitions.size());
}
