#pragma once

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
    std::string input;  // render only
    std::string output; // the processed file (for the demo, the dry file sits beside it)

    std::optional<std::string> stateFile;
    std::optional<std::string> preset; // the factory preset's exact name
    std::vector<ParameterSetting> settings; // in command-line order; a later one wins

    std::optional<std::string> saveStateFile;
    int blockSize = 512;
    int bits = 32; // 32: floating point; 16 or 24: integer with TPDF dither
    bool compensateLatency = true;
    bool json = false;
    bool force = false;
};

inline constexpr int maximumBlockSize = 1 << 20;

// Parses the arguments after the program name. Throws Failure (usage, unknown parameter, bad
// parameter value, unknown preset) for anything that can be judged without touching a file.
Options parseArguments(const std::vector<std::string>& arguments);

// "dB", "%" or "" for a parameter's real unit.
const char* unitOf(const params::Definition& definition);

// A real value as the tool prints it: at most four decimals, no trailing zeros ("3.34", "-24").
std::string formatValue(double value);
} // namespace ondrel::render
