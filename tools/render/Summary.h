#pragma once

#include <cstdint>
#include <string>

namespace ondrel::render
{
// What a render reports on stdout.
struct Summary
{
    std::string input;
    std::string output;
    std::string dry; // the demo's unprocessed file; empty otherwise
    std::string inputFormat; // e.g. "WAV file, 24-bit"

    double sampleRate = 0.0;
    int numChannels = 0;
    std::int64_t length = 0; // samples per channel

    int bits = 32;
    int blockSize = 512;
    bool latencyCompensated = true;
    int latency = 0;

    double inputPeak = 0.0;      // linear, 1.0 = full scale
    double outputPeak = 0.0;     // linear, of the samples written
    double outputTruePeak = 0.0; // linear, 4x oversampled
    std::int64_t samplesOver = 0; // output samples (all channels) above -0.1 dBFS
    std::int64_t clippedInConversion = 0; // integer output only

    double seconds = 0.0; // wall-clock time of the render
    double speed() const noexcept; // audio seconds per second of rendering
};

std::string formatText(const Summary& summary);
// One JSON object on one line. Levels are given linear and in dB; a silent level's dB is null.
std::string formatJson(const Summary& summary);
} // namespace ondrel::render
