#include "LatencyBypass.h"

#include <algorithm>
#include <cmath>
#include <cstddef>


void LatencyBypass::prepare(double sampleRate, int maximumPieceLength)
{
    pieceLength = std::max(maximumPieceLength, 1);
    wetScratch.assign(dryHistory.size() * static_cast<std::size_t>(pieceLength), 0.0f);
    for (auto& history : dryHistory)
        history.fill(0.0f);
    fadeSamples = std::max(1, static_cast<int>(std::lround(sampleRate * fadeSeconds)));
    fadePosition = 0;
}

// The piece's input, copied for the chain to run on.
std::array<float*, 2> LatencyBypass::copyInput(const float* const* channels, int numChannels, int n) noexcept
{
    std::array<float*, 2> wet {};
    for (int ch = 0; ch < numChannels; ++ch)
    {
        wet[static_cast<std::size_t>(ch)] = wetScratch.data() + static_cast<std::size_t>(ch) * static_cast<std::size_t>(pieceLength);
        std::copy(channels[ch], channels[ch] + n, wet[static_cast<std::size_t>(ch)]);
    }
    return wet;
}

// x[i] becomes the input latencySamples earlier: the kept history for the first samples, then
// x[i - latencySamples]; a sample that is not finite becomes 0. (The chain's input stage zeroes
// those too, and also finite ones beyond inputLimit, which only its filters cannot take: the dry
// signal passes them on.)
void LatencyBypass::delayInPlace(float* const* channels, int numChannels, int n) noexcept
{
    constexpr int delay = latencySamples;
    const auto finiteOrZero = [](float v) { return std::isfinite(v) ? v : 0.0f; };
    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto& history = dryHistory[static_cast<std::size_t>(ch)];
        const auto earlier = history;
        float* x = channels[ch];
        keepLastSamples(history, x, n);
        for (int i = n - 1; i >= delay; --i)
            x[i] = finiteOrZero(x[i - delay]);
        for (int i = std::min(n, delay) - 1; i >= 0; --i)
            x[i] = finiteOrZero(earlier[static_cast<std::size_t>(i)]);
    }
}

// The fade: one step per sample towards the host's choice, the weights summing to one; at either
// end the output is exactly that end's signal (the chain's output at 0, the delayed input, which
// the channels hold, at fadeSamples).
void LatencyBypass::fade(float* const* channels, const float* const* wet, int numChannels, int n, bool bypassed) noexcept
{
    const int step = bypassed ? 1 : -1;
    const auto steps = static_cast<float>(fadeSamples);
    for (int i = 0; i < n; ++i)
    {
        fadePosition = std::clamp(fadePosition + step, 0, fadeSamples);
        const float dry = static_cast<float>(fadePosition) / steps;
        for (int ch = 0; ch < numChannels; ++ch)
        {
            float& y = channels[ch][i];
            const float processed = wet[ch][i];
            if (fadePosition == 0)
                y = processed;
            else if (fadePosition < fadeSamples)
                y = (1.0f - dry) * processed + dry * y;
        }
    }
}
