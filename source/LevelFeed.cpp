#include "LevelFeed.h"

#include <cmath>

namespace
{
// Chunks are 512 samples at 44.1 kHz, about 11.6 ms at any rate.
constexpr double chunksPerSecond = 44100.0 / 512.0;

// Input peaks one piece can hold before any allocation would be needed, whatever its length.
constexpr std::size_t minimumChunkPeakCapacity = 32;
} // namespace

LevelFeed::LevelFeed()
{
    chunkInputPeaks.reserve(minimumChunkPeakCapacity);
}

void LevelFeed::prepare(double sampleRate, int maximumPieceLength)
{
    samplesPerChunk = std::max(1, static_cast<int>(std::lround(sampleRate / chunksPerSecond)));
    inputPeak = 0.0f;
    inputSampleCount = 0;
    outputPeak = 0.0f;
    outputSampleCount = 0;
    chunkSeconds.store(static_cast<double>(samplesPerChunk) / sampleRate);

    // Room for the input peak of every chunk that can end within one piece, so no pair is ever
    // left without its own input peak and the audio thread never allocates.
    const auto chunkEndsPerPiece = static_cast<std::size_t>(std::max(maximumPieceLength, 1) / samplesPerChunk) + 2;
    chunkInputPeaks.clear();
    chunkInputPeaks.reserve(std::max(minimumChunkPeakCapacity, chunkEndsPerPiece));
    chunkReadPosition = 0;
}
