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

juce::String oneDecimalText(float value, int)
{
    return juce::String(static_cast<double>(value), 1, false);
}

juce::String wholeNumberText(float value, int)
{
    // std::lround rounds halves away from zero.
    return juce::String(static_cast<juce::int64>(std::lround(static_cast<double>(value))));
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
        layout.add(std::make_unique<juce::AudioParameterFloat>(
            id, definition.name, juce::NormalisableRange<float>(definition.start, definition.end, 0.0f, 1.0f, false), definition.defaultValue,
            juce::AudioParameterFloatAttributes().withStringFromValueFunction(textFunction)));
    }

    return layout;
}
} // namespace ondrel::params
