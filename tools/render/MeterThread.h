#pragma once

#include "Loudness.h"
#include "Meters.h"

#include <array>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ondrel::render
{
// The meters of one render: the output's peaks and loudness, and the input's loudness measured
// on what the processor makes of it (a non-finite sample as 0). The input's loudness is measured
// in line. With a thread of their own the output's meters, the larger share of the work, take
// copies of the blocks and measure beside the render, in the same order, so the figures are the
// same either way; a batch, whose files already run side by side, measures everything in line.
// Without loudness (withLoudness false: --no-meters) only the output's sample peak and its
// samples over -0.1 dBFS are measured, in line: no true peak, no loudness.
class RenderMeters
{
public:
    // numChannels 1 or 2.
    RenderMeters(int numChannels, double sampleRate, bool ownThread, bool withLoudness = true);
    ~RenderMeters();

    RenderMeters(const RenderMeters&) = delete;
    RenderMeters& operator=(const RenderMeters&) = delete;

    // The input as the processor gets it.
    void input(const float* const* samples, int numSamples);
    // The output as it was written.
    void written(const float* const* samples, int numSamples);

    // Waits for every block to be measured. Throws what a meter threw.
    void finish();

    const OutputMeter& outputPeaks() const { return output; }
    // Empty figures without loudness.
    LoudnessFigures inputFigures() const { return inputLoudness ? inputLoudness->figures() : LoudnessFigures {}; }
    LoudnessFigures outputFigures() const { return outputLoudness ? outputLoudness->figures() : LoudnessFigures {}; }

private:
    struct Block
    {
        int length = 0;
        std::array<std::vector<float>, 2> samples;
    };

    void measure(const float* const* samples, int numSamples);
    void drain();
    void stop();

    static constexpr std::size_t maximumQueued = 64;

    std::size_t channels;
    OutputMeter output;            // on the worker, if there is one
    std::unique_ptr<LoudnessMeter> inputLoudness;  // on the render's thread
    std::unique_ptr<LoudnessMeter> outputLoudness; // on the worker, if there is one
    std::array<std::vector<float>, 2> inputScratch;

    std::mutex mutex;
    std::condition_variable ready;
    std::condition_variable space;
    std::deque<Block> queue;
    bool finished = false;
    std::exception_ptr failure;
    std::thread worker;
};
} // namespace ondrel::render
