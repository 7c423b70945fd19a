// The framework's oversampler on the same input as OversamplingBench.cpp: two channels, three
// polyphase IIR half-band stages at maximum quality, up and straight back down.

#include "BenchSupport.h"
#include "PeerChain.h"

#include <benchmark/benchmark.h>

namespace
{

using bench::Load;

void oversamplerPeer (benchmark::State& state, Load load)
{
    const bench::FlushDenormals flush;
    const auto input = bench::oversamplerInput (load);
    auto os = bench::makePeerOversampler (bench::numChannels, bench::blockSize);
    juce::AudioBuffer<float> buffer (bench::numChannels, bench::blockSize);

    std::size_t b = 0;
    for (auto _ : state)
    {
        const auto start = bench::blockStart (b++);
        for (int ch = 0; ch < bench::numChannels; ++ch)
            buffer.copyFrom (ch, 0, input[static_cast<std::size_t> (ch)].data() + start, bench::blockSize);
        juce::dsp::AudioBlock<float> block (buffer);
        auto high = os->processSamplesUp (block);
        benchmark::DoNotOptimize (high.getChannelPointer (0));
        benchmark::ClobberMemory();
        os->processSamplesDown (block);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }
    bench::reportPerChannelSample (state, bench::numChannels);
}

} // namespace

BENCHMARK_CAPTURE (oversamplerPeer, busy, Load::busy);
BENCHMARK_CAPTURE (oversamplerPeer, quiet, Load::quiet);
