// Counts heap allocations made on the audio thread while it runs processBlock: global operator
// new/delete and, where no sanitizer owns them, malloc and friends are routed through counters
// that only count on a thread that has armed them.

#include "TestProcessor.h"
#include "../support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>

namespace ondrel::test
{
thread_local bool countingHere = false;
std::atomic<long> allocationsSeen { 0 };
} // namespace ondrel::test

namespace
{
inline void noteAllocation() noexcept
{
    if (ondrel::test::countingHere)
        ondrel::test::allocationsSeen.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

void* operator new(std::size_t size)
{
    noteAllocation();
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void* operator new(std::size_t size, std::align_val_t align)
{
    noteAllocation();
    if (void* p = std::aligned_alloc(static_cast<std::size_t>(align), (size + static_cast<std::size_t>(align) - 1) & ~(static_cast<std::size_t>(align) - 1)))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) { return operator new(size, align); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

#if defined(__GLIBC__) && ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
 #if defined(__has_feature)
  #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
   #define ONDREL_NO_MALLOC_HOOKS 1
  #endif
 #endif
 #ifndef ONDREL_NO_MALLOC_HOOKS
// C allocations too (the framework or a library could use them directly).
extern "C"
{
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);

void* malloc(std::size_t size)
{
    noteAllocation();
    return __libc_malloc(size);
}
void* calloc(std::size_t n, std::size_t size)
{
    noteAllocation();
    return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t size)
{
    noteAllocation();
    return __libc_realloc(p, size);
}
}
 #endif
#endif

using namespace ondrel::test;

TEST(Realtime, ProcessBlockNeverAllocates)
{
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> sample(-2.0f, 2.0f);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const int blockSizes[] = { 1, 2, 3, 31, 64, 100, 128, 441, 480, 512, 1000, 1024, 2048, 4096 };
    long blocks = 0;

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
                }
                ++blocks;
            }
        }
    }
    EXPECT_EQ(allocationsSeen.load(), 0) << "over " << blocks << " blocks";
}

TEST(Realtime, TheCounterSeesAllocations)
{
    const long before = allocationsSeen.load();
    {
        CountAllocationsOnThisThread counting;
        void* p = ::operator new(16); // a direct call cannot be elided
        ::operator delete(p);
    }
    EXPECT_GT(allocationsSeen.load(), before);
}
