#pragma once

#include "Options.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <string>

namespace ondrel::snapshot
{
// The built-in test signal: drum-like bursts on a low tone with a brighter partial, peaking
// near +3 dBFS every half second and swelling slowly, so the meter shows both the linear part
// and the bend of the curve. Deterministic; `startSample` continues the signal across blocks.
void fillTestSignal(juce::AudioBuffer<float>& block, juce::int64 startSample, double sampleRate);

struct Outcome
{
    bool ok = false;
    std::string message; // what was written and with which settings, or what went wrong
};

// Makes a processor as a host does, applies the settings, opens the window, plays the test
// signal through the processor in real time while the window's meter and plot run, and writes
// the window with all its parts to the PNG. Needs the framework's GUI to be initialised.
Outcome takeSnapshot(const Options& options);
} // namespace ondrel::snapshot
