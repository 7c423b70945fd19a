#pragma once

#include "LevelRing.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <vector>

// The audio thread's side of the level feed: it cuts the signal into chunks of samplesPerChunk
// samples (512 at 44.1 kHz, about 11.6 ms at any rate), keeps the running input and output peak
// of the current chunk, and at each chunk end hands the two peaks to the meter as one LevelPair
// through the ring.
//
// The chain calls it per piece (at most the length given to prepare): the input stage counts
// every sample index of the piece (countInputSample, or countInputRuns), then the output stage
// does the same (countOutputSample, countOutputRuns), then endPiece. The input stage finishes the
// piece before the output stage starts, so the input peaks of the chunks that end in the piece
// wait in chunkInputPeaks, and the k-th output chunk end of the piece takes the k-th of them:
// each pair describes the same samples before and after the chain. Where more chunks end in a
// piece than chunkInputPeaks holds, the input chunk stays open until the next piece's first
// sample, and the output chunks without an input peak of their own are paired with 0.
//
// Peaks are magnitudes; one that is not a number leaves a peak as it is. Nothing here allocates,
// locks or waits after prepare; the consumer side (pop, getChunkSeconds) is the meter's.
class LevelFeed
{
public:
    LevelFeed();

    // Restarts the chunk accounting at this rate (peaks and counts 0, the chunk length
    // fs / 86.1328125 rounded half away from zero, at least 1) with room for the input peak of
    // every chunk that can end within one piece of up to maximumPieceLength samples. The pairs
    // already in the ring stay there for the reader. Allocates: not on the audio thread.
    void prepare(double sampleRate, int maximumPieceLength);

    int getSamplesPerChunk() const noexcept { return samplesPerChunk; }
    // Seconds of audio one pair stands for: samplesPerChunk / fs (512 / 44100 before prepare).
    double getChunkSeconds() const noexcept { return chunkSeconds.load(); }

    // Input stage, once per sample index: the largest magnitude of that index's samples
    // (all channels), then the count.
    void countInputSample(float magnitude) noexcept
    {
        raise(inputPeak, magnitude);
        countInput();
    }

    // The input stage over the piece's n samples in runs: stage(start, length, peak) processes
    // samples [start, start + length) and raises peak by their magnitudes; the samples are then
    // counted. A run ends at the latest with the sample that ends a chunk, so counting a run at
    // once gives what counting each sample gives.
    template <typename Stage>
    void countInputRuns(int n, Stage&& stage)
    {
        inRunsToChunkEnds(n, inputSampleCount, [this] { return inputPeakRoom(); }, [&](int start, int length) { stage(start, length, inputPeak); },
                          [this] { countInput(); });
    }

    // Output stage, once per sample index, as countInputSample; send false counts the chunk
    // ends without handing their pairs on (what a bypassed plug-in shows: nothing).
    void countOutputSample(float magnitude, bool send) noexcept
    {
        raise(outputPeak, magnitude);
        countOutput(send);
    }

    // The output stage in runs, as countInputRuns.
    template <typename Stage>
    void countOutputRuns(int n, bool send, Stage&& stage)
    {
        inRunsToChunkEnds(n, outputSampleCount, [] { return true; }, [&](int start, int length) { stage(start, length, outputPeak); },
                          [this, send] { countOutput(send); });
    }

    // After both stages of a piece: its chunks' input peaks are used up.
    void endPiece() noexcept
    {
        chunkInputPeaks.clear();
        chunkReadPosition = 0;
    }

    // Producer side of the ring (audio thread; public so that tests can fill the ring) and
    // consumer side (the meter): LevelRing.h has the rules.
    void push(LevelPair pair) noexcept { levelRing.push(pair); }
    bool pop(LevelPair& out) noexcept { return levelRing.pop(out); }

private:
    static void raise(float& peak, float magnitude) noexcept
    {
        if (magnitude > peak)
            peak = magnitude;
    }

    bool inputPeakRoom() const noexcept { return chunkInputPeaks.size() < chunkInputPeaks.capacity(); }

    // One sample index counted: at a chunk end the chunk's input peak is kept for the output
    // stage, if there is room; otherwise the chunk stays open (count and peak go on).
    void countInput() noexcept
    {
        if (++inputSampleCount >= samplesPerChunk && inputPeakRoom())
        {
            chunkInputPeaks.push_back(inputPeak);
            inputPeak = 0.0f;
            inputSampleCount = 0;
        }
    }

    // One sample index counted: at a chunk end the pair of the next waiting input peak (0 if
    // none) and the output peak goes to the ring if send says so, and the chunk restarts.
    void countOutput(bool send) noexcept
    {
        if (++outputSampleCount < samplesPerChunk)
            return;
        float in = 0.0f;
        if (chunkReadPosition < chunkInputPeaks.size())
            in = chunkInputPeaks[chunkReadPosition++];
        if (send)
            push({ in, outputPeak });
        outputPeak = 0.0f;
        outputSampleCount = 0;
    }

    // For each run of the n samples, stage(start, length) processes it, then its samples are
    // counted. A run reaches at most up to and including the sample that ends the current chunk
    // (count reaching samplesPerChunk), or to the end; where canEndChunk() says a chunk end
    // would change nothing (no room left for another input peak), it reaches to the end.
    // Invariant: of a run's samples only the last can end a chunk, so adding length - 1 to the
    // count and then counting the last sample the usual way (countLast) gives what counting each
    // in turn gives.
    template <typename CanEndChunk, typename Stage, typename CountLast>
    void inRunsToChunkEnds(int n, int& count, CanEndChunk&& canEndChunk, Stage&& stage, CountLast&& countLast)
    {
        for (int i = 0; i < n;)
        {
            const int run = canEndChunk() ? std::min(n - i, std::max(1, samplesPerChunk - count)) : n - i;
            stage(i, run);
            count += run - 1;
            countLast();
            i += run;
        }
    }

    std::vector<float> chunkInputPeaks; // input peaks of the chunks that ended in this piece
    std::size_t chunkReadPosition = 0;  // the next of them the output stage takes
    LevelRing levelRing;
    int samplesPerChunk = 512;
    float inputPeak = 0.0f;
    int inputSampleCount = 0;
    float outputPeak = 0.0f;
    int outputSampleCount = 0;
    std::atomic<double> chunkSeconds { 512.0 / 44100.0 };
};
