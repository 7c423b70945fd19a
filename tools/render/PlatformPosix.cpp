/*
 * Carries out the renderer's file and signal work with POSIX calls. Most functions wrap one system
 * call and report failure through their result, leaving the cause in errno, so a caller has to
 * fetch it with lastError() before another call changes it. Reads and writes start again when a
 * signal interrupts them. The same list of signals serves for installing the handler and for
 * blocking it.
 */
#include "Platform.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ondrel::render::platform
{
namespace
{
// A signal added here is both handled and blocked; the array's size has to grow with it.
constexpr std::array<int, 4> terminationSignals { SIGINT, SIGTERM, SIGHUP, SIGPIPE };

sigset_t terminationSignalSet() noexcept
{
    sigset_t set;
    sigemptyset(&set);
    for (const auto signalNumber : terminationSignals)
        sigaddset(&set, signalNumber);
    return set;
}
} // namespace

std::string systemError(int error)
{
    return std::strerror(error);
}

int lastError() noexcept
{
    return errno;
}

std::string temporaryDirectory()
{
    const char* tmp = std::getenv("TMPDIR");
    return tmp != nullptr && *tmp != 0 ? tmp : "/tmp";
}

long processId() noexcept
{
    return static_cast<long>(::getpid());
}

bool isTerminal(int descriptor) noexcept
{
    return ::isatty(descriptor) != 0;
}

FileKind kindOf(const std::string& path) noexcept
{
    struct stat status {};
    // Any failure of stat() counts as missing, also a directory on the way that may not be
    // searched.
    if (::stat(path.c_str(), &status) != 0)
        return FileKind::missing;
    if (S_ISREG(status.st_mode))
        return FileKind::regular;
    return S_ISDIR(status.st_mode) ? FileKind::directory : FileKind::other;
}

std::string identityOf(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return {};
    // Inode numbers are unique only within a device, so both go into the key. The colon keeps
    // device 1, inode 23 ("1:23") apart from device 12, inode 3 ("12:3").
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

bool isStandardOutput(const std::string& path) noexcept
{
    struct stat named {};
    struct stat out {};
    // fstat() asks about the open descriptor itself, so this also works when stdout is a pipe
    // without a name.
    return ::stat(path.c_str(), &named) == 0 && ::fstat(STDOUT_FILENO, &out) == 0 && named.st_dev == out.st_dev
           && named.st_ino == out.st_ino;
}

int openForReading(const std::string& path) noexcept
{
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

int openExistingForWriting(const std::string& path) noexcept
{
    return ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
}

int createExclusive(const std::string& path) noexcept
{
    // O_EXCL makes the test and the creation one step: of two processes trying the same name, only
    // one succeeds.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

int createUnnamedTemporary(const std::string& directory) noexcept
{
    std::string pattern = directory + "/ondrel-render-XXXXXX";
    // mkostemp() replaces the X's in the string itself, so afterwards pattern holds the real name
    // that unlink() needs.
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0)
        ::unlink(pattern.c_str());
    return fd;
}

bool close(int descriptor) noexcept
{
    return ::close(descriptor) == 0;
}

long long readSome(int descriptor, void* into, std::size_t size) noexcept
{
    for (;;)
    {
        const auto got = ::read(descriptor, into, size);
        // A short read is returned as it is, so a caller that needs all the bytes has to call
        // again.
        if (got >= 0 || errno != EINTR)
            return static_cast<long long>(got);
    }
}

long long readSomeAt(int descriptor, std::uint64_t offset, void* into, std::size_t size) noexcept
{
    for (;;)
    {
        const auto got = ::pread(descriptor, into, size, static_cast<off_t>(offset));
        if (got >= 0 || errno != EINTR)
            return static_cast<long long>(got);
    }
}

std::int64_t sizeOf(int descriptor) noexcept
{
    struct stat status {};
    if (::fstat(descriptor, &status) != 0)
        return -1;
    return static_cast<std::int64_t>(status.st_size);
}

bool writeAll(int descriptor, const char* data, std::size_t size) noexcept
{
    while (size > 0)
    {
        const auto put = ::write(descriptor, data, size);
        if (put < 0 && errno == EINTR)
            continue;
        // A write that takes nothing counts as a failure, since trying again could go on for ever.
        if (put <= 0)
            return false;
        // A write may take only a part: if 60 of 100 bytes went out, the next round starts at byte
        // 60 with 40 left.
        data += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

bool writeAllAt(int descriptor, std::uint64_t offset, const char* data, std::size_t size) noexcept
{
    while (size > 0)
    {
        const auto done = ::pwrite(descriptor, data, size, static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        data += done;
        // pwrite() does not move the descriptor's offset, so the position has to advance here
        // along with the data.
        offset += static_cast<std::uint64_t>(done);
        size -= static_cast<std::size_t>(done);
    }
    return true;
}

std::int64_t rewritablePositionOf(int descriptor) noexcept
{
    struct stat status {};
    const int flags = ::fcntl(descriptor, F_GETFL);
    // Append mode is ruled out because Linux then writes at the end of the file even when pwrite()
    // is given another offset.
    if (::fstat(descriptor, &status) != 0 || ! S_ISREG(status.st_mode) || flags < 0 || (flags & O_APPEND) != 0)
        return -1;
    return static_cast<std::int64_t>(::lseek(descriptor, 0, SEEK_CUR));
}

CopyFailure copyAll(int from, int to)
{
    std::vector<char> buffer(1 << 16);
    for (;;)
    {
        const auto got = ::read(from, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return CopyFailure::reading;
        if (got == 0)
            return CopyFailure::none;
        // What was written before a failure stays in the destination; nothing is taken back.
        if (! writeAll(to, buffer.data(), static_cast<std::size_t>(got)))
            return CopyFailure::writing;
    }
}

bool syncToDisk(const std::string& path) noexcept
{
    // Opened for reading because openExistingForWriting() would empty the file. fsync() flushes
    // the file's data whichever descriptor wrote it.
    const int fd = openForReading(path);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    // Kept across the close, which may change errno, so that lastError() tells why the flush
    // failed.
    const auto error = errno;
    ::close(fd);
    errno = error;
    return synced;
}

bool renameOver(const std::string& from, const std::string& to) noexcept
{
    return ::rename(from.c_str(), to.c_str()) == 0;
}

void removeFile(const char* path) noexcept
{
    ::unlink(path);
}

bool copyModeAndOwner(const std::string& model, const std::string& path) noexcept
{
    struct stat status {};
    // Without a model the new file keeps the mode it was created with.
    if (::stat(model.c_str(), &status) != 0)
        return true;
    // The owner first: changing it may clear the set-id bits, which the mode then puts back.
    if (::chown(path.c_str(), status.st_uid, status.st_gid) != 0)
        (void) ::chown(path.c_str(), static_cast<uid_t>(-1), status.st_gid); // a group of ours, if it is one
    // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100644
    // becomes 0644.
    return ::chmod(path.c_str(), status.st_mode & 07777) == 0;
}

void onTerminationSignals(void (*handler)(int))
{
    for (const auto signalNumber : terminationSignals)
        std::signal(signalNumber, handler);
}

void dieOf(int signalNumber) noexcept
{
    // The default action must be back before the signal is raised, or the handler would be called
    // again. If the signal is blocked while its handler runs, the process ends when the handler
    // returns.
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

TerminationSignalsBlocked::TerminationSignalsBlocked() noexcept
{
    // The header holds the mask as plain bytes, so its size is checked here, and the sigset_t is
    // then constructed in those bytes.
    static_assert(sizeof(sigset_t) <= sizeof(previous), "the saved mask does not fit");
    const auto signals = terminationSignalSet();
    ::pthread_sigmask(SIG_BLOCK, &signals, new (previous) sigset_t);
}

// Puts the saved mask back instead of unblocking the signals, so the end of an inner object leaves
// them blocked for an outer one. The mask belongs to a thread: the object must be destroyed on the
// thread that made it.
TerminationSignalsBlocked::~TerminationSignalsBlocked()
{
    ::pthread_sigmask(SIG_SETMASK, std::launder(reinterpret_cast<const sigset_t*>(previous)), nullptr);
}
} // namespace ondrel::render::platform
