// Three threads on one processor, as a host and the editor use it:
//  - the audio thread runs processBlock without pause, with block sizes changing all the time,
//    and processBlockBypassed for stretches (the host's bypass);
//  - a host thread saves and loads the state and moves parameters as automation does;
//  - the message thread builds and destroys editors, and while one is open drains the level ring
//    as the meter does (so the ring fills up while none is, and the audio thread's dropping of
//    the oldest pair meets the reader).
// It runs for a bounded time (seconds, the first argument; 3 by default) and then checks that
// nothing non-finite came out of finite input and that every level pair the meter received is
// one the audio could have produced. Built with ThreadSanitizer (scripts/sanitizers.sh) it also
// proves the sharing race-free: any report ends the process with TSan's exit code.
//
// Nothing is suppressed. The level ring needs no exception either: when it is full the audio
// thread drops the oldest pair and may write the very slot the meter is copying, and the slots
// are accessed atomically, so that is no data race (the meter then throws its copy away; see
// source/LevelRing.h).
//
// First, the level ring alone, at full speed: a writer pushing numbered pairs in bursts that
// overrun the ring, a reader taking them; every pair taken must be whole (its two halves from
// one push) and newer than the one before (dropped pairs are skipped, none comes twice or out
// of order).

#include "ClipCurve.h"
#include "Oversampling.h"
#include "TestProcessor.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace ondrel::test;

namespace
{
constexpr float inputAmplitude = 1.0f;

// The largest magnitude the down-sampling filters can give for an 8x signal bounded by 1.0:
// the L1 norm of their impulse response at the 8x rate (one impulse per phase of 8).
float downsamplingGainBound()
{
    constexpr int length = 512;
    double sum = 0.0;
    for (int phase = 0; phase < 8; ++phase)
    {
        ondrel::dsp::Oversampling<float> os;
        os.reset(length);
        std::vector<float> host(length, 0.0f);
        os.upsample(host.data(), length);
        std::fill(os.oversampledData(), os.oversampledData() + 8 * length, 0.0f);
        os.oversampledData()[phase] = 1.0f;
        os.downsample(host.data(), length);
        for (float v : host)
            sum += std::abs(static_cast<double>(v));
    }
    return static_cast<float>(sum);
}

// The level ring on its own, for the given time; returns the number of faults seen.
long ringStress(double seconds, long& taken)
{
    LevelRing ring;
    std::atomic<bool> stop { false };
    std::thread writer(
        [&]
        {
            std::mt19937 rng(5);
            for (std::uint32_t n = 1; ! stop.load(std::memory_order_relaxed);)
            {
                const auto burst = 1 + rng() % 300; // up to more than twice the ring
                for (std::uint32_t k = 0; k < burst; ++k, ++n)
                    ring.push({ static_cast<float>(n % 16777216u), -static_cast<float>(n % 16777216u) });
                std::this_thread::yield();
            }
        });

    long faults = 0;
    float last = 0.0f;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end)
    {
        LevelPair pair;
        while (ring.pop(pair))
        {
            ++taken;
            // Numbers wrap at 2^24 (exact in a float); a wrap shows as a drop to a small number.
            const bool whole = pair.output == -pair.input;
            const bool newer = pair.input > last || (last > 16000000.0f && pair.input < 1000000.0f);
            if (! whole || ! newer)
            {
                if (faults++ < 5)
                    std::fprintf(stderr, "FAILED: level ring gave {%g, %g} after %g\n", static_cast<double>(pair.input),
                                 static_cast<double>(pair.output), static_cast<double>(last));
            }
            last = pair.input;
        }
        std::this_thread::yield();
    }
    stop = true;
    writer.join();
    return faults;
}

// Failures found on any thread; the first few are printed at the end.
struct Findings
{
    std::mutex lock;
    std::vector<std::string> messages;
    std::atomic<long> count { 0 };

