#pragma once

// The chain as a developer would first write it with the framework's own oversampler: the same
// parameters and steps as the processor (smoothed input gain with its peak, 8x up, the curve one
// sample at a time, 8x down, trim, Zero Guard, output peak, compensation, output gain), every
// step a plain per-sample loop, the rate change done by juce::dsp::Oversampling with three
// polyphase IIR half-band stages at its maximum quality. It is the yardstick for the
// processor's chain, not a model of it: its filters differ, so its output does too.

#include "ClipCurve.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <memory>

namespace bench
{

/** The framework's 8x oversampler as a JUCE developer would set it up for a clipper. */
inline std::unique_ptr<juce::dsp::Oversampling<float>> makePeerOversampler (int channels, int maximumBlockSize)
{
    auto os = std::make_unique<juce::dsp::Oversampling<float>> (static_cast<size_t> (channels), 3,
                                                                 juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR,
                                                                 true /* isMaxQuality */, false /* useIntegerLatency */);
    os->initProcessing (static_cast<size_t> (maximumBlockSize));
    os->reset();
    return os;
}

struct PeerSettings
{
    float gainDb = 0.0f, shape = 0.0f, sizeDb = 3.34f, cropPercent = 10.0f;
    bool compensate = false;
    float trimDb = 0.0f;
    bool zeroGuard = true;
    float outDb = 0.0f;
};

class PeerChain
{
public:
    PeerChain (int channels, double rate, int maximumBlockSize)
        : oversampling (makePeerOversampler (channels, maximumBlockSize)),
          smoothing (static_cast<float> (1.0 - std::exp (-1.0 / (rate * 0.01))))
    {
    }

    void process (juce::AudioBuffer<float>& buffer, const PeerSettings& s)
    {
        juce::ScopedNoDenormals noDenormals;

        const int n = buffer.getNumSamples();
        const int channels = buffer.getNumChannels();
        const ondrel::dsp::ClipCurve curve (s.sizeDb, s.shape, s.cropPercent);
        const float target = juce::Decibels::decibelsToGain (s.gainDb, -1000.0f);
        const float trim = juce::Decibels::decibelsToGain (s.trimDb, -1000.0f);
        const float out = juce::Decibels::decibelsToGain (s.outDb, -1000.0f);

        float g = smoothedGain;
        for (int i = 0; i < n; ++i)
        {
            g += (target - g) * smoothing;
            for (int ch = 0; ch < channels; ++ch)
            {
                const float v = g * buffer.getSample (ch, i);
                inputPeak = std::max (inputPeak, std::abs (v));
                buffer.setSample (ch, i, v);
            }
        }

        juce::dsp::AudioBlock<float> block (buffer);
        auto high = oversampling->processSamplesUp (block);
        for (size_t ch = 0; ch < high.getNumChannels(); ++ch)
        {
            float* data = high.getChannelPointer (ch);
            for (size_t i = 0; i < high.getNumSamples(); ++i)
                data[i] = curve.apply (data[i]);
        }
        oversampling->processSamplesDown (block);

        g = smoothedGain;
        for (int i = 0; i < n; ++i)
        {
            g += (target - g) * smoothing;
            for (int ch = 0; ch < channels; ++ch)
            {
                float t = trim * buffer.getSample (ch, i);
                if (s.zeroGuard)
                    t = juce::jlimit (-0.99999f, 0.99999f, t);
                outputPeak = std::max (outputPeak, std::abs (t));
                buffer.setSample (ch, i, (s.compensate ? t / (trim * g) : t) * out);
            }
        }
        smoothedGain = g;
    }

    float peaks() const { return inputPeak + outputPeak; }

private:
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampling;
    float smoothing;
    float smoothedGain = 1.0f;
    float inputPeak = 0.0f, outputPeak = 0.0f;
};

} // namespace bench
