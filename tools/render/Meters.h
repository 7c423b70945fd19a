#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace ondrel::render
{
// Inter-sample ("true") peak of one channel, after ITU-R BS.1770-4 Annex 2: the signal is
// upsampled by 4 with an interpolating FIR and the largest magnitude of the upsampled signal is
// the true peak.
//
// The interpolator is a Kaiser-windowed sinc (beta 7) reaching 24 input samples to either side,
// so 48 taps for each of the four phases (192 in all), each phase normalised to unity gain at DC.
// Phase 0 falls on the input samples and is the identity, so the true peak is never below the
// sample peak. The other phases are flat within 0.002 dB up to a quarter of the sample rate,
// 0.003 dB up to 0.4 and 0.005 dB up to 0.45 of it. Like any 4x meter it can read low when a peak falls between
// its points: by up to 0.17 dB for a tone at a quarter of the sample rate, 0.55 dB at 0.45 of it.
//
// The signal is taken to be silent before its first and after its last sample, so the ringing
// of a step at either end is measured too.
class TruePeakMeter
{
public:
    static constexpr int factor = 4;
    static constexpr int reach = 24; // input samples on either side of an interpolated point
    static constexpr int tapsPerPhase = 2 * reach;

    TruePeakMeter();

    void process(const float* samples, int numSamples) noexcept;
    // Feeds the silence after the last sample through; call once, after the last process().
    void finish() noexcept;

    double peak() const noexcept { return static_cast<double>(maximum); }

    // The interpolating filter: coefficient k of phase p weighs input sample n - reach + 1 + k
    // for the point n + p / 4.
    static const std::array<std::array<double, tapsPerPhase>, factor>& coefficients();

private:
    void push(float sample) noexcept;

    std::array<float, 2 * tapsPerPhase> history {}; // each sample stored twice, for a contiguous window
    int position = 0;
    float maximum = 0.0f;
};

// Sample peak, true peak and the count of samples near full scale, over all channels. Without
// the true peak (withTruePeak false), truePeak() is 0.
class OutputMeter
{
public:
    explicit OutputMeter(int numChannels, bool withTruePeak = true);

    void process(const float* const* channels, int numSamples) noexcept;
    void finish() noexcept;

    double samplePeak() const noexcept { return samplePeakValue; }
    double truePeak() const noexcept;
    std::int64_t samplesOver() const noexcept { return over; }

    // -0.1 dBFS as a linear magnitude: a sample counts when its magnitude exceeds this.
    static double overThreshold() noexcept;

private:
    int channels;
    std::vector<TruePeakMeter> truePeaks; // one per channel, or none
    double samplePeakValue = 0.0;
    std::int64_t over = 0;
    float threshold;
};

// The largest magnitude in a block, over all channels; NaN samples are ignored.
double samplePeak(const float* const* channels, int numChannels, int numSamples) noexcept;

// What the processor's input stage makes of a block at an input gain g: how many samples are
// not finite, how many are finite but beyond its limit (|g x| > dsp::inputLimit, or g x not a
// number), both of which it reads as 0, and the largest magnitude of the others.
struct FinitePeak
{
    double peak = 0.0;
    std::int64_t nonfinite = 0;
    std::int64_t beyondLimit = 0;
};
FinitePeak finitePeak(const float* const* channels, int numChannels, int numSamples, float inputGain = 1.0f) noexcept;

// 20 log10(magnitude); minus infinity for silence.
double toDecibels(double magnitude) noexcept;
} // namespace ondrel::render
