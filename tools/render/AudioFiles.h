#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sf_private_tag;

namespace ondrel::render
{
inline constexpr double lowestSampleRate = 22050.0;
inline constexpr double highestSampleRate = 384000.0;

// The name that means stdin as an input and stdout as an output.
inline constexpr const char* standardStream = "-";

} // namespace ondrel::render
