// Counts heap allocations made on the audio thread while it runs processBlock (the counter is
// tests/support/AllocationHooks).

#include "TestProcessor.h"
#include "../support/AllocationHooks.h"

#include <gtest/gtest.h>

#include <new>
#include <random>

using namespace ondrel::test;

TEST(Realtime, ProcessBlockNeverAllocates)
{
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> sample(-2.0f, 2.0f);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const int blockSizes[] = { 1, 2, 3, 31, 64, 100, 128, 441, 480, 512, 1000, 1024, 2048, 4096 };
    long blocks = 0, allocations = 0;

    for (double rate : { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 384000.0 })
    {
        for (int channels : { 1, 2 })
        {
            auto p = makeProcessor();
            ASSERT_TRUE(setChannels(*p, channels));
            p->prepareToPlay(rate, 1024);

            juce::AudioBuffer<float> buffer(channels, 8192); // blocks up to 8x the prepared size
            juce::MidiBuffer midi;
            for (int round = 0; round < 150; ++round)
            {
                // Parameter changes between blocks, as automation makes them (not counted: they
                // happen on another thread in a host).
                for (auto* parameter : p->getParameters())
                    parameter->setValue(unit(rng));

                const int n = round % 10 == 9 ? 3000 + round * 20 : blockSizes[static_cast<size_t>(round) % std::size(blockSizes)];
                for (int ch = 0; ch < channels; ++ch)
                    for (int i = 0; i < n; ++i)
                        buffer.setSample(ch, i, sample(rng));

                juce::AudioBuffer<float> view(buffer.getArrayOfWritePointers(), channels, n);
                {
                    // Stretches of the host's bypass, so both entries and the fades between
                    // them are counted.
                    CountAllocationsOnThisThread counting;
                    if ((round / 7) % 3 == 1)
                        p->processBlockBypassed(view, midi);
                    else
                        p->processBlock(view, midi);
                    allocations += counting.count();
                }
                ++blocks;
            }
        }
    }
    EXPECT_EQ(allocations, 0) << "over " << blocks << " blocks";
}

TEST(Realtime, TheCounterSeesAllocations)
{
    CountAllocationsOnThisThread counting;
    void* p = ::operator new(16); // a direct call cannot be elided
    ::operator delete(p);
    EXPECT_EQ(counting.count(), 1);
}
