// The whole chain, host block in, host block out: the processor's processBlock against the
// peer chain (the framework's oversampler with the one-sample curve between), on the same
// stereo 48 kHz signal in 512-sample blocks, for both loads of BenchSupport.h. The processor
// runs with every parameter at its default except "gain", which the load sets. The
// chainOursBlocks rows take the same 512 samples per iteration as host blocks of 1 to 512
// samples each, as hosts at low latency call processBlock: what a call costs besides its
// samples.

#include "BenchSupport.h"
#include "PeerChain.h"

#include "ClipCurve.h"
#include "Oversampling.h"
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{

using bench::Load;

/** Copies block b of the signal into the work buffer, as a host hands over a fresh block. */
void fillBlock (juce::AudioBuffer<float>& buffer, const std::vector<std::vector<float>>& signal, std::size_t b)
{
    const auto start = bench::blockStart (b);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        buffer.copyFrom (ch, 0, signal[static_cast<std::size_t> (ch)].data() + start, bench::blockSize);
}

template <typename Process>
void runBlocks (benchmark::State& state, Load load, Process&& process)
{
    const auto signal = bench::chainInput (load);
    juce::AudioBuffer<float> buffer (bench::numChannels, bench::blockSize);

    // One second first: the input gain glides to its target and the filters fill.
    std::size_t b = 0;
    for (; b < static_cast<std::size_t> (bench::sampleRate) / bench::blockSize; ++b)
    {
        fillBlock (buffer, signal, b);
        process (buffer);
    }

    for (auto _ : state)
    {
        fillBlock (buffer, signal, b++);
        process (buffer);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }
    bench::reportPerChannelSample (state, bench::numChannels);
}

/** A processor as a host makes one, "gain" as the load sets it, prepared for blocks of blockSize. */
std::unique_ptr<OndrelAudioProcessor> preparedProcessor (Load load, int blockSize)
{
    std::unique_ptr<OndrelAudioProcessor> processor (dynamic_cast<OndrelAudioProcessor*> (createPluginFilter()));
    auto* gain = processor->apvts.getParameter ("gain");
    gain->setValueNotifyingHost (gain->convertTo0to1 (bench::inputGainDb (load)));
    processor->prepareToPlay (bench::sampleRate, blockSize);
    return processor;
}

void chainOurs (benchmark::State& state, Load load)
{
    const auto processor = preparedProcessor (load, bench::blockSize);

    juce::MidiBuffer midi;
    runBlocks (state, load, [&] (juce::AudioBuffer<float>& buffer) { processor->processBlock (buffer, midi); });
}

/** processBlock on each block of the signal as 512 / n calls of n samples, the processor
    prepared for blocks of n (as a host running at n samples announces it). Each call gets a
    buffer that refers to its part of the block, as the plug-in wrappers hand one over. */
void chainOursInBlocks (benchmark::State& state, Load load, int n)
{
    const auto processor = preparedProcessor (load, n);

    juce::MidiBuffer midi;
    juce::AudioBuffer<float> piece;
    runBlocks (state, load, [&] (juce::AudioBuffer<float>& buffer)
    {
        float* const* channels = buffer.getArrayOfWritePointers();
        for (int at = 0; at < buffer.getNumSamples(); at += n)
        {
            piece.setDataToReferTo (channels, buffer.getNumChannels(), at, n);
            processor->processBlock (piece, midi);
        }
    });
}

void chainOursBlocks1 (benchmark::State& state, Load load) { chainOursInBlocks (state, load, 1); }
void chainOursBlocks8 (benchmark::State& state, Load load) { chainOursInBlocks (state, load, 8); }
void chainOursBlocks32 (benchmark::State& state, Load load) { chainOursInBlocks (state, load, 32); }
void chainOursBlocks64 (benchmark::State& state, Load load) { chainOursInBlocks (state, load, 64); }
void chainOursBlocks512 (benchmark::State& state, Load load) { chainOursInBlocks (state, load, 512); }

/** The host's bypass, settled: the input delayed by the latency goes out, while the chain runs
    on a copy of the input so that it is warm when the bypass ends. */
void chainOursBypassed (benchmark::State& state, Load load)
{
    const auto processor = preparedProcessor (load, bench::blockSize);

    juce::MidiBuffer midi;
    runBlocks (state, load, [&] (juce::AudioBuffer<float>& buffer) { processor->processBlockBypassed (buffer, midi); });
}

/** The same with the curve's AVX-512 loop switched off: what a machine with AVX2 but without
    AVX-512 runs. */
void chainOursAvx2 (benchmark::State& state, Load load)
{
    ondrel::dsp::ClipCurve::limitVectorPath (ondrel::dsp::ClipCurve::VectorPath::avx2);
    chainOurs (state, load);
    ondrel::dsp::ClipCurve::limitVectorPath (ondrel::dsp::ClipCurve::VectorPath::avx512);
}

/** The same with every wide loop switched off: what a machine without AVX runs (the x86-64
    baseline the plug-in is built for). */
void chainOursSse2 (benchmark::State& state, Load load)
{
    ondrel::dsp::Oversampling<float>::allowWidePath (false);
    ondrel::dsp::ClipCurve::limitVectorPath (ondrel::dsp::ClipCurve::VectorPath::fourLanes);
    chainOurs (state, load);
    ondrel::dsp::Oversampling<float>::allowWidePath (true);
    ondrel::dsp::ClipCurve::limitVectorPath (ondrel::dsp::ClipCurve::VectorPath::avx512);
}

void chainPeer (benchmark::State& state, Load load)
{
    bench::PeerChain peer (bench::numChannels, bench::sampleRate, bench::blockSize);
    bench::PeerSettings settings;
    settings.gainDb = bench::inputGainDb (load);
    runBlocks (state, load, [&] (juce::AudioBuffer<float>& buffer) { peer.process (buffer, settings); });
    benchmark::DoNotOptimize (peer.peaks());
}

/** The curve on its own, by its block path, on the 8x samples the chain gives it (the
    oversampled signal after the input gain), at the default settings: the part of the chain
    the oversampler's and the gain stages' speed cannot change. */
void curveAlone (benchmark::State& state, Load load)
{
    const bench::FlushDenormals flush;
    const auto input = bench::oversamplerInput (load);
    std::vector<std::vector<float>> high (input.size());
    for (std::size_t ch = 0; ch < input.size(); ++ch)
    {
        ondrel::dsp::Oversampling<float> os;
        os.reset (static_cast<int> (bench::signalLength));
        os.process (std::vector<float> (input[ch]).data(), static_cast<int> (bench::signalLength), [&] (float* data, int count)
        {
            high[ch].insert (high[ch].end(), data, data + count);
        });
    }
    const ondrel::dsp::ClipCurve curve (3.34f, 0.0f, 10.0f);
    std::vector<float> out (8 * bench::blockSize);

    std::size_t b = 0;
    for (auto _ : state)
    {
        const auto start = 8 * bench::blockStart (b++);
        for (const auto& channel : high)
        {
            curve.apply (channel.data() + start, out.data(), 8 * bench::blockSize);
            benchmark::DoNotOptimize (out.data());
            benchmark::ClobberMemory();
        }
    }
    bench::reportPerChannelSample (state, bench::numChannels);
}

} // namespace

