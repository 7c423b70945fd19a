/*
 * Turns the figures of one render into a report of several lines (formatText), a single line
 * (formatLine) or JSON (formatJson). All three only read the Summary, and the two text forms share
 * helpers, so levels, loudness and speed look alike in both. A figure that could not be had
 * travels as NaN and silence as minus infinity; the text shows these as words or "-inf", the JSON
 * as null. Figures that depend on the meters are given as values only when `metered` is set.
 */
#include "Summary.h"

#include "Json.h"
#include "Meters.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace ondrel::render
{
namespace
{
std::string line(const char* label, const std::string& value)
{
    char text[64];
    // Two spaces and a label padded to 14 columns make the values line up. The value is joined on
    // outside the fixed buffer, so a long path is not cut.
    std::snprintf(text, sizeof text, "  %-14s", label);
    return text + value + "\n";
}

double decibelFigure(double magnitude)
{
    return roundTo(toDecibels(magnitude), 3); // -inf (null) for silence
}

double significant(double value, int digits)
{
    // The logarithm of 0 is minus infinity, which cannot be converted to int. NaN and infinities
    // pass through unchanged, so that they still come out as null.
    if (! std::isfinite(value) || value == 0.0)
        return value;
    // The power of ten of the first digit sets the decimals to keep. For 3 digits, 123.456 has
    // magnitude 2 and keeps 3 - 1 - 2 = 0 decimals, giving 123; 0.01234 has magnitude -2 and keeps
    // 4, giving 0.0123.
    const auto magnitude = static_cast<int>(std::floor(std::log10(std::abs(value))));
    return roundTo(value, digits - 1 - magnitude);
}

// Loudness figures, or nulls when they were not measured.
void addLoudness(JsonObject& json, const char* prefix, const LoudnessFigures& figures, bool measured)
{
    const std::string p = prefix;
    // NaN takes the place of an unmeasured figure instead of the key being left out, so the JSON
    // has the same loudness keys with and without meters.
    const auto figure = [&](double value) { return measured ? roundTo(value, 2) : std::numeric_limits<double>::quiet_NaN(); };
    json.add(p + "_integrated_lufs", figure(figures.integrated));
    json.add(p + "_loudness_range_lu", figure(figures.range));
    json.add(p + "_short_term_max_lufs", figure(figures.shortTermMax));
}

// A parameter's value as --set takes it: "gain=4.5dB", "digital_clip=on".
std::string settingText(const ParameterSetting& setting)
{
    const auto& definition = *setting.definition;
    // A toggle is stored as a number like the other settings, so it needs its own branch to be
    // written as a word.
    if (definition.kind == params::Kind::toggle)
        return std::string(definition.id) + (params::isOn(setting.value) ? "=on" : "=off");
    return std::string(definition.id) + "=" + formatValue(static_cast<double>(setting.value)) + params::unitSymbol(definition.unit);
}

constexpr const char* notMeasured = "not measured (--no-meters)";
} // namespace

std::string settingsText(const std::vector<ParameterSetting>& settings)
{
    std::string text;
    for (const auto& setting : settings)
    {
        // Each setting adds at least its "=", so the text is empty only before the first one, and
        // no space leads or trails.
        if (! text.empty())
            text += ' ';
        text += settingText(setting);
    }
    return text;
}

std::string settingsJson(const std::vector<ParameterSetting>& settings)
{
    JsonObject json;
    for (const auto& setting : settings)
    {
        // Toggles become true or false. Other values are bare numbers, without the unit that
        // settingsText adds, rounded to 4 decimals.
        if (setting.definition->kind == params::Kind::toggle)
            json.add(setting.definition->id, params::isOn(setting.value));
        else
            json.add(setting.definition->id, roundTo(static_cast<double>(setting.value), 4));
    }
    return json.text();
}

namespace
{
} // namespace

double Summary::audioSeconds() const noexcept
{
    // 96000 samples at 48000 Hz are 2 s. A rate of 0, as in a Summary not filled in, gives 0
    // instead of a division by zero.
    return sampleRate > 0.0 ? static_cast<double>(length) / sampleRate : 0.0;
}

double speedOf(double audioSeconds, double seconds) noexcept
{
    // A render too short to time gives NaN, which speedText turns into words and formatJson into
    // null. Written with >= so that a NaN time also ends up there.
    return seconds >= shortestTimedRender ? audioSeconds / seconds : std::numeric_limits<double>::quiet_NaN();
}

double Summary::speed() const noexcept
{
    return speedOf(audioSeconds(), seconds);
}

std::string decibelText(double magnitude, const char* unit)
{
    const auto db = toDecibels(magnitude);
    if (std::isinf(db))
        return std::string("-inf ") + unit;
    char text[64];
    // The sign is printed for positive values too, so a peak over full scale, "+0.30 dBFS", stands
    // out from "-0.30 dBFS".
    std::snprintf(text, sizeof text, "%+.2f %s", db, unit);
    return text;
}

std::string loudnessText(double value, const char* unit)
{
    // No figure at all is kept apart from silence, which is "-inf" below.
    if (std::isnan(value))
        return "n/a";
    if (std::isinf(value))
        return std::string("-inf ") + unit;
    char text[64];
    std::snprintf(text, sizeof text, "%.1f %s", value, unit);
    return text;
}

std::string speedText(const Summary& s)
{
    char text[96];
    // 60 s of audio in 0.5 s reads "120.0x real time (0.500 s)", and 8 s in 4 s reads "2.00x";
    // below 10 the second decimal still tells something.
    if (std::isnan(s.speed()))
        std::snprintf(text, sizeof text, "too quick to time (%.1f ms)", s.seconds * 1000.0);
    else
        std::snprintf(text, sizeof text, "%.*fx real time (%.3f s)", s.speed() < 10.0 ? 2 : 1, s.speed(), s.seconds);
    return text;
}

std::string formatText(const Summary& s)
{
    char text[256];
    std::string out;
    // When a dry file is named, it takes the input's row and s.input is not shown in this report;
    // formatJson gives both.
    out += line(s.dry.empty() ? "input" : "dry (input)", s.dry.empty() ? s.input : s.dry);
    out += line("output", s.written ? s.output : std::string("none (-n: measured only)"));

    // snprintf cuts a format name too long for the buffer and still ends the text with a zero. One
    // channel is mono and any other count reads as stereo.
    std::snprintf(text, sizeof text, "%s, %.0f Hz, %s", s.inputFormat.c_str(), s.sampleRate,
                  s.numChannels == 1 ? "mono" : "stereo");
    out += line("format in", text);
    if (s.written)
        out += line("format out", s.outputFormat);
    if (! s.stateFile.empty())
        out += line("state", s.stateFile);
    if (! s.preset.empty())
        out += line("preset", s.preset);
    out += line("parameters", settingsText(s.parameters));

    // The cast makes the argument match %lld whatever integer type the length has on a platform.
    std::snprintf(text, sizeof text, "%.3f s (%lld samples)", s.audioSeconds(), static_cast<long long>(s.length));
    out += line("length", text);
    out += line("latency", s.latencyCompensated ? std::to_string(s.latency) + " samples, compensated"
                                                : std::to_string(s.latency) + " samples, not compensated");

    out += line("input peak", decibelText(s.inputPeak, "dBFS"));
    // This row and the next appear only when samples were replaced. They share a label but count
    // different causes, so both can show up in one report.
    if (s.nonfiniteInputSamples > 0)
        out += line("bad input", std::to_string(s.nonfiniteInputSamples) + " samples not finite (NaN or infinite), read as 0");
    if (s.inputSamplesBeyondLimit > 0)
        out += line("bad input", std::to_string(s.inputSamplesBeyondLimit) + " samples beyond the input stage's limit, read as 0");
    out += line("output peak", decibelText(s.outputPeak, "dBFS"));
    out += line("true peak", s.metered ? decibelText(s.outputTruePeak, "dBTP") + " (4x oversampled)" : notMeasured);
    // The threshold here and in formatJson is a plain literal; change both together with the limit
    // that `samplesOver` is counted against.
    out += line("over -0.1 dB", std::to_string(s.samplesOver) + " samples");
    // 32-bit output is float and skips the conversion to integers, so the row would mean nothing
    // there.
    if (s.bits != 32)
        out += line("clipped", std::to_string(s.clippedInConversion) + " samples in conversion to "
                                   + std::to_string(s.bits) + " bits");
    const auto loudness = [&](const char* label, double in, double outValue, const char* unit) {
        out += line(label, loudnessText(in, unit) + " in, " + loudnessText(outValue, unit) + " out");
    };
    if (s.metered)
    {
        loudness("integrated", s.inputLoudness.integrated, s.outputLoudness.integrated, "LUFS");
        loudness("range", s.inputLoudness.range, s.outputLoudness.range, "LU");
        loudness("short-term", s.inputLoudness.shortTermMax, s.outputLoudness.shortTermMax, "LUFS");
        // line() has already ended the row with a newline, so the note goes in just before that
        // last character. This works only directly after the short-term row.
        out.insert(out.size() - 1, " (loudest 3 s)");
    }
    else
        out += line("loudness", notMeasured);

    out += line("speed", speedText(s));
    return out;
}

std::string formatLine(const Summary& s)
{
    // Unlike formatText, the result has no newline at its end; the caller adds one if it needs it.
    // Without a written file the arrow and the output name are left out.
    std::string out = s.input + (s.written ? " -> " + s.output : std::string()) + ": ";
    char text[64];
    std::snprintf(text, sizeof text, "%.3f s", s.audioSeconds());
    out += text;
    // Gives for instance ", -18.0 LUFS -> -14.0 LUFS, true peak -1.00 dBTP". Without meters only
    // the plain sample peak is known, and it is labelled "peak" in dBFS so that the two cannot be
    // confused.
    if (s.metered)
    {
        out += ", " + loudnessText(s.inputLoudness.integrated, "LUFS") + " -> " + loudnessText(s.outputLoudness.integrated, "LUFS");
        out += ", true peak " + decibelText(s.outputTruePeak, "dBTP");
    }
    else
        out += ", peak " + decibelText(s.outputPeak, "dBFS");
    // Counts of trouble are added only when they are not 0, which keeps the line short for an
    // ordinary render.
    if (s.nonfiniteInputSamples > 0)
        out += ", " + std::to_string(s.nonfiniteInputSamples) + " non-finite input samples";
    if (s.inputSamplesBeyondLimit > 0)
        out += ", " + std::to_string(s.inputSamplesBeyondLimit) + " input samples beyond the limit";
    if (s.clippedInConversion > 0)
        out += ", " + std::to_string(s.clippedInConversion) + " clipped in conversion";
    return out + ", " + speedText(s);
}

std::string formatJson(const Summary& s)
{
    JsonObject json;
    // Keeps the key with a null when there is no text, so a reader can rely on it being there.
    const auto textOrNull = [&](const char* key, const std::string& text) {
        if (text.empty())
            json.addNull(key);
        else
            json.add(key, text);
    };
    json.add("input", s.input);
    // Depends on `written`, not on the name alone: a render that was only measured has null here
    // even if an output name is set.
    textOrNull("output", s.written ? s.output : std::string());
    // The exception among the text fields: without a dry file this key is absent, not null.
    if (! s.dry.empty())
        json.add("dry", s.dry);
    json.add("input_format", s.inputFormat);
    textOrNull("output_format", s.written ? s.outputFormat : std::string());
    textOrNull("state_file", s.stateFile);
    textOrNull("preset", s.preset);
    // settingsJson already returns JSON text, so it goes in as it stands and becomes a nested
    // object rather than a quoted string.
    json.addRaw("parameters", settingsJson(s.parameters));
    json.add("sample_rate", s.sampleRate);
    json.add("channels", s.numChannels);
    json.add("length_samples", s.length);
    json.add("length_seconds", roundTo(s.audioSeconds(), 6));
    json.add("bits", s.bits);
    json.add("float", s.bits == 32);
    json.add("block_size", s.blockSize);
    json.add("latency_samples", s.latency);
    json.add("latency_compensated", s.latencyCompensated);
    json.add("input_peak", s.inputPeak);
    // Peaks are given both as magnitudes and in decibels. For silence the magnitude is 0 and the
    // decibel figure null.
    json.add("input_peak_dbfs", decibelFigure(s.inputPeak));
    json.add("nonfinite_input_samples", s.nonfiniteInputSamples);
    json.add("input_samples_beyond_limit", s.inputSamplesBeyondLimit);
    json.add("output_peak", s.outputPeak);
    json.add("output_peak_dbfs", decibelFigure(s.outputPeak));
    // Tells the two kinds of null apart: with false the loudness and true peak were not measured,
    // with true the figure was not finite.
    json.add("meters", s.metered);
    if (s.metered)
    {
        json.add("output_true_peak", s.outputTruePeak);
        json.add("output_true_peak_dbtp", decibelFigure(s.outputTruePeak));
    }
    else
    {
        // Both keys stay in the object without meters, as the loudness keys do.
        json.addNull("output_true_peak");
        json.addNull("output_true_peak_dbtp");
    }
    json.add("output_samples_over", s.samplesOver);
    json.add("over_threshold_dbfs", -0.1);
    json.add("clipped_in_conversion", s.clippedInConversion);
    addLoudness(json, "input", s.inputLoudness, s.metered);
    addLoudness(json, "output", s.outputLoudness, s.metered);
    json.add("seconds", roundTo(s.seconds, 6));
    // Three significant digits suit slow and fast renders alike: 0.01234 becomes 0.0123 and
    // 123.456 becomes 123. A render too quick to time gives null.
    json.add("speed", significant(s.speed(), 3));
    return json.text();
}
} // namespace ondrel::render