    void add(std::string message)
    {
        if (count.fetch_add(1) < 10)
        {
            const std::scoped_lock hold(lock);
            messages.push_back(std::move(message));
        }
    }
};
} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;

    long ringPairs = 0;
    const long ringFaults = ringStress(std::min(1.0, seconds / 3.0), ringPairs);
    std::printf("level ring alone: %ld pairs taken\n", ringPairs);
    if (ringFaults > 0 || ringPairs == 0)
        return 1;

    juce::ScopedJuceInitialiser_GUI framework;
    const bool haveDisplay = std::getenv("DISPLAY") != nullptr;

    auto processor = makeProcessor();
    processor->prepareToPlay(48000.0, 1024);

    // Bounds on what a level pair can hold: the input after at most +24 dB of gain, the output
    // of a curve bounded by 1.0 after the down-sampling filters and a trim of at most 0 dB.
    const float inputBound = inputAmplitude * ondrel::dsp::powerOfTen(24.0f / 20.0f) * 1.0001f;
    const float outputBound = downsamplingGainBound() * 1.0001f;

    Findings findings;
    std::atomic<bool> stop { false };
    std::atomic<long> blocks { 0 }, stateSaves { 0 }, stateLoads { 0 }, parameterChanges { 0 };

    std::thread audio(
        [&]
        {
            std::mt19937 rng(1);
            std::uniform_real_distribution<float> sample(-inputAmplitude, inputAmplitude);
            const int sizes[] = { 1, 2, 17, 64, 128, 441, 480, 512, 1000, 1024, 1500, 4096 };
            juce::AudioBuffer<float> buffer(2, 4096);
            juce::MidiBuffer midi;
            for (long b = 0; ! stop.load(std::memory_order_relaxed); ++b)
            {
                const int n = sizes[static_cast<size_t>(rng()) % std::size(sizes)];
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < n; ++i)
                        buffer.setSample(ch, i, sample(rng));
                juce::AudioBuffer<float> view(buffer.getArrayOfWritePointers(), 2, n);
                // Now and then a stretch of the host's bypass, with its fades.
                if ((b / 50) % 4 == 3)
                    processor->processBlockBypassed(view, midi);
                else
                    processor->processBlock(view, midi);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < n; ++i)
                        if (! std::isfinite(view.getSample(ch, i)))
                            findings.add("non-finite output in block " + std::to_string(b));
                blocks.fetch_add(1, std::memory_order_relaxed);
            }
        });

    std::thread host(
        [&]
        {
            std::mt19937 rng(2);
            std::uniform_real_distribution<float> unit(0.0f, 1.0f);
            std::vector<juce::MemoryBlock> saved;
            const auto& parameters = processor->getParameters();
            while (! stop.load(std::memory_order_relaxed))
            {
                switch (rng() % 4)
                {
                    case 0:
                    {
                        juce::MemoryBlock state;
                        processor->getStateInformation(state);
                        if (state.getSize() == 0)
                            findings.add("empty state");
                        if (saved.size() < 16)
                            saved.push_back(std::move(state));
                        else
                            saved[rng() % saved.size()] = std::move(state);
                        stateSaves.fetch_add(1, std::memory_order_relaxed);
                        break;
                    }
                    case 1:
                        if (! saved.empty())
                        {
                            const auto& state = saved[rng() % saved.size()];
                            processor->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
                            stateLoads.fetch_add(1, std::memory_order_relaxed);
                        }
                        break;
                    default:
                    {
                        // A short automation ramp on one parameter.
                        auto* p = parameters[static_cast<int>(rng() % static_cast<unsigned>(parameters.size()))];
                        p->beginChangeGesture();
                        for (int step = 0; step < 8; ++step)
                            p->setValueNotifyingHost(unit(rng));
                        p->endChangeGesture();
                        parameterChanges.fetch_add(8, std::memory_order_relaxed);
                        break;
                    }
                }
            }
        });

    // The message thread: an editor every other tenth of the frames, and while it is open the
    // meter's drain at every frame.
    long pairs = 0, editors = 0;
    const auto drain = [&]
    {
        LevelPair pair;
        while (processor->popLevelPair(pair))
        {
            ++pairs;
            const bool inputOk = std::isfinite(pair.input) && pair.input >= 0.0f && pair.input <= inputBound;
            const bool outputOk = std::isfinite(pair.output) && pair.output >= 0.0f && pair.output <= outputBound;
            if (! inputOk || ! outputOk)
                findings.add("impossible level pair {" + std::to_string(pair.input) + ", " + std::to_string(pair.output) + "}");
        }
        if (processor->getChunkSeconds() != 557.0 / 48000.0)
            findings.add("chunk seconds changed");
    };

    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    // As a host's wrapper does: the processor is told before its window goes.
    const auto closeEditor = [&]
    {
        if (editor != nullptr)
            processor->editorBeingDeleted(editor.get());
        editor.reset();
    };
    for (int frame = 0; std::chrono::steady_clock::now() < end; ++frame)
    {
        if (editor != nullptr)
            drain();
        if (frame % 10 == 0)
        {
            if (editor != nullptr)
                closeEditor();
            else
            {
                editor.reset(processor->createEditorIfNeeded());
                if (editor == nullptr)
                    findings.add("no editor");
                else if (haveDisplay)
                {
                    editor->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
                    editor->setVisible(true);
                }
                ++editors;
            }
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    closeEditor();

    stop = true;
    audio.join();
    host.join();
    drain();

    std::printf("%ld blocks, %ld state saves, %ld state loads, %ld parameter changes, %ld level pairs, %ld editors\n",
                blocks.load(), stateSaves.load(), stateLoads.load(), parameterChanges.load(), pairs, editors);
    // The run proves something only if every kind of traffic really overlapped.
    if (blocks == 0 || stateSaves == 0 || stateLoads == 0 || parameterChanges == 0 || pairs == 0 || editors == 0)
        findings.add("a thread did not get to work");

    for (const auto& m : findings.messages)
        std::fprintf(stderr, "FAILED: %s\n", m.c_str());
    return findings.count == 0 ? 0 : 1;
}
