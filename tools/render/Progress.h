#pragma once

#include <chrono>
#include <cstdint>

namespace ondrel::render
{
// A bar on stderr for renders long enough to wait for (over 5 s of audio), when someone is
// watching (stderr is a terminal) and it is wanted. Redrawn at most every 100 ms, and at the end.
class ProgressBar
{
public:
    ProgressBar(std::int64_t total, double sampleRate, bool wanted);
    ~ProgressBar();

    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // `done` of the total samples are rendered.
    void update(std::int64_t done);
    // Takes the bar off the line.
    void clear();

private:
    std::int64_t length;
    bool enabled;
    bool shown = false;
    std::int64_t lastLooked = 0; // `done` when the clock was last read
    std::chrono::steady_clock::time_point last {};
};
} // namespace ondrel::render
