#include "SignalCleanup.h"

#include "Platform.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace ondrel::render
{
namespace
{
// The handler only reads the slots; threads fill and clear them under a lock.
constexpr std::size_t maximumTemporaryFiles = 512;
constexpr std::size_t maximumPathLength = 4096;
std::array<std::array<char, maximumPathLength>, maximumTemporaryFiles> temporaryPaths {};
std::array<std::atomic<bool>, maximumTemporaryFiles> temporaryInUse {};
std::mutex temporaryLock;

// The handler runs on one thread while the others go on. A thread that is making a temporary
// file counts itself in `creating` (with the signals blocked, so the handler is never its own);
// the handler waits for those to finish, so that every file made is in the slots when it
// removes them, and no file is made once it has begun.
std::atomic<bool> dying { false };
std::atomic<int> creating { 0 };

extern "C" void removeTemporaryFilesAndDie(int signalNumber)
{
    dying.store(true);
    while (creating.load() != 0)
    {
    }
    for (std::size_t i = 0; i < maximumTemporaryFiles; ++i)
        if (temporaryInUse[i].load())
            platform::removeFile(temporaryPaths[i].data());
    platform::dieOf(signalNumber);
}

void installSignalCleanup()
{
    static const bool installed = [] {
        platform::onTerminationSignals(removeTemporaryFilesAndDie);
        return true;
    }();
    (void) installed;
}

// Called with the signals blocked (the handler must never run on a thread that holds the lock).
void registerTemporary(const std::string& name)
{
    if (name.size() >= maximumPathLength)
        return;
    const std::lock_guard<std::mutex> lock(temporaryLock);
    for (std::size_t i = 0; i < maximumTemporaryFiles; ++i)
        if (! temporaryInUse[i].load())
        {
            std::memcpy(temporaryPaths[i].data(), name.c_str(), name.size() + 1);
            temporaryInUse[i].store(true);
            return;
        }
}

void unregisterTemporary(const std::string& name)
{
    const std::lock_guard<std::mutex> lock(temporaryLock);
    for (std::size_t i = 0; i < maximumTemporaryFiles; ++i)
        if (temporaryInUse[i].load() && name == temporaryPaths[i].data())
            temporaryInUse[i].store(false);
}
} // namespace

int createTemporary(const std::string& name, const std::function<int()>& create)
{
    installSignalCleanup();
    const platform::TerminationSignalsBlocked blocked;
    ++creating;
    int result = EINTR;
    if (! dying.load())
    {
        registerTemporary(name);
        result = create();
        if (result != 0)
            unregisterTemporary(name);
    }
    --creating;
    return result;
}

void forgetTemporary(const std::string& name)
{
    const platform::TerminationSignalsBlocked blocked;
    unregisterTemporary(name);
}
} // namespace ondrel::render
