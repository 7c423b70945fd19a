/*
 * Builds each output under a temporary name and puts it in place only once it is whole. A
 * constructor or toStream() picks the directory and calls create(), which leaves an empty file
 * there; fillTemporary() or another writer opens that file again by its path, and commit() then
 * renames it over the target or copies it to a stream. The committed flag tells the destructor
 * whether the temporary file is still its to remove.
 */
#include "OutputFile.h"

#include "ExitCodes.h"
#include "Platform.h"
#include "SignalCleanup.h"

#include <atomic>
#include <cerrno>

namespace ondrel::render
{
std::string pathOf(const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

AtomicFile::AtomicFile(const juce::File& target) : destination(target)
{
    const auto name = pathOf(target);
    if (target.isDirectory())
        throw Failure(Exit::outputUnwritable, "cannot write " + name + ": it is a directory");

    const auto directory = target.getParentDirectory();
    if (! directory.isDirectory())
        throw Failure(Exit::outputUnwritable, "cannot write " + name + ": directory "
                                                  + pathOf(directory) + " does not exist");
    // For "out/a.wav" the names tried start with "out/.a.wav.partial-". Staying in the target's
    // directory keeps the later rename inside one file system, without which it would fail.
    create(directory, "." + target.getFileName() + ".partial-");
}

std::unique_ptr<AtomicFile> AtomicFile::toStream(const std::string& devicePath)
{
    std::unique_ptr<AtomicFile> file(new AtomicFile());
    // Both fields are set before create(), whose error message reads them; destination stays empty
    // for a stream.
    file->toStdout = true;
    file->device = devicePath;
    file->create(juce::File(juce::String::fromUTF8(platform::temporaryDirectory().c_str())), "ondrel-render-stdout.partial-");
    return file;
}

void AtomicFile::create(const juce::File& directory, const juce::String& baseName)
{
    // One counter for the whole process, atomic because files may be rendered at once: two objects
    // never try the same name, and the process id keeps other processes apart.
    static std::atomic<int> counter { 0 };
    for (int attempt = 0;; ++attempt)
    {
        const auto candidate = directory.getChildFile(baseName + juce::String(platform::processId()) + "-"
                                                      + juce::String(counter++));
        const auto candidateName = pathOf(candidate);
        const int error = createTemporary(candidateName, [&] {
            const int fd = platform::createExclusive(candidateName);
            if (fd < 0)
                return platform::lastError();
            // Only the name is claimed here, so the descriptor is not kept.
            platform::close(fd);
            return 0;
        });
        if (error == 0)
        {
            temp = candidate;
            return;
        }
        // Only a name already taken is worth another try, with the next counter value. Attempts 0
        // to 100 may meet EEXIST and go on; attempt 101 throws.
        if (error != EEXIST || attempt > 100)
        {
            if (! toStdout)
                throw Failure(Exit::outputUnwritable, "cannot write " + pathOf(destination) + ": " + platform::systemError(error));
            // A stream's output is made whole in the temporary directory first: say which one.
            throw Failure(Exit::outputUnwritable, "cannot write to " + (device.empty() ? std::string("stdout") : device)
                                                      + ": cannot make it whole first in the temporary directory "
                                                      + pathOf(directory) + " (TMPDIR): " + platform::systemError(error));
        }
    }
}

AtomicFile::~AtomicFile()
{
    if (! committed)
    {
        // Deleted first and forgotten second: in the other order, a signal between the two would
        // leave the file behind.
        temp.deleteFile();
        forgetTemporary(pathOf(temp));
    }
}

void AtomicFile::copyToStream()
{
    const auto where = device.empty() ? std::string("stdout") : device;
    const int fd = platform::openForReading(pathOf(temp));
    // Opened without creating it, so a device that has gone in the meantime is an error and not a
    // new regular file of that name.
    const int sink = device.empty() ? platform::standardOutput : platform::openExistingForWriting(device);
    if (fd < 0 || sink < 0)
    {
        const auto error = platform::lastError();
        if (fd >= 0)
            platform::close(fd);
        throw Failure(Exit::outputUnwritable, "cannot write to " + where + ": " + platform::systemError(error));
    }
    const bool copied = platform::copyAll(fd, sink) == platform::CopyFailure::none;
    // Read before the descriptors are closed, since close() may change errno. Stdout belongs to
    // the process and stays open.
    const auto error = platform::lastError();
    platform::close(fd);
    if (sink != platform::standardOutput)
        platform::close(sink);
    if (! copied)
        throw Failure(Exit::outputUnwritable, "writing to " + where + " failed: " + platform::systemError(error));
    // The destructor removes the temporary file.
}

void AtomicFile::commit()
{
    if (toStdout)
    {
        copyToStream();
        return;
    }

    const auto tempName = pathOf(temp);
    const auto name = pathOf(destination);
    // The data must be on the disk before the name points to it, or a crash just after the rename
    // could leave a damaged file at the target. A throw here or in the next steps leaves the old
    // target as it was.
    if (! platform::syncToDisk(tempName))
        throw Failure(Exit::outputUnwritable, "cannot write " + name + ": " + platform::systemError(platform::lastError()));
    // A file that is replaced keeps its permissions and (where we may give it) its owner: the
    // new file takes them before it takes the name.
    if (! platform::copyModeAndOwner(name, tempName))
        throw Failure(Exit::outputUnwritable, "cannot write " + name + ": cannot give it the permissions of the file it replaces: "
                                                  + platform::systemError(platform::lastError()));
    // Replaces an existing target in one step: there is never a moment without a complete file
    // at the target's path.
    if (! platform::renameOver(tempName, name))
        throw Failure(Exit::outputUnwritable, "cannot write " + name + ": " + platform::systemError(platform::lastError()));
    committed = true;
    forgetTemporary(tempName);
}

void fillTemporary(AtomicFile& file, const juce::MemoryBlock& data)
{
    // Opened without creating it, as AudioOutput opens its file: after a signal has removed it,
    // nothing must bring it back.
    errno = 0;
    const int fd = platform::openExistingForWriting(pathOf(file.temporary()));
    bool written = fd >= 0 && platform::writeAll(fd, static_cast<const char*>(data.getData()), data.getSize());
    auto error = platform::lastError();
    // The system may report a failed write only at the close, so that counts as a failure too.
    // Testing written keeps the error of an earlier failed write from being replaced.
    if (fd >= 0 && ! platform::close(fd) && written)
    {
        written = false;
        error = platform::lastError();
    }
    // writeAll() also fails when a write takes 0 bytes, which sets no errno; an error still at the
    // 0 stored above is therefore reported as a full disk.
    if (! written)
        throw Failure(Exit::outputUnwritable, "cannot write " + pathOf(file.target()) + ": "
                                                  + (error != 0 ? platform::systemError(error) : std::string("the disk is full")));
}
} // namespace ondrel::render
