#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <string>

namespace ondrel::render
{
// A file's full path as the system takes it.
std::string pathOf(const juce::File& file);

// A file that appears at its path complete or not at all: it is written under a temporary name
// in the same directory and renamed over the target by commit(). A file it replaces passes its
// permission bits and, as far as the process may give them (as root), its owner and group to the
// new one; being a new file, it is not seen through the old one's other hard links. If the object is destroyed
// before commit(), or the process is interrupted or terminated, the temporary file is removed.
// For stdout, a fifo or a device the temporary file sits in the temporary directory and commit()
// copies it there: nothing reaches the stream unless the whole file was made.
class AtomicFile
{
public:
    // Throws Failure (outputUnwritable) when nothing can be created beside the target.
    explicit AtomicFile(const juce::File& target);
    // devicePath empty: stdout.
    static std::unique_ptr<AtomicFile> toStream(const std::string& devicePath = {});
    ~AtomicFile();

    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    const juce::File& temporary() const noexcept { return temp; }
    const juce::File& target() const noexcept { return destination; }

    // Flushes the temporary file to disk and renames it over the target (or copies it to
    // stdout). Throws Failure (outputUnwritable).
    void commit();

private:
    AtomicFile() = default;
    void create(const juce::File& directory, const juce::String& baseName);
    void copyToStream();

    juce::File destination;
    juce::File temp;
    bool toStdout = false;
    std::string device; // with toStdout: where to copy, empty for stdout itself
    bool committed = false;
};

// Writes a block of bytes into an AtomicFile's temporary file (commit() puts it in place).
// Throws Failure (outputUnwritable).
void fillTemporary(AtomicFile& file, const juce::MemoryBlock& data);
} // namespace ondrel::render
