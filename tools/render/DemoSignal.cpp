/*
 * Builds a fixed eight-second stereo signal in memory. The sine sweep goes in first with
 * setSample, which overwrites, and the drum hits are then mixed on top with addSample, so the two
 * stages cannot be swapped. The noise in the hits comes from generators with fixed seeds, which
 * makes the result repeat from run to run.
 */
#include "DemoSignal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ondrel::render
{
namespace
{
constexpr double pi = 3.14159265358979323846;

class Noise
{
public:
    explicit Noise(std::uint32_t seed) : state(seed) {}
    // Uniform in [-1, 1).
    double next()
    {
        state = state * 1664525u + 1013904223u;
        // Drops the low 8 bits, the least random ones in a generator of this kind, and scales the
        // other 24: 0 gives -1.0 and 16777215 gives just under 1.0.
        return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
    }

private:
    std::uint32_t state;
};

void addKick(juce::AudioBuffer<float>& buffer, int start, double level)
{
    // A sine that falls from 160 Hz to 45 Hz, with a short click on top.
    double phase = 0.0;
    Noise click(7);
    const auto length = static_cast<int>(0.45 * demoSampleRate);
    for (int i = 0; i < length && start + i < buffer.getNumSamples(); ++i)
    {
        const double t = i / demoSampleRate;
        const double frequency = 45.0 + 115.0 * std::exp(-t / 0.035);
        // The phase is summed sample by sample because the frequency moves; multiplying the
        // current frequency by t instead would bend the pitch wrongly.
        phase += 2.0 * pi * frequency / demoSampleRate;
        const double body = std::sin(phase) * std::exp(-t / 0.16);
        const double attack = click.next() * std::exp(-t / 0.0015) * 0.5;
        // The last factor rises over the first 24 samples, so the hit starts at exactly zero
        // instead of with a jump.
        const auto v = static_cast<float>(level * (body + attack) * std::min(1.0, t / 0.0005));
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.addSample(ch, start + i, v);
    }
}

void addSnare(juce::AudioBuffer<float>& buffer, int start, double level)
{
    Noise noise(11);
    const auto length = static_cast<int>(0.3 * demoSampleRate);
    for (int i = 0; i < length && start + i < buffer.getNumSamples(); ++i)
    {
        const double t = i / demoSampleRate;
        const double tone = std::sin(2.0 * pi * 190.0 * t) * std::exp(-t / 0.045);
        const double rattle = noise.next() * std::exp(-t / 0.075);
        const auto v = static_cast<float>(level * (0.55 * tone + 0.75 * rattle) * std::min(1.0, t / 0.0003));
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.addSample(ch, start + i, v);
    }
}

void addHat(juce::AudioBuffer<float>& buffer, int start, double level, std::uint32_t seed)
{
    // First differences of white noise: a bright, short tick, a little to the right.
    Noise noise(seed);
    double previous = 0.0;
    const auto length = static_cast<int>(0.08 * demoSampleRate);
    for (int i = 0; i < length && start + i < buffer.getNumSamples(); ++i)
    {
        const double t = i / demoSampleRate;
        const double white = noise.next();
        // Two values in [-1, 1) can differ by almost 2, hence the halving before the level is
        // applied.
        const double v = (white - previous) * 0.5 * std::exp(-t / 0.018) * level;
        previous = white;
        buffer.addSample(0, start + i, static_cast<float>(0.8 * v));
        if (buffer.getNumChannels() > 1)
            buffer.addSample(1, start + i, static_cast<float>(v));
    }
}
} // namespace

juce::AudioBuffer<float> makeDemoSignal()
{
    const auto length = static_cast<int>(demoSeconds * demoSampleRate);
    juce::AudioBuffer<float> buffer(2, length);
    buffer.clear();

    // The sweep, faded in and out over 20 ms.
    const double f0 = 30.0;
    const double f1 = 16000.0;
    const double rate = std::log(f1 / f0) / demoSeconds;
    for (int i = 0; i < length; ++i)
    {
        const double t = i / demoSampleRate;
        // This is the integral of 2 * pi * f0 * exp(rate * t), so the frequency is f0 at the
        // start, about 693 Hz halfway at 4 s and f1 at the end.
        const double phase = 2.0 * pi * f0 * (std::exp(rate * t) - 1.0) / rate;
        const double fade = std::min({ 1.0, t / 0.02, (demoSeconds - t) / 0.02 });
        const auto v = static_cast<float>(0.6 * fade * std::sin(phase));
        buffer.setSample(0, i, v);
        buffer.setSample(1, i, v);
    }

    // Two bars of eighth notes at 120 beats per minute, twice over.
    const auto eighth = static_cast<int>(0.25 * demoSampleRate);
    // 8 / 0.25 - 1 gives steps 0 to 30. The last starts at 7.5 s, and its 0.3 s snare still ends
    // inside the buffer.
    for (int step = 0; step < static_cast<int>(demoSeconds / 0.25) - 1; ++step)
    {
        const auto at = step * eighth;
        const auto inBar = step % 8;
        if (inBar == 0 || inBar == 3 || inBar == 5)
            addKick(buffer, at, 1.2);
        if (inBar == 2 || inBar == 6)
            addSnare(buffer, at, 1.0);
        // The seed changes with the step so that the hats do not all share one noise pattern.
        addHat(buffer, at, inBar % 2 == 0 ? 0.5 : 0.3, 100u + static_cast<std::uint32_t>(step));
    }
    return buffer;
}
} // namespace ondrel::render
