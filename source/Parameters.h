#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <string_view>

// The one place where the plug-in's parameters are spelled out: IDs, host names, ranges, defaults
// and value texts. Everything else names a parameter by the ID constants below.
namespace ondrel::params
{
inline constexpr const char* gain = "gain";
inline constexpr const char* shape = "shape";
inline constexpr const char* size = "size";
inline constexpr const char* crop = "crop";
inline constexpr const char* gainCompensation = "gain_compensation";
inline constexpr const char* trim = "trim";
inline constexpr const char* digitalClip = "digital_clip";
inline constexpr const char* out = "out";

// Host order (the index is the host's parameter index).
inline constexpr std::array<const char*, 8> hostOrder { gain, shape, size, crop, gainCompensation, trim, digitalClip, out };

inline constexpr int versionHint = 1;

enum class Kind { continuous, toggle };
enum class TextStyle { oneDecimal, wholeNumber, framework };
// The unit a value is in, for hosts that show one (the LV2 Turtle's units:unit).
enum class Unit { none, decibels, percent };

struct Definition
{
    const char* id;
    const char* name;
    Kind kind;
    float start;
    float end;
    float defaultValue; // real units; switches 0 or 1
    TextStyle text;
    Unit unit = Unit::none;
};

// Table order is host order.
inline constexpr std::array<Definition, 8> definitions { {
    { gain, "Gain", Kind::continuous, -24.0f, 24.0f, 0.0f, TextStyle::oneDecimal, Unit::decibels },
    { shape, "Shape", Kind::continuous, -1.0f, 1.0f, 0.0f, TextStyle::oneDecimal },
    { size, "Soft", Kind::continuous, 0.0f, 12.0f, 3.34f, TextStyle::oneDecimal, Unit::decibels },
    { crop, "Hard", Kind::continuous, 0.0f, 100.0f, 10.0f, TextStyle::wholeNumber, Unit::percent },
    { gainCompensation, "Gain Compensation", Kind::toggle, 0.0f, 1.0f, 0.0f, TextStyle::framework },
    { trim, "Trim", Kind::continuous, -3.0f, 0.0f, 0.0f, TextStyle::oneDecimal, Unit::decibels },
    { digitalClip, "Zero Guard", Kind::toggle, 0.0f, 1.0f, 1.0f, TextStyle::framework },
    { out, "Out", Kind::continuous, -6.0f, 0.0f, 0.0f, TextStyle::oneDecimal, Unit::decibels },
} };

// The definition of the parameter with this ID, or nullptr.
const Definition* find(juce::StringRef id) noexcept;

// The table index (host index) of the parameter with this ID, or definitions.size() if none has
// it; for the ID constants above it can be worked out at compile time.
constexpr std::size_t indexOf(std::string_view id) noexcept
{
    std::size_t index = 0;
    while (index < definitions.size() && id != definitions[index].id)
        ++index;
    return index;
}

// The default as a fresh instance's store holds it: the default after the framework's round
// trip through the normalised value (for "size" the nearest float to 3.34 may move by a unit
// in the last place); a switch's 0 or 1.
float heldDefault(const Definition& definition) noexcept;

// What a number given for a parameter means, wherever it comes from (a host's value, a port, a
// saved state, the raw value the audio thread loads): one that is not a number is the value a
// fresh instance holds (heldDefault); any other, the infinities included, is clamped to
// [start, end] (a value at or beyond an end is that end, as the table has it, so -0 at an end
// of 0 becomes +0). A switch's value so lies in 0..1; which values count as on is the reader's
// rule (isOn below for the parameter's raw value). Taken as a double so that a saved number
// beyond the float range clamps like any other. Inline: the audio thread calls it for every
// parameter of every block.
inline float legalValue(const Definition& definition, double value) noexcept
{
    if (std::isnan(value))
        return heldDefault(definition);
    const auto start = static_cast<double>(definition.start), end = static_cast<double>(definition.end);
    return value <= start ? definition.start : (value >= end ? definition.end : static_cast<float>(value));
}

// A unit's symbol: "dB", "%", or empty for none.
const char* unitSymbol(Unit unit) noexcept;
// A unit as it follows a number in the window's value texts: " dB" (spaced), "%" (attached),
// or empty for none.
const char* unitSuffix(Unit unit) noexcept;

// Value texts: the framework's maximum length argument is ignored.
// One decimal: fixed point, exactly one digit after the point, minus sign when negative ("-24.0").
juce::String oneDecimalText(float value, int maximumLength);
// Whole number: rounded to the nearest integer, halves away from zero ("100" for 99.5).
juce::String wholeNumberText(float value, int maximumLength);

// A switch's raw value counts as on above one half.
inline bool isOn(float rawValue) noexcept { return rawValue > 0.5f; }

// The value range of a continuous parameter: linear from start to end, values snapped to what
// legalValue makes of them. The range refers to the definition, which must be one of
// `definitions`.
juce::NormalisableRange<float> rangeOf(const Definition& definition);

// The eight parameters in host order.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
} // namespace ondrel::params
