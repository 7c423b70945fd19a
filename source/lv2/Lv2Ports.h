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

// The longest block prepared, and the one prepared when the host announces no maximum: a host
// may announce any length up to 2^31 - 1, and buffers for that would cost gigabytes. Longer
// blocks are taken in pieces of the prepared length.
inline constexpr int largestPreparedLength = 4096;

// The block length an instance prepares for a host's announced maximum (0 or less: none
// announced): that maximum, at most largestPreparedLength.
inline constexpr int preparedLengthFor(int announcedMaximum) noexcept
{
    return announcedMaximum > 0 && announcedMaximum < largestPreparedLength ? announcedMaximum : largestPreparedLength;
}

// lv2:toggled: a control port's value above 0 is on.
inline constexpr bool toggleIsOn(float portValue) noexcept { return portValue > 0.0f; }

// The most messages and window events the window's idle call dispatches before it hands the
// host's UI thread back, and the most time it spends on them (whichever comes first): painting
// slower than the timers fire would otherwise keep it dispatching for ever.
inline constexpr int idleMessageLimit = 64;
inline constexpr double idleMillisecondsLimit = 20.0;
} // namespace ondrel::lv2
