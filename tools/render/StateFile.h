#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace ondrel::render
{
// The processor ignores a saved state it cannot use without a word, so the renderer checks a
// state file itself before handing it over. The blob is the framework's binary wrapper around
// the parameter tree's XML:
//   bytes 0..3  magic 0x21324356, little-endian
//   bytes 4..7  n, the XML text's length: the blob's size minus 9, little-endian
//   bytes 8..   n bytes of UTF-8 XML, then one zero byte
// Returns an empty string when the blob is a usable state, otherwise why it is not.
std::string stateBlobProblem(const juce::MemoryBlock& blob);

// Reads a state file. Throws Failure: stateUnreadable when the file cannot be read, stateInvalid
// when its content is not a usable state.
juce::MemoryBlock loadStateFile(const juce::File& file);
} // namespace ondrel::render
