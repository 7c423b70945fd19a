#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// The command line of ondrel-snapshot.
namespace ondrel::snapshot
{
// One setting made before the window opens, in command-line order: a parameter in real units
// (dB, percent, -1..1; switches 0 or 1), or a factory preset's "size", "shape" and "crop".
struct Setting
{
    enum class Kind { parameter, preset };
    Kind kind = Kind::parameter;
    std::string parameterId;
    float value = 0.0f;
    std::size_t presetIndex = 0;
};

struct Options
{
    std::vector<Setting> settings;
    float scale = 1.0f;      // 1 or 2: device pixels per window pixel
    double seconds = 5.0;    // of test signal fed through the processor before the picture
    bool showOutput = false; // the meter shows the output level
    std::string output;      // the PNG to write
    std::string pictures;    // instead of the window: the directory for the pictures of its parts
    bool help = false;
    bool version = false;
};

inline constexpr double maximumSeconds = 60.0;

// Options, or a message saying what is wrong and what would be accepted.
struct Parsed
{
    std::optional<Options> options;
    std::string error;
};

Parsed parseArguments(const std::vector<std::string>& arguments);

std::string usage();
} // namespace ondrel::snapshot
