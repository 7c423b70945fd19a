#pragma once

#include <string>

namespace ondrel::render
{
// The --help text: usage, every option, the parameters with their ranges and defaults, the
// factory presets and the exit codes.
std::string helpText();
} // namespace ondrel::render
