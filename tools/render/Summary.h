#pragma once

#include "Loudness.h"
#include "Options.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ondrel::render
{
// What a render reports.
struct Summary
{
    std::string input;
    std::string output;
    std::string dry; // the demo's unprocessed file; empty otherwise
    std::string inputFormat; // e.g. "WAV (Microsoft), Signed 24 bit PCM"
    std::string outputFormat; // e.g. "FLAC, 24-bit, TPDF dither"
    bool written = true; // false with -n: output and outputFormat are empty

    std::string stateFile; // --state; empty: none
    std::string preset; // --preset's name; empty: none
    std::vector<ParameterSetting> parameters; // every parameter's value the render used, in host order

    double sampleRate = 0.0;
    int numChannels = 0;
    std::int64_t length = 0; // samples per channel

    int bits = 32;
    int blockSize = 512;
    bool latencyCompensated = true;
    int latency = 0;

    double inputPeak = 0.0;      // linear, 1.0 = full scale, of the finite input samples
    std::int64_t nonfiniteInputSamples = 0; // NaN and infinities in the input (all channels)
    std::int64_t inputSamplesBeyondLimit = 0; // finite, too large for the input stage, read as 0
    double outputPeak = 0.0;     // linear, of the samples written
    bool metered = true; // false with --no-meters: no true peak, no loudness
    double outputTruePeak = 0.0; // linear, 4x oversampled
    std::int64_t samplesOver = 0; // output samples (all channels) above -0.1 dBFS
    std::int64_t clippedInConversion = 0; // integer output only
    LoudnessFigures inputLoudness;
    LoudnessFigures outputLoudness;

    double seconds = 0.0; // wall-clock time of the render
    double audioSeconds() const noexcept;
    // Audio seconds per second of rendering; NaN when the render was too quick to time.
    double speed() const noexcept;
};

// Renders quicker than this are not timed as a multiple of real time: the figure would be noise.
inline constexpr double shortestTimedRender = 0.01;

// Audio seconds per second of rendering; NaN when the render was too quick to time.
double speedOf(double audioSeconds, double seconds) noexcept;

// The summary of one render, one figure a line.
std::string formatText(const Summary& summary);
// The summary of one render of a batch, on one line.
std::string formatLine(const Summary& summary);
// One JSON object (without a newline). Levels are given linear and in dB; a silent level's dB,
// and a figure that does not exist for the file (short-term loudness of a file under 3 s), is
// null. Seconds are rounded to the microsecond, dB to the thousandth, LUFS and LU to the
// hundredth, speed to three significant digits; linear levels and counts are exact.
std::string formatJson(const Summary& summary);

// Every value as --set takes it, space-separated: "gain=4.5dB shape=0 ... digital_clip=on".
std::string settingsText(const std::vector<ParameterSetting>& settings);
// The JSON object of the values: {"gain": 4.5, ..., "digital_clip": true} (4 decimals at most).
std::string settingsJson(const std::vector<ParameterSetting>& settings);

// "-1.23 dBFS", "-inf dBFS".
std::string decibelText(double magnitude, const char* unit);
// "-23.0 LUFS", "-inf LUFS", "n/a"; unit "LU" for a range.
std::string loudnessText(double value, const char* unit);
// "85.3x real time (0.102 s)" or "too quick to time (0.2 ms)".
std::string speedText(const Summary& summary);
} // namespace ondrel::render
