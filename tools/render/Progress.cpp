/*
 * Draws a text bar in place on stderr: a carriage return puts each redraw over the one before.
 * Updates pass a sample-count gate and then a clock gate, both of which the final one bypasses;
 * destruction wipes a bar still showing.
 */
#include "Progress.h"

#include "Platform.h"

#include <cstdio>
#include <string>

namespace ondrel::render
{
ProgressBar::ProgressBar(std::int64_t total, double sampleRate, bool wanted)
    : length(total),
      enabled(wanted && platform::isTerminal(platform::standardError) && static_cast<double>(total) / sampleRate > 5.0)
{
}

ProgressBar::~ProgressBar()
{
    clear();
}

void ProgressBar::update(std::int64_t done)
{
    // The clock is read once per chunk's worth of samples at most: blocks may be one sample long.
    if (! enabled || (done < length && done - lastLooked < 4096))
        return;
    lastLooked = done;
    const auto now = std::chrono::steady_clock::now();
    if (done < length && now - last < std::chrono::milliseconds(100))
        return;
    last = now;
    constexpr int width = 40;
    // The length is above zero here, as enabled needs over 5 s of audio; done must not exceed it,
    // or the dot count goes negative.
    const double fraction = static_cast<double>(done) / static_cast<double>(length);
    const auto filled = static_cast<int>(fraction * width);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(width - filled), '.');
    std::fprintf(stderr, "\rrendering [%s] %3d%%", bar.c_str(), static_cast<int>(fraction * 100.0));
    std::fflush(stderr);
    shown = true;
}

void ProgressBar::clear()
{
    // The bar fills 57 columns (11 + 40 + 2 + 4), so 60 spaces cover it.
    if (shown)
        std::fprintf(stderr, "\r%60s\r", "");
    shown = false;
}
} // namespace ondrel::render
