#include "Parameters.h"

#include <cmath>

namespace ondrel::params
{
const Spec* find(juce::StringRef id) noexcept
{
    for (const auto& spec : specs)
        if (id == juce::StringRef(spec.id))
            return &spec;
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

    for (const auto& spec : specs)
    {
        const juce::ParameterID id { spec.id, versionHint };

        if (spec.kind == Kind::toggle)
        {
            layout.add(std::make_unique<juce::AudioParameterBool>(id, spec.name, spec.defaultValue > 0.5f,
                                                                  juce::AudioParameterBoolAttributes()));
            continue;
        }

        auto textFunction = spec.text == TextStyle::wholeNumber ? &wholeNumberText : &oneDecimalText;
        layout.add(std::make_unique<juce::AudioParameterFloat>(
            id, spec.name, juce::NormalisableRange<float>(spec.start, spec.end, 0.0f, 1.0f, false), spec.defaultValue,
            juce::AudioParameterFloatAttributes().withStringFromValueFunction(textFunction)));
    }

    return layout;
}
} // namespace ondrel::params
