#pragma once

#include <string>
#include <vector>

namespace ondrel::render
{
// The whole command: parses the arguments (without the program name), renders, prints the
// summary on stdout and returns the exit code. Every failure is one line on stderr.
int runCommandLine(const std::vector<std::string>& arguments);

// OUT with "-dry" before its extension: "take.wav" gives "take-dry.wav".
std::string dryFileName(const std::string& output);
} // namespace ondrel::render
