#pragma once

// A plain, sample-by-sample model of the processing chain, written from its description and
// built only from the curve's one-sample apply and the oversampler: the processor's block code
// must give exactly these bits.

#include "ClipCurve.h"
#include "Oversampling.h"

#include <cmath>
#include <utility>
#include <vector>

namespace ondrel::test
{
struct ChainSettings
{
    float gainDb = 0.0f, shape = 0.0f, sizeDb = 3.34f, cropPercent = 10.0f;
    bool compensate = false;
    float trimDb = 0.0f;
    bool zeroGuard = true;
    float outDb = 0.0f;
};

// One chunk's input and output peaks, as the level feed hands them on.
struct ReferencePair
{
    float input = 0.0f;
    float output = 0.0f;
};

class ReferenceChain
{
public:
    ReferenceChain(int numChannels, double sampleRate, float initialGainDb)
        : channels(static_cast<size_t>(numChannels)),
          smoothing(static_cast<float>(1.0 - std::exp(-1.0 / (sampleRate * static_cast<double>(0.01f))))),
          g(ondrel::dsp::powerOfTen(initialGainDb / 20.0f)),
          samplesPerChunk(static_cast<int>(std::lround(sampleRate / (44100.0 / 512.0))))
    {
        for (auto& c : channels)
            c.oversampler.reset(1);
    }

    // The smoothed input gain after the samples processed so far, and the smoothing step.
    float gain() const { return g; }
    float gainSmoothing() const { return smoothing; }

    // The level pairs of the chunks completed so far, oldest first; taken out.
    std::vector<ReferencePair> takePairs() { return std::exchange(pairs, {}); }

    // Processes one host block in place: data[ch][i].
    void process(std::vector<std::vector<float>>& data, size_t start, size_t n, const ChainSettings& s)
    {
        const ondrel::dsp::ClipCurve curve(s.sizeDb, s.shape, s.cropPercent);
        const float target = ondrel::dsp::powerOfTen(s.gainDb / 20.0f);
        const float trim = ondrel::dsp::powerOfTen(s.trimDb / 20.0f);
        const float out = ondrel::dsp::powerOfTen(s.outDb / 20.0f);

        // The first block with samples starts with the gain where its glide towards the
        // target comes to rest: stepped until a step no longer changes it.
        if (! started && n > 0)
        {
            while (g + (target - g) * smoothing != g)
                g = g + (target - g) * smoothing;
            started = true;
        }

        for (size_t i = start; i < start + n; ++i)
        {
            g = g + (target - g) * smoothing;
            const float h = trim * g;
            for (size_t ch = 0; ch < channels.size(); ++ch)
            {
                // One host sample at a time through the oversampler and the one-sample curve.
                auto& os = channels[ch].oversampler;
                // A product the chain cannot carry (a NaN or an infinity at the input, or
                // beyond 2^100 after the gain) counts as 0, for the meter and all that follows.
                float x = g * data[ch][i];
                if (! (std::abs(x) <= 0x1p100f))
                    x = 0.0f;
                if (std::abs(x) > inputPeak)
                    inputPeak = std::abs(x);
                os.upsample(&x, 1);
                for (int k = 0; k < 8; ++k)
                    os.oversampledData()[k] = curve.apply(os.oversampledData()[k]);
                os.downsample(&x, 1);
                if (! os.memoriesAreFinite())
                    os.clearMemories();

                const float t = trim * x;
                float y;
                if (s.zeroGuard)
                {
                    const float z = t < -0.99999f ? -0.99999f : (t > 0.99999f ? 0.99999f : t);
                    if (std::abs(z) > outputPeak)
                        outputPeak = std::abs(z);
                    y = (s.compensate ? z / h : z) * out;
                }
                else
                {
                    if (std::abs(t) > outputPeak)
                        outputPeak = std::abs(t);
                    y = s.compensate ? (t / h) * out : out * t;
                }
                data[ch][i] = y;
            }

            // The level feed: every samplesPerChunk samples, the chunk's two peaks.
            if (++chunkSamples == samplesPerChunk)
            {
                pairs.push_back({ inputPeak, outputPeak });
                inputPeak = outputPeak = 0.0f;
                chunkSamples = 0;
            }
        }
    }

private:
    struct Channel
    {
        ondrel::dsp::Oversampling<float> oversampler;
    };
    std::vector<Channel> channels;
    float smoothing;
    float g;
    bool started = false; // a block with samples has been processed
    int samplesPerChunk;
    int chunkSamples = 0;
    float inputPeak = 0.0f, outputPeak = 0.0f;
    std::vector<ReferencePair> pairs;
};
} // namespace ondrel::test
