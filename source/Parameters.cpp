#include "Parameters.h"

#include <cmath>

namespace ondrel::params
{
const Definition* find(juce::StringRef id) noexcept
{
    for (const auto& definition : definitions)
        if (id == juce::StringRef(definition.id))
            return &definition;
    return nullptr;
}

const char* unitSymbol(Unit unit) noexcept
{
    switch (unit)
    {
        case Unit::decibels: return "dB";
        case Unit::percent: return "%";
        case Unit::none: break;
    }
    return "";
}

const char* unitSuffix(Unit unit) noexcept { return unit == Unit::decibels ? " dB" : unitSymbol(unit); }

juce::String oneDecimalText(float value, int)
{
    return juce::String(static_cast<double>(value), 1, false);
}

juce::String wholeNumberText(float value, int)
{
    // std::lround rounds halves away from zero.
    return juce::String(static_cast<juce::int64>(std::lround(static_cast<double>(value))));
}

float heldDefault(const Definition& definition) noexcept
{
    if (definition.kind == Kind::toggle)
        return definition.defaultValue;
    const juce::NormalisableRange<float> plain(definition.start, definition.end);
    return plain.convertFrom0to1(plain.convertTo0to1(definition.defaultValue));
}

juce::NormalisableRange<float> rangeOf(const Definition& definition)
{
    // Linear, continuous. The framework's own snapping for such a range is a clamp to the ends
    // and would keep a value that is not a number: a host that sends one would leave the
    // parameter at NaN, and a knob attached to it would then post itself updates without end
    // on the message thread. legalValue clamps the same way and makes NaN the fresh value.
    return { definition.start, definition.end, nullptr, nullptr,
             [&definition](float, float, float v) { return legalValue(definition, v); } };
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& definition : definitions)
    {
        const juce::ParameterID id { definition.id, versionHint };

        if (definition.kind == Kind::toggle)
        {
            layout.add(std::make_unique<juce::AudioParameterBool>(id, definition.name, definition.defaultValue > 0.5f,
                                                                  juce::AudioParameterBoolAttributes()));
            continue;
        }

        auto textFunction = definition.text == TextStyle::wholeNumber ? &wholeNumberText : &oneDecimalText;
        layout.add(std::make_unique<juce::AudioParameterFloat>(id, definition.name, rangeOf(definition), definition.defaultValue,
                                                               juce::AudioParameterFloatAttributes().withStringFromValueFunction(textFunction)));
    }

    return layout;
}
} // namespace ondrel::params
