#pragma once

// SIGTERM (a desktop logging out, a service manager stopping the app) and SIGINT (a terminal's
// Ctrl-C) as a request on the message thread: the handler only writes a byte to a pipe, which
// is all a signal handler may safely do; the framework's event loop watches the pipe's other
// end and runs the callback there, where the app quits as through its close button. Linux
// only (the framework's Linux event loop). One instance at a time.

#include <juce_events/juce_events.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

namespace ondrel::standalone
{
class QuitSignals
{
public:
    explicit QuitSignals(std::function<void()> onSignalIn)
        : onSignal(std::move(onSignalIn))
    {
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        {
            ends[0] = ends[1] = -1;
            return;
        }
        writeEnd.store(ends[1]);
        juce::LinuxEventLoop::registerFdCallback(ends[0], [this](int fd)
        {
            char bytes[16];
            while (::read(fd, bytes, sizeof(bytes)) > 0)
            {
            }
            onSignal();
        });
        struct sigaction action {};
        action.sa_handler = handle;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (size_t i = 0; i < std::size(signals); ++i)
            ::sigaction(signals[i], &action, &previous[i]);
    }

    ~QuitSignals()
    {
        if (ends[0] < 0)
            return;
        for (size_t i = 0; i < std::size(signals); ++i)
            ::sigaction(signals[i], &previous[i], nullptr);
        writeEnd.store(-1);
        juce::LinuxEventLoop::unregisterFdCallback(ends[0]);
        ::close(ends[0]);
        ::close(ends[1]);
    }

    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

private:
    static void handle(int)
    {
        const int savedErrno = errno;
        const char byte = 1;
        if (const int fd = writeEnd.load(); fd >= 0)
            [[maybe_unused]] const auto written = ::write(fd, &byte, 1);
        errno = savedErrno;
    }

    static constexpr int signals[] { SIGTERM, SIGINT };
    static inline std::atomic<int> writeEnd { -1 };
    static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads it");

    std::function<void()> onSignal;
    int ends[2] { -1, -1 };
    struct sigaction previous[std::size(signals)] {};
};
} // namespace ondrel::standalone
