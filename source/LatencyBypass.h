#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

// The host's bypass around the chain, for up to two channels: which entry the host calls says
// whether it wants the chain's output or the input as it came in. The input is delayed by the
// chain's latency, so both line up in time, and a switch crossfades linearly between them over
// fadeSeconds, one step per sample, from wherever a fade in progress stands. While bypassed or
// fading the chain still runs, on a copy of the input, so that its filters and smoothing follow
// the signal and it is warm when the bypass ends.
//
// Per piece of at most the length given to prepare, process(channels, numChannels, n,
// bypassed, chain) leaves in the channels:
// - not bypassed and not fading: the chain's output (the chain runs in place);
// - fully bypassed: the input latency samples earlier, a non-finite sample as 0;
// - fading, at fade position k of F after the step of each sample: (1 - k / F) x the chain's
//   output + (k / F) x the delayed input, exactly the chain's output at k = 0 and exactly the
//   delayed input at k = F.
// chain(data, feedLevels) processes the piece's n samples in data in place; feedLevels is false
// only when fully bypassed (a bypassed plug-in shows no levels). Nothing allocates, locks or
// waits after prepare.
class LatencyBypass
{
public:
    // The chain's latency in samples, which the dry signal is delayed by.
    static constexpr int latencySamples = 5;

    // Length of the crossfade at a switch. Both signals are lined up in time, so a linear fade
    // whose weights sum to one never dips; it adds at most |processed - dry| / (rate x 20 ms) to
    // a sample-to-sample step: for the largest difference the chain can make (2.0, full scale
    // against full scale of opposite sign) that is 0.0023 at 44.1 kHz, below the own largest
    // step of a -6 dBFS tone above 40 Hz. A shorter fade adds proportionally more; a longer one
    // makes the switch lag behind the host's button for no gain.
    static constexpr double fadeSeconds = 0.02;

    // Sizes the copy for pieces of up to maximumPieceLength samples (at least 1) and starts
    // from silence as the input before the first piece, not bypassed, with the fade length
    // fs x fadeSeconds rounded (at least 1 sample). Allocates: not on the audio thread.
    void prepare(double sampleRate, int maximumPieceLength);

    // Settles the fade at the host's choice (fully bypassed or not at all), as at the start of
    // playback where no fade has anything to lead away from.
    void settle(bool bypassed) noexcept { fadePosition = bypassed ? fadeSamples : 0; }

    template <typename Chain>
    void process(float* const* channels, int numChannels, int n, bool bypassed, Chain&& chain)
    {
        if (! bypassed && fadePosition == 0)
        {
            // Processing only, the usual case: the chain in place, and the input's last samples
            // kept for the delayed dry signal a bypass would start with.
            rememberInput(channels, numChannels, n);
            chain(channels, true);
            return;
        }

        const auto wet = copyInput(channels, numChannels, n);
        const bool fullyBypassed = bypassed && fadePosition == fadeSamples;
        chain(wet.data(), ! fullyBypassed);
        delayInPlace(channels, numChannels, n);
        if (! fullyBypassed)
            fade(channels, wet.data(), numChannels, n, bypassed);
    }

private:
    // history = the last history.size() samples of (history followed by x[0, n)), oldest
    // first. Element by element (sample j of that sequence for each place), which for a few
    // samples is cheaper than the overlapping copies it stands for.
    static void keepLastSamples(std::array<float, latencySamples>& history, const float* x, int n) noexcept
    {
        const auto count = static_cast<std::size_t>(std::max(n, 0));
        std::array<float, latencySamples> kept;
        for (std::size_t i = 0; i < kept.size(); ++i)
        {
            const std::size_t j = i + count;
            kept[i] = j < kept.size() ? history[j] : x[j - kept.size()];
        }
        history = kept;
    }

    void rememberInput(const float* const* channels, int numChannels, int n) noexcept
    {
        for (int ch = 0; ch < numChannels; ++ch)
            keepLastSamples(dryHistory[static_cast<std::size_t>(ch)], channels[ch], n);
    }

    std::array<float*, 2> copyInput(const float* const* channels, int numChannels, int n) noexcept;
    void delayInPlace(float* const* channels, int numChannels, int n) noexcept;
    void fade(float* const* channels, const float* const* wet, int numChannels, int n, bool bypassed) noexcept;

    // The last latencySamples input samples of each channel, oldest first (the delayed dry
    // signal starts with them); the chain's output while both signals are needed (two channels
    // of the piece length); the fade's position, from 0 (processed only) to fadeSamples
    // (delayed input only), one step per sample towards the host's choice.
    std::array<std::array<float, latencySamples>, 2> dryHistory {};
    std::vector<float> wetScratch;
    int pieceLength = 0;
    int fadeSamples = 1;
    int fadePosition = 0;
};
