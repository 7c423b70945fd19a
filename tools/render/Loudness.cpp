/*
 * Measures loudness by feeding interleaved audio to libebur128. Input is cut at 100 ms boundaries
 * counted from the first sample, whatever block sizes arrive, and the highest short-term reading
 * is kept along the way because the library reports just the current one. The result methods read
 * what has accumulated so far, so they describe the whole signal only after the last block has
 * gone in.
 */
#include "Loudness.h"

#include "ExitCodes.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ondrel::render
{
struct LoudnessMeter::State
{
    ebur128_state* meter = nullptr;
    ~State()
    {
        // The pointer is still null when ebur128_init failed and the constructor threw, since the
        // state member is destroyed then too.
        if (meter != nullptr)
            ebur128_destroy(&meter);
    }
};

// At 48000 Hz the hop is 4800 frames and the window 144000.
LoudnessMeter::LoudnessMeter(int numChannels, double sampleRate, bool withTruePeak)
    : channels(numChannels),
      hop(static_cast<std::int64_t>(std::lround(sampleRate / 10.0))),
      window(static_cast<std::int64_t>(std::lround(sampleRate * 3.0))),
      loudestShortTerm(-std::numeric_limits<double>::infinity())
{
    const int mode = EBUR128_MODE_I | EBUR128_MODE_S | EBUR128_MODE_LRA | (withTruePeak ? EBUR128_MODE_TRUE_PEAK : 0);
    state = std::make_unique<State>();
    state->meter = ebur128_init(static_cast<unsigned int>(channels), static_cast<unsigned long>(std::lround(sampleRate)), mode);
    if (state->meter == nullptr)
        throw Failure(Exit::internalError, "cannot start the loudness meter");
    if (channels == 1)
        ebur128_set_channel(state->meter, 0, EBUR128_DUAL_MONO);
}

// Defaulted here and not in the header because unique_ptr can delete State only where the type is
// complete.
LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::add(const float* const* samples, int offset, int numSamples)
{
    // The buffer is a member so that its memory is reused from one call to the next.
    interleaved.resize(static_cast<std::size_t>(numSamples) * static_cast<std::size_t>(channels));
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            interleaved[static_cast<std::size_t>(i * channels + ch)] = samples[ch][offset + i];
    if (ebur128_add_frames_float(state->meter, interleaved.data(), static_cast<std::size_t>(numSamples)) != EBUR128_SUCCESS)
        throw Failure(Exit::internalError, "the loudness meter failed");
    fed += numSamples;
}

void LoudnessMeter::process(const float* const* samples, int numSamples)
{
    // Fed up to each 100 ms boundary, where the short-term loudness is read once the first
    // whole 3 s window is in.
    for (int done = 0; done < numSamples;)
    {
        // With a hop of 4800 and 4700 frames fed, the next piece is at most 100 frames. A piece
        // never crosses a boundary, so the test below cannot miss one.
        const auto toBoundary = hop - fed % hop;
        const auto n = static_cast<int>(std::min<std::int64_t>(toBoundary, numSamples - done));
        add(samples, done, n);
        done += n;
        if (fed % hop == 0 && fed >= window)
        {
            double shortTerm = 0.0;
            if (ebur128_loudness_shortterm(state->meter, &shortTerm) == EBUR128_SUCCESS)
                loudestShortTerm = std::max(loudestShortTerm, shortTerm);
        }
    }
}

LoudnessFigures LoudnessMeter::figures() const
{
    LoudnessFigures figures;
    if (ebur128_loudness_global(state->meter, &figures.integrated) != EBUR128_SUCCESS)
        figures.integrated = -std::numeric_limits<double>::infinity();
    if (ebur128_loudness_range(state->meter, &figures.range) != EBUR128_SUCCESS)
        figures.range = 0.0;
    // Under 3 s nothing has been read and the stored maximum is still minus infinity, which would
    // look like silence; NaN tells the two apart.
    figures.shortTermMax = fed >= window ? loudestShortTerm : std::numeric_limits<double>::quiet_NaN();
    return figures;
}

// A channel whose query fails is left out, so without the true-peak mode the result is 0.
double LoudnessMeter::truePeak() const
{
    double peak = 0.0;
    for (int ch = 0; ch < channels; ++ch)
    {
        double value = 0.0;
        if (ebur128_true_peak(state->meter, static_cast<unsigned int>(ch), &value) == EBUR128_SUCCESS)
            peak = std::max(peak, value);
    }
    return peak;
}
} // namespace ondrel::render
