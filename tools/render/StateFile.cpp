/*
 * Checks that a saved state is one the plug-in can use before it is handed over, and loads such
 * states from disk. The checks run from cheap to costly: size, header, terminator, XML, then
 * parameter names. Each relies on the ones before it, so their order matters. loadStateFile()
 * turns the first problem found into a Failure.
 */
#include "StateFile.h"

#include "ExitCodes.h"
#include "Parameters.h"
#include "StateBlob.h"

namespace ondrel::render
{
namespace
{
constexpr juce::uint32 stateMagic = 0x21324356;
}

std::string stateBlobProblem(const juce::MemoryBlock& blob)
{
    const auto size = blob.getSize();
    // Eight header bytes and the terminator make nine, so a blob of that size has no text. Passing
    // this test also keeps the reads at offsets 0, 4 and size - 1 inside the blob.
    if (size <= 9)
        return "too short to be a saved state (" + std::to_string(size) + " bytes)";

    const auto* bytes = static_cast<const juce::uint8*>(blob.getData());
    if (juce::ByteOrder::littleEndianInt(bytes) != stateMagic)
        return "not a saved state (wrong magic number)";

    const auto length = juce::ByteOrder::littleEndianInt(bytes + 4);
    // A blob of 100 bytes must state 91.
    if (static_cast<std::size_t>(length) != size - 9)
        return "damaged: its length field says " + std::to_string(length) + " bytes of text, the file holds "
               + std::to_string(size - 9);
    if (bytes[size - 1] != 0)
        return "damaged: the text is not terminated";

    // The same checks the plug-in makes before it lets the framework's parser near the text.
    const auto tree = state::readTree(blob.getData(), static_cast<int>(size));
    if (! tree.isValid())
        return "damaged: its text is not XML that the plug-in accepts";

    // The framework uses the same wrapper for every plug-in; a state of ours names our parameters.
    for (const auto& child : tree)
        if (params::find(child.getProperty("id").toString()) != nullptr && child.hasProperty("value"))
            return {};
    return "not an Ondrel state: it sets none of the plug-in's parameters";
}

juce::MemoryBlock loadStateFile(const juce::File& file)
{
    const auto name = file.getFullPathName().toStdString();
    if (! file.exists())
        throw Failure(Exit::stateUnreadable, "state file " + name + " does not exist");
    if (file.isDirectory())
        throw Failure(Exit::stateUnreadable, "state file " + name + " is a directory");

    juce::FileInputStream stream(file);
    if (! stream.openedOk())
        throw Failure(Exit::stateUnreadable,
                      "cannot read state file " + name + ": " + stream.getStatus().getErrorMessage().toStdString());

    juce::MemoryBlock blob;
    stream.readIntoMemoryBlock(blob);
    // The problem text completes the sentence "state file ... is", so each reason has to read on
    // from there.
    if (const auto problem = stateBlobProblem(blob); ! problem.empty())
        throw Failure(Exit::stateInvalid, "state file " + name + " is " + problem);
    return blob;
}
} // namespace ondrel::render
