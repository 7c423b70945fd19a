#pragma once

#include "Options.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <string>

class OndrelAudioProcessor;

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

// Sets a parameter of the processor in its own units (dB, percent, -1..1; switches 0 or 1),
// notifying the host as automation does. `id` must name one of its parameters.
void setParameter(OndrelAudioProcessor& processor, const std::string& id, float value);

// Writes `image` to `file` as PNG through a temporary file beside it, so a failed write leaves
// no partial file. False with `error` saying why when the folder is missing or writing fails.
bool writePng(const juce::Image& image, const juce::File& file, std::string& error);

// Makes a processor as a host does, applies the settings, opens the window, plays the test
// signal through the processor in real time while the window's meter and plot run, and writes
// the window with all its parts to the PNG. Needs the framework's GUI to be initialised.
Outcome takeSnapshot(const Options& options);
} // namespace ondrel::snapshot
