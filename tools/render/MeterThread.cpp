/*
 * Passes written output blocks through a bounded queue to a worker thread that measures them, or
 * measures them on the spot when there is no worker. written() waits on space while the queue is
 * full, and drain() waits on ready while it is empty. The mutex guards queue, finished and
 * failure. The output's meters belong to the worker until stop() has joined it, so call finish()
 * before reading the output's figures.
 */
#include "MeterThread.h"

#include <algorithm>
#include <cmath>

namespace ondrel::render
{
RenderMeters::RenderMeters(int numChannels, double sampleRate, bool ownThread, bool withLoudness)
    : channels(static_cast<std::size_t>(numChannels)), output(numChannels, withLoudness)
{
    if (withLoudness)
    {
        inputLoudness = std::make_unique<LoudnessMeter>(numChannels, sampleRate);
        outputLoudness = std::make_unique<LoudnessMeter>(numChannels, sampleRate);
    }
    // Started last, because drain() uses outputLoudness, which has to be in place by then.
    if (ownThread && withLoudness)
        worker = std::thread([this] { drain(); });
}

RenderMeters::~RenderMeters()
{
    stop();
}

void RenderMeters::input(const float* const* samples, int numSamples)
{
    if (inputLoudness == nullptr)
        return;
    std::array<const float*, 2> pointers {};
    for (std::size_t ch = 0; ch < channels; ++ch)
    {
        auto& finite = inputScratch[ch];
        finite.resize(static_cast<std::size_t>(numSamples));
        std::transform(samples[ch], samples[ch] + numSamples, finite.begin(),
                       [](float sample) { return std::isfinite(sample) ? sample : 0.0f; });
        pointers[ch] = finite.data();
    }
    inputLoudness->process(pointers.data(), numSamples);
}

void RenderMeters::written(const float* const* samples, int numSamples)
{
    if (! worker.joinable())
    {
        measure(samples, numSamples);
        return;
    }
    Block block;
    block.length = numSamples;
    for (std::size_t ch = 0; ch < channels; ++ch)
        block.samples[ch].assign(samples[ch], samples[ch] + numSamples);
    std::unique_lock<std::mutex> lock(mutex);
    // A failure has to end the wait too: drain() has returned by then and would make no more
    // space.
    space.wait(lock, [this] { return queue.size() < maximumQueued || failure; });
    if (failure)
        return; // finish() reports it
    queue.push_back(std::move(block));
    lock.unlock();
    ready.notify_one();
}

void RenderMeters::finish()
{
    stop();
    if (failure)
        std::rethrow_exception(failure);
    output.finish();
}

void RenderMeters::measure(const float* const* samples, int numSamples)
{
    output.process(samples, numSamples);
    if (outputLoudness != nullptr)
        outputLoudness->process(samples, numSamples);
}

void RenderMeters::drain()
{
    for (;;)
    {
        std::unique_lock<std::mutex> lock(mutex);
        ready.wait(lock, [this] { return ! queue.empty() || finished; });
        // Being finished is not enough to leave: blocks still queued are measured first.
        if (queue.empty())
            return;
        auto block = std::move(queue.front());
        queue.pop_front();
        // Measuring runs without the lock, so the render can queue blocks meanwhile.
        lock.unlock();
        space.notify_one();
        try
        {
            std::array<const float*, 2> pointers {};
            for (std::size_t ch = 0; ch < channels; ++ch)
                pointers[ch] = block.samples[ch].data();
            measure(pointers.data(), block.length);
        }
        catch (...)
        {
            // An exception leaving the thread would end the program, so it is kept for finish() to
            // rethrow.
            const std::lock_guard<std::mutex> relock(mutex);
            failure = std::current_exception();
            queue.clear();
            space.notify_all();
            return;
        }
    }
}

void RenderMeters::stop()
{
    // Also true on a second call, as when the destructor follows finish().
    if (! worker.joinable())
        return;
    {
        // Set under the mutex, or drain() could test its condition, miss the change and sleep
        // through the notification.
        const std::lock_guard<std::mutex> lock(mutex);
        finished = true;
    }
    ready.notify_one();
    worker.join();
}
} // namespace ondrel::render
