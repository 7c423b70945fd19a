/*
 * Converts samples to integers by scaling, adding dither and flooring, and clips in double before
 * narrowing. Each quantise() call draws twice from the object's generator, so the result depends
 * on all earlier calls: one object serves one channel, from first sample to last.
 */
#include "Quantiser.h"

#include <cmath>

namespace ondrel::render
{
namespace
{
// splitmix64's finaliser: neighbouring channel numbers give unrelated, never zero, seeds.
std::uint64_t seedFor(int channel) noexcept
{
    auto z = 0x9e3779b97f4a7c15ull * (static_cast<std::uint64_t>(channel) + 1);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    return z != 0 ? z : 0x9e3779b97f4a7c15ull;
}
} // namespace

TpdfQuantiser::TpdfQuantiser(int bits, int channel) noexcept
    : scale(std::ldexp(1.0, bits - 1)),
      step(static_cast<float>(1.0 / scale)),
      lowest(static_cast<std::int32_t>(-scale)),
      highest(static_cast<std::int32_t>(scale - 1.0)),
      state(seedFor(channel))
{
}

double TpdfQuantiser::uniform() noexcept
{
    // xorshift64*: plenty for dither, and the same on every platform.
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    // The shift keeps 53 bits, which a double holds exactly, so the result never rounds up to 1.
    return static_cast<double>((state * 0x2545f4914f6cdd1dull) >> 11) * 0x1.0p-53;
}

std::int32_t TpdfQuantiser::quantise(float sample) noexcept
{
    const double dither = uniform() - uniform(); // triangular, -1 .. 1 step
    // Both draws are already spent when NaN becomes an undithered 0, so later samples keep their
    // dither.
    const double value = std::isnan(sample) ? 0.0 : static_cast<double>(sample) * scale + dither;
    const double rounded = std::floor(value + 0.5);
    // Clipping precedes the cast because converting an out-of-range double is undefined. At 16
    // bits, 1.0 with zero dither rounds to 32768 and returns 32767.
    if (rounded > highest)
    {
        ++clipped;
        return highest;
    }
    if (rounded < lowest)
    {
        ++clipped;
        return lowest;
    }
    return static_cast<std::int32_t>(rounded);
}
} // namespace ondrel::render
