#pragma once

#include <optional>
#include <string>

namespace ondrel::render
{
// The containers the renderer writes, chosen by the output's extension (or --format for stdout).
enum class OutputFormat { wav, flac, aiff };

// wav, flac, aif/aiff/aifc (any case); nothing for another extension.
std::optional<OutputFormat> outputFormatForName(const std::string& name);
// "wav", "flac" or "aiff".
const char* extensionOf(OutputFormat format);
// The output sample format when --bits is not given: 32-bit float, except for FLAC, which holds
// integers only (24 bits).
int defaultBits(OutputFormat format);
// "WAV, 32-bit float", "FLAC, 24-bit, TPDF dither", ...
std::string describeOutput(OutputFormat format, int bits);
} // namespace ondrel::render
