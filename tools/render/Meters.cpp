#include "Meters.h"

#include "ChainStages.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ondrel::render
{
namespace
{
constexpr double kaiserBeta = 7.0;
constexpr double pi = 3.14159265358979323846;

// Modified Bessel function of the first kind, order 0, by its power series.
double besselI0(double x)
{
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 100 && term > 1e-17 * sum; ++k)
    {
        const auto half = x / (2.0 * k);
        term *= half * half;
        sum += term;
    }
    return sum;
}

std::array<std::array<double, TruePeakMeter::tapsPerPhase>, TruePeakMeter::factor> designInterpolator()
{
    std::array<std::array<double, TruePeakMeter::tapsPerPhase>, TruePeakMeter::factor> phases {};
    for (int p = 0; p < TruePeakMeter::factor; ++p)
    {
        const double fraction = static_cast<double>(p) / TruePeakMeter::factor;
        double sum = 0.0;
        for (int k = 0; k < TruePeakMeter::tapsPerPhase; ++k)
        {
            // Distance from the interpolated point back to the input sample this tap weighs.
            const double x = static_cast<double>(TruePeakMeter::reach - 1 - k) + fraction;
            const double sinc = x == 0.0 ? 1.0 : std::sin(pi * x) / (pi * x);
            const double r = x / TruePeakMeter::reach;
            const double window = std::abs(r) < 1.0 ? besselI0(kaiserBeta * std::sqrt(1.0 - r * r)) / besselI0(kaiserBeta) : 0.0;
            phases[static_cast<std::size_t>(p)][static_cast<std::size_t>(k)] = sinc * window;
            sum += sinc * window;
        }
        for (auto& c : phases[static_cast<std::size_t>(p)])
            c /= sum;
    }
    return phases;
}
} // namespace

const std::array<std::array<double, TruePeakMeter::tapsPerPhase>, TruePeakMeter::factor>& TruePeakMeter::coefficients()
{
    static const auto phases = designInterpolator();
    return phases;
}

namespace
{
// The three interpolating phases in single precision, tap-major, so that one tap's weights for
// all phases sit side by side (phase 0, the identity, is left out; the fourth lane is zero).
struct alignas(16) TapWeights
{
    std::array<float, 4> phase;
};

const std::array<TapWeights, TruePeakMeter::tapsPerPhase>& tapWeights()
{
    static const auto table = [] {
        std::array<TapWeights, TruePeakMeter::tapsPerPhase> t {};
        const auto& phases = TruePeakMeter::coefficients();
        for (std::size_t k = 0; k < t.size(); ++k)
            for (std::size_t p = 1; p < static_cast<std::size_t>(TruePeakMeter::factor); ++p)
                t[k].phase[p - 1] = static_cast<float>(phases[p][k]);
        return t;
    }();
    return table;
}
} // namespace

TruePeakMeter::TruePeakMeter()
{
    tapWeights();
}

void TruePeakMeter::push(float sample) noexcept
{
    // history[position .. position + taps) is the window, oldest first.
    history[static_cast<std::size_t>(position)] = sample;
    history[static_cast<std::size_t>(position + tapsPerPhase)] = sample;
    position = (position + 1) % tapsPerPhase;

    // With the newest sample at n + reach, the window is centred between n and n + 1; the
    // points n + 1/4, n + 2/4 and n + 3/4 need it whole. Point n itself is phase 0, the sample.
    // Four independent partial sums per phase keep the additions from waiting on each other.
    const float* window = history.data() + position;
    const auto& weights = tapWeights();
    float sums[4][4] = {};
    for (std::size_t k = 0; k < static_cast<std::size_t>(tapsPerPhase); k += 4)
        for (std::size_t c = 0; c < 4; ++c)
            for (std::size_t p = 0; p < 4; ++p)
                sums[c][p] += window[k + c] * weights[k + c].phase[p];

    for (std::size_t p = 0; p < 3; ++p)
        maximum = std::max(maximum, std::abs((sums[0][p] + sums[1][p]) + (sums[2][p] + sums[3][p])));
    maximum = std::max(maximum, std::abs(sample));
}

void TruePeakMeter::process(const float* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        push(std::isnan(samples[i]) ? 0.0f : samples[i]);
}

void TruePeakMeter::finish() noexcept
{
    for (int i = 0; i < reach; ++i)
        push(0.0f);
}

OutputMeter::OutputMeter(int numChannels, bool withTruePeak)
    : channels(numChannels),
      truePeaks(withTruePeak ? static_cast<std::size_t>(numChannels) : 0),
      threshold(static_cast<float>(overThreshold()))
{
}

double OutputMeter::overThreshold() noexcept
{
    return std::pow(10.0, -0.1 / 20.0);
}

void OutputMeter::process(const float* const* samples, int numSamples) noexcept
{
    samplePeakValue = std::max(samplePeakValue, render::samplePeak(samples, channels, numSamples));
    for (std::size_t ch = 0; ch < truePeaks.size(); ++ch)
        truePeaks[ch].process(samples[ch], numSamples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            if (std::abs(samples[ch][i]) > threshold)
                ++over;
}

void OutputMeter::finish() noexcept
{
    for (auto& meter : truePeaks)
        meter.finish();
}

double OutputMeter::truePeak() const noexcept
{
    double peak = 0.0;
    for (const auto& meter : truePeaks)
        peak = std::max(peak, meter.peak());
    return peak;
}

double samplePeak(const float* const* channels, int numChannels, int numSamples) noexcept
{
    float peak = 0.0f;
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            peak = std::max(peak, std::abs(channels[ch][i])); // max() keeps peak when the sample is NaN
    return static_cast<double>(peak);
}

FinitePeak finitePeak(const float* const* channels, int numChannels, int numSamples, float inputGain) noexcept
{
    FinitePeak result;
    float peak = 0.0f;
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
        {
            const auto sample = channels[ch][i];
            if (! std::isfinite(sample))
                ++result.nonfinite;
            else if (! (std::fabs(inputGain * sample) <= dsp::inputLimit))
                ++result.beyondLimit;
            else
                peak = std::max(peak, std::abs(sample));
        }
    result.peak = static_cast<double>(peak);
    return result;
}

double toDecibels(double magnitude) noexcept
{
    if (! (magnitude > 0.0))
        return -std::numeric_limits<double>::infinity();
    return 20.0 * std::log10(magnitude);
}
} // namespace ondrel::render
