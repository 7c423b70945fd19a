// The processing chain under the real-time sanitizer: every processBlock runs inside a real-time
// scope, where any allocation, lock or blocking call ends the process with a report. Built only
// with clang 19's RealtimeSanitizer runtime linked in (scripts/sanitizers.sh).

#include "TestProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

extern "C"
{
void __rtsan_realtime_enter();
void __rtsan_realtime_exit();
}

using namespace ondrel::test;

namespace
{
// What a host's audio thread promises for the length of a callback.
struct RealtimeScope
{
    RealtimeScope() { __rtsan_realtime_enter(); }
    ~RealtimeScope() { __rtsan_realtime_exit(); }
    RealtimeScope(const RealtimeScope&) = delete;
    RealtimeScope& operator=(const RealtimeScope&) = delete;
};

void allocateInRealtime()
{
    RealtimeScope scope;
    void* volatile p = std::malloc(64);
    std::free(p);
}

void lockInRealtime()
{
    static std::mutex m;
    RealtimeScope scope;
    const std::scoped_lock hold(m);
}
} // namespace

// The sanitizer is really watching: the same calls inside a scope are reported and fatal,
// outside one they are not.
TEST(RealtimeSanitizer, ReportsWhatTheAudioThreadMustNotDo)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(allocateInRealtime(), "Real-time violation: .*`malloc`");
    EXPECT_DEATH(lockInRealtime(), "Real-time violation: .*`pthread_mutex_lock`");

    void* volatile p = std::malloc(64);
    std::free(p);
    static std::mutex m;
    const std::scoped_lock hold(m);
}

// Every sample rate, mono and stereo, block sizes from empty to five times the prepared size,
// while another thread automates every parameter and saves and loads the state.
TEST(RealtimeSanitizer, ProcessBlockMakesNoUnsafeCall)
{
    const double rates[] = { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 352800.0, 384000.0 };
    const int blockSizes[] = { 0, 1, 3, 64, 480, 512, 1000, 1024, 2048, 5000 };
    long blocks = 0;

    for (double rate : rates)
    {
        for (int channels : { 1, 2 })
        {
            auto p = makeProcessor();
            const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add(set);
            layout.outputBuses.add(set);
            ASSERT_TRUE(p->setBusesLayout(layout));
            p->prepareToPlay(rate, 1024);

            std::atomic<bool> stop { false };
            std::thread host(
                [&]
                {
                    std::mt19937 rng(7);
                    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
                    juce::MemoryBlock state;
                    while (! stop.load())
                    {
                        for (auto* parameter : p->getParameters())
                            parameter->setValueNotifyingHost(unit(rng));
                        p->getStateInformation(state);
                        p->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
                    }
                });

            std::mt19937 rng(11);
            std::uniform_real_distribution<float> sample(-2.0f, 2.0f);
            juce::AudioBuffer<float> buffer(channels, 5000);
            juce::MidiBuffer midi;
            for (int round = 0; round < 120; ++round)
            {
                const int n = blockSizes[static_cast<size_t>(round) % std::size(blockSizes)];
                for (int ch = 0; ch < channels; ++ch)
                    for (int i = 0; i < n; ++i)
                        buffer.setSample(ch, i, sample(rng));
                juce::AudioBuffer<float> view(buffer.getArrayOfWritePointers(), channels, n);
                {
                    // Stretches of the host's bypass: both entries and the fades between them.
                    RealtimeScope scope;
                    if ((round / 7) % 3 == 1)
                        p->processBlockBypassed(view, midi);
                    else
                        p->processBlock(view, midi);
                }
                ++blocks;
            }

            stop = true;
            host.join();
        }
    }
    // Reaching this line is the result: a violation would have ended the process.
    EXPECT_EQ(blocks, static_cast<long>(std::size(rates)) * 2 * 120);
}
