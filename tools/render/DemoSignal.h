#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace ondrel::render
{
inline constexpr double demoSampleRate = 48000.0;
inline constexpr double demoSeconds = 8.0;

// A built-in stereo test signal that shows what the clipper does: a drum pattern (kick, snare,
// hi-hat) whose transients peak around +5 dBFS over a logarithmic sine sweep from 30 Hz to
// 16 kHz at -4.4 dBFS, above the default curve's knee. It is the same every time.
juce::AudioBuffer<float> makeDemoSignal();
} // namespace ondrel::render
