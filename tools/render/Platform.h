#pragma once

// The operating system's side of the renderer's files: every call that is not standard C++
// (descriptors, signals, permissions, renames) goes through here, so that another system needs
// one more implementation of this header and nothing else. PlatformPosix.cpp is the one for
// Linux, macOS and the BSDs.

#include <cstddef>
#include <cstdint>
#include <string>

namespace ondrel::render::platform
{
// strerror() of an errno value.
std::string systemError(int error);
// The last errno value (set by the calls below when they fail).
int lastError() noexcept;

// TMPDIR when set and not empty, otherwise the system's temporary directory ("/tmp").
std::string temporaryDirectory();

// The process id, for names of temporary files that other processes do not pick.
long processId() noexcept;

// Whether the descriptor is a terminal.
bool isTerminal(int descriptor) noexcept;
inline constexpr int standardInput = 0;
inline constexpr int standardOutput = 1;
inline constexpr int standardError = 2;

// What is at a path (symbolic links followed).
enum class FileKind { missing, regular, directory, other };
FileKind kindOf(const std::string& path) noexcept;
// A key that two paths share exactly when they name one existing file ("device:inode"); empty
// when nothing is there.
std::string identityOf(const std::string& path);
// Whether the path names the file that this process's stdout is.
bool isStandardOutput(const std::string& path) noexcept;

// Descriptors, opened close-on-exec. Each returns -1 (and sets errno) on failure.
int openForReading(const std::string& path) noexcept;
// An existing file, opened for writing and truncated; never made anew.
int openExistingForWriting(const std::string& path) noexcept;
// A new file (fails with EEXIST if something is there), mode 0666 less the umask.
int createExclusive(const std::string& path) noexcept;
// A new file in `directory` that has no name: it lives as long as the descriptor, whatever ends
// the process. Opened for reading and writing, at offset 0; -1 (and errno) on failure.
int createUnnamedTemporary(const std::string& directory) noexcept;
// Closes a descriptor; false (and errno) when the close reported an error.
bool close(int descriptor) noexcept;

// One read of up to `size` bytes from the descriptor's offset (readSome) or from `offset`
// without moving the descriptor's own (readSomeAt), retried after interruptions: the bytes read,
// 0 at the end, -1 (and errno) on failure.
long long readSome(int descriptor, void* into, std::size_t size) noexcept;
long long readSomeAt(int descriptor, std::uint64_t offset, void* into, std::size_t size) noexcept;
// The size in bytes of the file open on the descriptor; -1 (and errno) when it cannot be told.
std::int64_t sizeOf(int descriptor) noexcept;

// Writes all `size` bytes, retrying after interruptions. False (errno says why) on failure.
bool writeAll(int descriptor, const char* data, std::size_t size) noexcept;

// Writes all `size` bytes at `offset`, without moving the descriptor's own offset. False (errno)
// on failure.
bool writeAllAt(int descriptor, std::uint64_t offset, const char* data, std::size_t size) noexcept;
// Where the next write to the descriptor lands when it is a regular file that can be written
// at an offset later (not opened to append); -1 otherwise (a pipe, a terminal, a device).
std::int64_t rewritablePositionOf(int descriptor) noexcept;

// Copies everything from one descriptor to another. When it fails it says which side failed,
// and errno why.
enum class CopyFailure { none, reading, writing };
CopyFailure copyAll(int from, int to);

// Flushes the file's data to the disk. False (errno) when it cannot.
bool syncToDisk(const std::string& path) noexcept;
// Renames `from` to `to` in one step, replacing a file at `to` (never a moment without a file
// there). Both in one file system. False (errno) on failure.
bool renameOver(const std::string& from, const std::string& to) noexcept;
// Removes a name. Safe to call from a signal handler.
void removeFile(const char* path) noexcept;

// Gives the file at `path` the permission bits of the file at `model` and, when the process may
// (as root), its owner and group. Does nothing, and returns true, when `model` does not exist.
// False (errno) when the mode cannot be set; an owner that cannot be given is left as it is.
bool copyModeAndOwner(const std::string& model, const std::string& path) noexcept;

// The signals that end a process from outside (interrupt, terminate, hang-up, a closed pipe).
// Installs `handler` for each of them (once per call).
void onTerminationSignals(void (*handler)(int));
// Ends the process as the signal's default action would (from the handler).
void dieOf(int signalNumber) noexcept;

// Keeps the termination signals from the calling thread while the object lives, so that a
// handler never runs on a thread that holds what the handler waits for.
class TerminationSignalsBlocked
{
public:
    TerminationSignalsBlocked() noexcept;
    ~TerminationSignalsBlocked();

    TerminationSignalsBlocked(const TerminationSignalsBlocked&) = delete;
    TerminationSignalsBlocked& operator=(const TerminationSignalsBlocked&) = delete;

private:
    alignas(16) unsigned char previous[256]; // the thread's mask before, as the system keeps it
};
} // namespace ondrel::render::platform
