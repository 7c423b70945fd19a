#pragma once

#include <cstdint>

namespace ondrel::render
{
// Turns floating-point samples into integers of 16 or 24 bits with TPDF dither: before rounding
// to the nearest step, each sample gets the sum of two independent uniform random values of one
// step each, a triangular density of two steps peak to peak. That makes the rounding error
// independent of the signal (noise instead of distortion). Values beyond full scale clip to the
// largest or smallest integer and are counted.
//
// Each channel has its own random sequence, seeded from the channel's index: the dither noise of
// left and right is uncorrelated (a shared sequence would put it in the middle of the stereo
// image, correlated), and rendering the same file twice gives the same bytes.
class TpdfQuantiser
{
public:
    TpdfQuantiser(int bits, int channel) noexcept;

    // The integer sample, -2^(bits-1) .. 2^(bits-1) - 1.
    std::int32_t quantise(float sample) noexcept;

    // The integer as the float value it stands for (the integer divided by 2^(bits-1)).
    float toFloat(std::int32_t value) const noexcept { return static_cast<float>(value) * step; }

    std::int64_t clippedSamples() const noexcept { return clipped; }

private:
    double uniform() noexcept; // [0, 1)

    double scale;
    float step;
    std::int32_t lowest, highest;
    std::uint64_t state;
    std::int64_t clipped = 0;
};
} // namespace ondrel::render
