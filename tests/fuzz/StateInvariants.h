#pragma once

#include "PluginProcessor.h"
#include "StateBlob.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

// What must hold after a host hands any blob at all to setStateInformation. Shared by the fuzz
// target and the engine tests, which run it over the seed corpus.
namespace ondrel::fuzz
{
using Values = std::array<float, params::definitions.size()>;

inline std::unique_ptr<OndrelAudioProcessor> makeInstance()
{
    return std::unique_ptr<OndrelAudioProcessor>(dynamic_cast<OndrelAudioProcessor*>(createPluginFilter()));
}

inline Values valuesOf(OndrelAudioProcessor& processor)
{
    Values values {};
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = processor.apvts.getRawParameterValue(params::definitions[i].id)->load();
    return values;
}

inline bool sameBits(const Values& a, const Values& b)
{
    return std::memcmp(a.data(), b.data(), sizeof(float) * a.size()) == 0;
}

inline juce::MemoryBlock saveOf(OndrelAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    return block;
}

// Every raw value finite and within its range; switches exactly 0 or 1.
inline std::string checkValues(OndrelAudioProcessor& processor)
{
    const auto values = valuesOf(processor);
    for (std::size_t i = 0; i < values.size(); ++i)
    {
        const auto& definition = params::definitions[i];
        const float v = values[i];
        if (! std::isfinite(v) || v < definition.start || v > definition.end)
            return std::string(definition.id) + " is " + std::to_string(v) + ", outside its range";
        if (definition.kind == params::Kind::toggle && v != 0.0f && v != 1.0f)
            return std::string(definition.id) + " is " + std::to_string(v) + ", neither off nor on";
    }
    return {};
}

// Magic number, length field = size - 9, a single-line text without zero bytes, a final zero byte.
inline std::string checkLayout(const juce::MemoryBlock& blob)
{
    const auto* bytes = static_cast<const unsigned char*>(blob.getData());
    const auto size = blob.getSize();
    if (size < 10)
        return "saved blob too short";
    if (bytes[0] != 0x56 || bytes[1] != 0x43 || bytes[2] != 0x32 || bytes[3] != 0x21)
        return "saved blob has a wrong magic number";
    const auto length = static_cast<std::uint32_t>(bytes[4]) | (static_cast<std::uint32_t>(bytes[5]) << 8)
                        | (static_cast<std::uint32_t>(bytes[6]) << 16) | (static_cast<std::uint32_t>(bytes[7]) << 24);
    if (length != size - 9)
        return "saved length field is not size - 9";
    if (bytes[size - 1] != 0)
        return "saved blob does not end with a zero byte";
    for (std::size_t i = 8; i < size - 1; ++i)
        if (bytes[i] == 0 || bytes[i] == '\n' || bytes[i] == '\r')
            return "saved text holds a zero byte or a line break";
    return {};
}

// Loads the blob into a fresh instance and into one whose values all differ from the defaults, and
// checks: the values stay finite and in range; a blob that is refused changes nothing; the blob
// saved afterwards has the documented layout, is accepted again, gives a fresh instance exactly the
// same values and saves to the same bytes; loading the same blob twice changes nothing the second
// time. Returns a description of the first broken rule, or an empty string.
inline std::string checkLoad(const void* data, int sizeInBytes)
{
    for (const bool moved : { false, true })
    {
        const std::string where = moved ? " (instance with changed values)" : " (fresh instance)";
        auto a = makeInstance();

        if (moved)
            for (const auto& definition : params::definitions)
            {
                auto* parameter = a->apvts.getParameter(definition.id);
                parameter->setValueNotifyingHost(parameter->getDefaultValue() < 0.5f ? 0.75f : 0.125f);
            }

        const auto valuesBefore = valuesOf(*a);
        const auto savedBefore = saveOf(*a);

        auto probe = state::readTree(data, sizeInBytes);
        const bool accepted = probe.isValid() && state::prepareForLoad(probe, a->apvts);

        a->setStateInformation(data, sizeInBytes);

        if (auto problem = checkValues(*a); ! problem.empty())
            return problem + where;

        if (! accepted && (! sameBits(valuesOf(*a), valuesBefore) || saveOf(*a) != savedBefore))
            return "a refused blob changed the state" + where;

        const auto saved = saveOf(*a);
        if (auto problem = checkLayout(saved); ! problem.empty())
            return problem + where;
        if (! state::readTree(saved.getData(), static_cast<int>(saved.getSize())).isValid())
            return "the saved blob is refused" + where;

        auto b = makeInstance();
        b->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
        if (! sameBits(valuesOf(*b), valuesOf(*a)))
            return "a fresh instance loading the saved blob has other values" + where;
        if (saveOf(*b) != saved)
            return "save, load and save again gives other bytes" + where;

        const auto valuesAfterFirstLoad = valuesOf(*a);
        a->setStateInformation(data, sizeInBytes);
        if (! sameBits(valuesOf(*a), valuesAfterFirstLoad) || saveOf(*a) != saved)
            return "loading the same blob twice changed the state the second time" + where;
    }

    return {};
}

// A fuzz input is a blob when it starts with the magic number. Anything else is taken as the XML
// text of a blob and given a correct header and final zero byte, so that mutations of the text
// reach the parser instead of failing the header check.
inline std::string checkInput(const std::uint8_t* data, std::size_t size)
{
    if (size >= 4 && data[0] == 0x56 && data[1] == 0x43 && data[2] == 0x32 && data[3] == 0x21)
        return checkLoad(data, static_cast<int>(size));

    std::vector<std::uint8_t> blob { 0x56, 0x43, 0x32, 0x21 };
    for (int shift = 0; shift < 32; shift += 8)
        blob.push_back(static_cast<std::uint8_t>(size >> shift));
    blob.insert(blob.end(), data, data + size);
    blob.push_back(0);
    return checkLoad(blob.data(), static_cast<int>(blob.size()));
}
} // namespace ondrel::fuzz
