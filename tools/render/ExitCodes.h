#pragma once

#include <array>
#include <stdexcept>
#include <string>

namespace ondrel::render
{
// Every way the renderer can end. The values are part of its command-line interface: scripts
// test them, so they never change meaning.
enum class Exit : int
{
    ok = 0,
    internalError = 1,
    usage = 2,
    inputMissing = 3,
    inputUnreadable = 4,
    inputUnsupported = 5,
    inputTooManyChannels = 6,
    inputEmpty = 7,
    inputSampleRate = 8,
    unknownParameter = 9,
    badParameterValue = 10,
    unknownPreset = 11,
    stateUnreadable = 12,
    stateInvalid = 13,
    outputIsInput = 14,
    outputExists = 15,
    outputUnwritable = 16,
};

struct ExitDescription
{
    Exit code;
    const char* meaning;
};

inline constexpr std::array<ExitDescription, 17> exitDescriptions { {
    { Exit::ok, "success" },
    { Exit::internalError, "unexpected internal failure" },
    { Exit::usage, "bad command line (unknown option, missing or malformed argument or format)" },
    { Exit::inputMissing, "input file does not exist" },
    { Exit::inputUnreadable, "input file cannot be read (permissions, a directory, a stream that fails)" },
    { Exit::inputUnsupported, "input is not a supported audio file, or is corrupt or truncated" },
    { Exit::inputTooManyChannels, "input has more than two channels" },
    { Exit::inputEmpty, "input holds no audio (zero length)" },
    { Exit::inputSampleRate, "input sample rate outside 22050 .. 384000 Hz" },
    { Exit::unknownParameter, "unknown parameter ID or name in --set" },
    { Exit::badParameterValue, "parameter value not a number, in the wrong unit or out of range" },
    { Exit::unknownPreset, "unknown preset name" },
    { Exit::stateUnreadable, "state file missing or unreadable" },
    { Exit::stateInvalid, "state file is not a valid Ondrel state" },
    { Exit::outputIsInput, "an output file is the input file" },
    { Exit::outputExists, "an output file exists and --force was not given" },
    { Exit::outputUnwritable, "an output file cannot be written (directory, permissions, disk full)" },
} };

// Thrown anywhere in the tool; the command line turns it into one line on stderr and the code.
class Failure : public std::runtime_error
{
public:
    Failure(Exit c, const std::string& message) : std::runtime_error(message), code(c) {}
    Exit code;
};
} // namespace ondrel::render
