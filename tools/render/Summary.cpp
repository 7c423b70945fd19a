#include "Summary.h"

#include "Meters.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdio>

namespace ondrel::render
{
namespace
{
std::string decibels(double magnitude, const char* unit)
{
    const auto db = toDecibels(magnitude);
    if (std::isinf(db))
        return std::string("-inf ") + unit;
    char text[64];
    std::snprintf(text, sizeof text, "%+.2f %s", db, unit);
    return text;
}

juce::var decibelsOrNull(double magnitude)
{
    const auto db = toDecibels(magnitude);
    return std::isinf(db) ? juce::var() : juce::var(db);
}

std::string line(const char* label, const std::string& value)
{
    char text[64];
    std::snprintf(text, sizeof text, "  %-14s", label);
    return text + value + "\n";
}
} // namespace

double Summary::speed() const noexcept
{
    const double audioSeconds = sampleRate > 0.0 ? static_cast<double>(length) / sampleRate : 0.0;
    return seconds > 0.0 ? audioSeconds / seconds : 0.0;
}

std::string formatText(const Summary& s)
{
    char text[256];
    std::string out;
    out += line(s.dry.empty() ? "input" : "dry (input)", s.dry.empty() ? s.input : s.dry);
    out += line("output", s.output);

    std::snprintf(text, sizeof text, "%s, %.0f Hz, %s", s.inputFormat.c_str(), s.sampleRate,
                  s.numChannels == 1 ? "mono" : "stereo");
    out += line("format in", text);
    out += line("format out", s.bits == 32 ? std::string("WAV, 32-bit float")
                                           : "WAV, " + std::to_string(s.bits) + "-bit, TPDF dither");

    std::snprintf(text, sizeof text, "%.3f s (%lld samples)", static_cast<double>(s.length) / s.sampleRate,
                  static_cast<long long>(s.length));
    out += line("length", text);
    out += line("latency", s.latencyCompensated ? std::to_string(s.latency) + " samples, compensated"
                                                : std::to_string(s.latency) + " samples, not compensated");

    out += line("input peak", decibels(s.inputPeak, "dBFS"));
    out += line("output peak", decibels(s.outputPeak, "dBFS"));
    out += line("true peak", decibels(s.outputTruePeak, "dBTP") + " (4x oversampled)");
    out += line("over -0.1 dB", std::to_string(s.samplesOver) + " samples");
    if (s.bits != 32)
        out += line("clipped", std::to_string(s.clippedInConversion) + " samples in conversion to "
                                   + std::to_string(s.bits) + " bits");

    std::snprintf(text, sizeof text, "%.1fx real time (%.3f s)", s.speed(), s.seconds);
    out += line("speed", text);
    return out;
}

std::string formatJson(const Summary& s)
{
    auto* object = new juce::DynamicObject();
    juce::var root(object);
    object->setProperty("input", juce::String(s.input));
    object->setProperty("output", juce::String(s.output));
    if (! s.dry.empty())
        object->setProperty("dry", juce::String(s.dry));
    object->setProperty("input_format", juce::String(s.inputFormat));
    object->setProperty("sample_rate", s.sampleRate);
    object->setProperty("channels", s.numChannels);
    object->setProperty("length_samples", static_cast<juce::int64>(s.length));
    object->setProperty("length_seconds", static_cast<double>(s.length) / s.sampleRate);
    object->setProperty("bits", s.bits);
    object->setProperty("float", s.bits == 32);
    object->setProperty("block_size", s.blockSize);
    object->setProperty("latency_samples", s.latency);
    object->setProperty("latency_compensated", s.latencyCompensated);
    object->setProperty("input_peak", s.inputPeak);
    object->setProperty("input_peak_dbfs", decibelsOrNull(s.inputPeak));
    object->setProperty("output_peak", s.outputPeak);
    object->setProperty("output_peak_dbfs", decibelsOrNull(s.outputPeak));
    object->setProperty("output_true_peak", s.outputTruePeak);
    object->setProperty("output_true_peak_dbtp", decibelsOrNull(s.outputTruePeak));
    object->setProperty("output_samples_over", static_cast<juce::int64>(s.samplesOver));
    object->setProperty("over_threshold_dbfs", -0.1);
    object->setProperty("clipped_in_conversion", static_cast<juce::int64>(s.clippedInConversion));
    object->setProperty("seconds", s.seconds);
    object->setProperty("speed", s.speed());
    return juce::JSON::toString(root, true).toStdString() + "\n";
}
} // namespace ondrel::render
