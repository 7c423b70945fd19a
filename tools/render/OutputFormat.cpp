/*
 * Ties file extensions to containers, and containers to a default sample size and a description
 * for the user. The functions share no state and depend only on their arguments.
 */
#include "OutputFormat.h"

#include <algorithm>
#include <cctype>

namespace ondrel::render
{
std::optional<OutputFormat> outputFormatForName(const std::string& name)
{
    const auto dot = name.find_last_of('.');
    const auto slash = name.find_last_of('/');
    // A dot before the last slash belongs to a directory: in "takes.wav/mix" the dot is at 5 and
    // the slash at 9, so the name has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::nullopt;
    auto extension = name.substr(dot + 1);
    // Taken as unsigned char because tolower() is undefined for negative values, which bytes
    // outside ASCII can be.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == "wav")
        return OutputFormat::wav;
    if (extension == "flac")
        return OutputFormat::flac;
    if (extension == "aif" || extension == "aiff" || extension == "aifc")
        return OutputFormat::aiff;
    return std::nullopt;
}

const char* extensionOf(OutputFormat format)
{
    switch (format)
    {
        case OutputFormat::wav: return "wav";
        case OutputFormat::flac: return "flac";
        case OutputFormat::aiff: return "aiff";
    }
    return "wav";
}

int defaultBits(OutputFormat format)
{
    return format == OutputFormat::flac ? 24 : 32;
}

std::string describeOutput(OutputFormat format, int bits)
{
    const std::string container = format == OutputFormat::wav ? "WAV" : (format == OutputFormat::flac ? "FLAC" : "AIFF");
    return container + (bits == 32 ? ", 32-bit float" : ", " + std::to_string(bits) + "-bit, TPDF dither");
}
} // namespace ondrel::render
