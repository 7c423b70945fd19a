#pragma once

#include <array>
#include <atomic>
#include <cstdint>

// One chunk's peak magnitudes, linear (1.0 = full scale): the input after the input gain and
// before the curve, the output after trim and Zero Guard, before compensation and output gain.
struct LevelPair
{
    float input = 0.0f;
    float output = 0.0f;
};

// The level feed between the audio thread (the one writer) and the meter (the one reader),
// both sides wait-free and allocation-free. It keeps the newest `capacity` pairs: when it is
// full, the writer drops the oldest pair rather than the new one.
//
// The two counts are the pairs written and the pairs taken or dropped since the start
// (unsigned, wrapping at 2^32; a pair's slot is its count modulo `slots`, which divides 2^32),
// so write - read is the number of pairs held. Only the writer moves the write count. Both
// sides move the read count, and both only by a compare-exchange from the value they saw to
// the next one, so neither can undo the other's step:
//   - the writer, finding the ring full, drops the oldest pair by moving the read count on; if
//     the reader took a pair in the meantime the exchange fails, and there is room anyway;
//   - the reader copies the oldest pair out of its slot and then moves the read count on. If
//     the exchange fails, the writer dropped that pair meanwhile (and may be writing its slot
//     anew), so the copy is thrown away and the now oldest pair is taken instead.
// A successful exchange proves the slot was not rewritten during the copy: the writer rewrites
// a slot only after moving the read count past it. (Only 2^32 drops during one copy could
// fool the exchange.) The slots are read and written as atomics, since a copy thrown away may
// have overlapped a write.
class LevelRing
{
public:
    static constexpr std::uint32_t slots = 128;
    static constexpr std::uint32_t capacity = slots - 1;

    LevelRing() = default;

    /** Starts both counts at `count` instead of 0 (for tests of the wrap at 2^32). */
    explicit LevelRing(std::uint32_t count) noexcept : readCount(count), writeCount(count) {}

    /** Writer side (audio thread): adds the pair, dropping the oldest one if the ring is full. */
    void push(LevelPair pair) noexcept
    {
        const std::uint32_t w = writeCount.load(std::memory_order_relaxed);
        std::uint32_t r = readCount.load(std::memory_order_acquire);
        if (w - r >= capacity)
            readCount.compare_exchange_strong(r, r + 1, std::memory_order_acq_rel, std::memory_order_acquire);
        storeSlot(ring[w % slots], pair);
        writeCount.store(w + 1, std::memory_order_release);
    }

    /** Reader side (message thread): takes the oldest pair; false if there is none, or if the
        writer kept dropping the pair being taken (a few times in a row: the reader then stops
        rather than wait, and finds the newest pairs at its next call). */
    bool pop(LevelPair& out) noexcept
    {
        return pop(out, [] {});
    }

    /** pop with `pause` called between copying the pair out and taking it: the point where
        the writer can overtake the reader (tests call push there). */
    template <typename Pause>
    bool pop(LevelPair& out, Pause&& pause)
    {
        std::uint32_t r = readCount.load(std::memory_order_acquire);
        for (int attempt = 0; attempt < maximumAttempts; ++attempt)
        {
            if (writeCount.load(std::memory_order_acquire) == r)
                return false;
            const LevelPair pair = loadSlot(ring[r % slots]);
            pause();
            // On failure r becomes the read count the writer left: the next oldest pair.
            if (readCount.compare_exchange_strong(r, r + 1, std::memory_order_acq_rel, std::memory_order_acquire))
            {
                out = pair;
                return true;
            }
        }
        return false;
    }

private:
    static constexpr int maximumAttempts = 4;

    static void storeSlot(LevelPair& slot, LevelPair pair) noexcept
    {
        std::atomic_ref<float>(slot.input).store(pair.input, std::memory_order_relaxed);
        std::atomic_ref<float>(slot.output).store(pair.output, std::memory_order_relaxed);
    }

    static LevelPair loadSlot(LevelPair& slot) noexcept
    {
        return { std::atomic_ref<float>(slot.input).load(std::memory_order_relaxed),
                 std::atomic_ref<float>(slot.output).load(std::memory_order_relaxed) };
    }

    std::array<LevelPair, slots> ring {};
    std::atomic<std::uint32_t> readCount { 0 };
    std::atomic<std::uint32_t> writeCount { 0 };
};
