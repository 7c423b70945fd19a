#pragma once

#include "OutputFile.h"
#include "OutputFormat.h"
#include "Options.h"

#include <memory>
#include <string>

namespace ondrel::render
{
// Where a render's outputs go, and what may be written there. A name is "-" (stdin or stdout),
// a device (an existing path that is neither a file nor a directory: a fifo, a terminal,
// /dev/stdout on a pipe), or a file named relative to the working directory.

// The name relative to the working directory.
juce::File fileFor(const std::string& name);
bool isStream(const std::string& name);
// Written like stdout, never replaced.
bool isDevice(const std::string& name);
// Whether writing to this output lands on our own stdout ("-", or /dev/stdout and the like).
bool writesToStdout(const std::string& name);
// Whether two names are one file (never for "-").
bool sameFile(const std::string& a, const std::string& b);
// One key for what sameFile() tells apart: an existing file's identity, otherwise its full path
// ("-" stays "-").
std::string fileIdentity(const std::string& name);

// An output may not be the input (input null: there is none), may not replace a file without
// --force, and needs a place. Throws Failure (outputIsInput, outputUnwritable, outputExists).
void checkOutput(const std::string& name, const std::string* input, bool force);
// The container for an output: --format for stdout and for a batch, otherwise OUT's extension
// (which --format, if given, must agree with). Throws Failure (usage).
OutputFormat formatFor(const std::string& name, const Options& options);
// --bits, or the format's default. Throws Failure (usage) for float FLAC.
int bitsFor(OutputFormat format, const Options& options);
// The atomic file for an output; through a symbolic link the file it names is replaced, not
// the link.
std::unique_ptr<AtomicFile> placeFor(const std::string& name);
} // namespace ondrel::render