BENCHMARK_CAPTURE (curveAlone, busy, Load::busy);
BENCHMARK_CAPTURE (curveAlone, quiet, Load::quiet);
BENCHMARK_CAPTURE (chainOurs, busy, Load::busy);
BENCHMARK_CAPTURE (chainOursBypassed, busy, Load::busy);
BENCHMARK_CAPTURE (chainOursAvx2, busy, Load::busy);
BENCHMARK_CAPTURE (chainOursSse2, busy, Load::busy);
BENCHMARK_CAPTURE (chainPeer, busy, Load::busy);
BENCHMARK_CAPTURE (chainOurs, quiet, Load::quiet);
BENCHMARK_CAPTURE (chainOursBypassed, quiet, Load::quiet);
BENCHMARK_CAPTURE (chainOursAvx2, quiet, Load::quiet);
BENCHMARK_CAPTURE (chainOursSse2, quiet, Load::quiet);
BENCHMARK_CAPTURE (chainPeer, quiet, Load::quiet);
BENCHMARK_CAPTURE (chainOursBlocks1, busy, Load::busy);
BENCHMARK_CAPTURE (chainOursBlocks8, busy, Load::busy);
BENCHMARK_CAPTURE (chainOursBlocks32, busy, Load::busy);
BENCHMARK_CAPTURE (chainOursBlocks64, busy, Load::busy);
BENCHMARK_CAPTURE (chainOursBlocks512, busy, Load::busy);
BENCHMARK_CAPTURE (chainOursBlocks1, quiet, Load::quiet);
BENCHMARK_CAPTURE (chainOursBlocks8, quiet, Load::quiet);
BENCHMARK_CAPTURE (chainOursBlocks32, quiet, Load::quiet);
BENCHMARK_CAPTURE (chainOursBlocks64, quiet, Load::quiet);
BENCHMARK_CAPTURE (chainOursBlocks512, quiet, Load::quiet);
