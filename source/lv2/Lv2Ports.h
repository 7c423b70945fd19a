#pragma once

#include "Parameters.h"

#include <cstdint>

// What the bundle's two plug-ins (stereo and mono) and their shared window agree on: the URIs
// and the port indices. The Turtle is written from the same constants (Lv2TurtleMain.cpp).
//
// Ports, the same numbers in both plug-ins so that one window serves both:
//   0 .. 7   the eight parameters in the parameter table's order, real units
//   8        lv2:enabled (1 processes, 0 is the latency-keeping bypass)
//   9        the latency report (output)
//   10 ..    audio inputs, then audio outputs (left, right; or the one centre channel)
namespace ondrel::lv2
{
inline constexpr const char* stereoUri = ONDREL_LV2_URI;
inline constexpr const char* monoUri = ONDREL_LV2_URI "-mono";
inline constexpr const char* uiUri = ONDREL_LV2_URI "#ui";

inline constexpr std::uint32_t parameterPorts = static_cast<std::uint32_t>(params::definitions.size());
inline constexpr std::uint32_t enabledPort = parameterPorts;
inline constexpr std::uint32_t latencyPort = parameterPorts + 1;
inline constexpr std::uint32_t firstAudioPort = parameterPorts + 2;

inline constexpr std::uint32_t audioInputPort(std::uint32_t channel) noexcept { return firstAudioPort + channel; }
inline constexpr std::uint32_t audioOutputPort(std::uint32_t channels, std::uint32_t channel) noexcept
{
    return firstAudioPort + channels + channel;
}
inline constexpr std::uint32_t portCount(std::uint32_t channels) noexcept { return firstAudioPort + 2 * channels; }

// The block length prepared when the host announces no maximum; longer blocks are taken in
// pieces of this length.
inline constexpr int fallbackBlockLength = 4096;
} // namespace ondrel::lv2
