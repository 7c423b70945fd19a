#pragma once

#include "OutputFormat.h"
#include "Parameters.h"

#include <optional>
#include <string>
#include <vector>

namespace ondrel::render
{
// One --set, already checked: the ID names a parameter and the value lies in its range.
struct ParameterSetting
{
    const params::Definition* definition;
    float value; // real units; switches 0 or 1
};

struct Options
{
    enum class Mode { render, demo, help, version };

    Mode mode = Mode::render;
    std::vector<std::string> inputs; // render only; "-" is stdin
    std::string output; // one input: the processed file, "-" for stdout (for the demo, the dry file sits beside it); empty with analyseOnly
    std::optional<std::string> outputDirectory; // several inputs (or one): outputs go here, names kept
    std::string suffix; // added to each name in the output directory, before the extension
    int jobs = 0; // files rendered at once; 0: one per processor core
    std::optional<OutputFormat> format; // --format; otherwise chosen by the output's extension

    std::optional<std::string> stateFile;
    std::optional<std::string> preset; // the factory preset's exact name
    std::vector<ParameterSetting> settings; // in command-line order; a later one wins

    std::optional<std::string> saveStateFile;
    int blockSize = 512;
    std::optional<int> bits; // 32: floating point; 16 or 24: integer with TPDF dither; default by format
    bool compensateLatency = true;
    bool stream = false; // --stream: stdin to stdout as it arrives
    bool json = false;
    bool force = false;
    bool meters = true; // loudness and true peak; --no-meters leaves them out
    bool analyseOnly = false; // -n: render and measure, write no audio file
};

inline constexpr int maximumBlockSize = 1 << 20;
inline constexpr int maximumJobs = 256;

// Every option the command line knows, for suggestions.
const std::vector<std::string>& knownOptions();

// The nearest known option to a mistyped one, or empty when none is near enough to suggest.
std::string suggestOption(const std::string& option);

// A parameter by its ID or by the name the window shows, ignoring case, with spaces, dashes and
// underscores alike ("zero guard", "Zero_Guard", "digital-clip"); nullptr when there is none.
const params::Definition* findParameterByIdOrName(const std::string& word);

// One --set ID=VALUE, checked: the parameter exists and the value (with or without its unit:
// "6dB", "6 dB", "50%"; switches on/off, true/false, yes/no, 1/0) lies in its range. Throws
// Failure (usage, unknownParameter, badParameterValue).
ParameterSetting parseSetting(const std::string& argument);

// Parses the arguments after the program name. Throws Failure (usage, unknown parameter, bad
// parameter value, unknown preset) for anything that can be judged without touching a file.
Options parseArguments(const std::vector<std::string>& arguments);

// A real value as the tool prints it: at most four decimals, no trailing zeros ("3.34", "-24").
std::string formatValue(double value);
} // namespace ondrel::render
