#include "LevelFeed.h"
#include "TestProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

using namespace ondrel::test;

namespace
{
std::vector<LevelPair> drain(OndrelAudioProcessor& p)
{
    std::vector<LevelPair> pairs;
    LevelPair pair;
    while (p.popLevelPair(pair))
        pairs.push_back(pair);
    return pairs;
}

// Processes a mono block whose samples are given by a function of the absolute sample index.
template <typename F>
void processMono(OndrelAudioProcessor& p, int n, long long& index, F&& signal)
{
    juce::AudioBuffer<float> buffer(1, n);
    for (int i = 0; i < n; ++i)
        buffer.setSample(0, i, signal(index++));
    juce::MidiBuffer midi;
    p.processBlock(buffer, midi);
}

std::unique_ptr<OndrelAudioProcessor> preparedMono(double rate, int block)
{
    auto p = makeProcessor();
    EXPECT_TRUE(setChannels(*p, 1));
    p->prepareToPlay(rate, block);
    return p;
}
} // namespace

TEST(LevelFeed, ChunkLengthAndSecondsFollowTheRate)
{
    struct Case
    {
        double rate;
        int samples;
    };
    const Case cases[] = { { 44100.0, 512 }, { 48000.0, 557 }, { 88200.0, 1024 }, { 96000.0, 1115 }, { 22050.0, 256 }, { 384000.0, 4458 } };
    auto p = makeProcessor();
    EXPECT_DOUBLE_EQ(p->getChunkSeconds(), 512.0 / 44100.0);
    for (const auto& c : cases)
    {
        p->prepareToPlay(c.rate, 512);
        EXPECT_EQ(p->getSamplesPerChunk(), c.samples) << c.rate;
        EXPECT_DOUBLE_EQ(p->getChunkSeconds(), c.samples / c.rate) << c.rate;
    }
}

TEST(LevelFeed, OnePairPerBlockAt44100With512)
{
    auto p = preparedMono(44100.0, 512);
    long long index = 0;
    for (int block = 0; block < 50; ++block)
    {
        // The block's last sample is its loudest, so a pair written before it would miss it.
        processMono(*p, 512, index, [](long long i) { return (i % 512) == 511 ? 0.5f : 0.0f; });
        const auto pairs = drain(*p);
        ASSERT_EQ(pairs.size(), 1u) << block;
        EXPECT_FLOAT_EQ(pairs[0].input, 0.5f);
    }
}

TEST(LevelFeed, At48000With480MostBlocksGiveOnePair)
{
    auto p = preparedMono(48000.0, 480);
    long long index = 0;
    int none = 0, one = 0, total = 0;
    for (int block = 0; block < 700; ++block)
    {
        processMono(*p, 480, index, [](long long) { return 0.1f; });
        const auto n = drain(*p).size();
        ASSERT_LE(n, 1u);
        (n == 0 ? none : one) += 1;
        total += static_cast<int>(n);
    }
    EXPECT_EQ(total, 700 * 480 / 557);
    EXPECT_NEAR(static_cast<double>(none) / 700.0, 1.0 / 7.0, 0.01);
}

TEST(LevelFeed, EveryPairOfALongBlockDescribesItsOwnSamples)
{
    // 8 chunks in a 4096 block, and 39 in a 20000 block (more than 32: each still gets its own
    // input peak). Chunk k is a DC level of its own, so a mispaired input shows.
    for (int blockSize : { 4096, 20000 })
    {
        auto p = preparedMono(44100.0, blockSize);
        setReal(*p, "size", 12.0f); // the levels stay below the knee
        long long index = 0;
        processMono(*p, blockSize, index, [](long long i) { return 0.005f * static_cast<float>(1 + i / 512); });
        const auto pairs = drain(*p);
        ASSERT_EQ(pairs.size(), static_cast<size_t>(blockSize / 512)) << blockSize;
        for (size_t k = 0; k < pairs.size(); ++k)
        {
            const float level = 0.005f * static_cast<float>(k + 1);
            EXPECT_FLOAT_EQ(pairs[k].input, level) << blockSize << " chunk " << k;
            // The output peak of a chunk includes the filters' ringing on the step into it.
            EXPECT_GT(pairs[k].output, level - 0.0002f) << blockSize << " chunk " << k;
            EXPECT_LT(pairs[k].output, level + 0.3f * 0.005f) << blockSize << " chunk " << k;
        }
    }
}

TEST(LevelFeed, SilenceGivesZeroPairs)
{
    auto p = preparedMono(44100.0, 512);
    long long index = 0;
    for (int i = 0; i < 4; ++i)
        processMono(*p, 512, index, [](long long) { return 0.0f; });
    for (const auto& pair : drain(*p))
    {
        EXPECT_EQ(pair.input, 0.0f);
        EXPECT_EQ(pair.output, 0.0f);
    }
}

TEST(LevelFeed, AFullRingKeepsTheNewest127InOrder)
{
    auto p = makeProcessor();
    for (int i = 0; i < 300; ++i)
        p->pushLevelPair({ static_cast<float>(i), static_cast<float>(-i) });
    const auto pairs = drain(*p);
    ASSERT_EQ(pairs.size(), 127u);
    for (size_t k = 0; k < pairs.size(); ++k)
    {
        EXPECT_EQ(pairs[k].input, static_cast<float>(300 - 127 + static_cast<int>(k)));
        EXPECT_EQ(pairs[k].output, -pairs[k].input);
    }

    // Interleaved use after wrap-around keeps order too.
    for (int i = 0; i <= 1000; ++i)
    {
        p->pushLevelPair({ static_cast<float>(i), 0.0f });
        if (i % 3 == 0)
        {
            LevelPair pair;
            ASSERT_TRUE(p->popLevelPair(pair));
        }
    }
    const auto rest = drain(*p);
    ASSERT_EQ(rest.size(), 127u);
    EXPECT_EQ(rest.back().input, 1000.0f);
    for (size_t k = 1; k < rest.size(); ++k)
        EXPECT_EQ(rest[k].input, rest[k - 1].input + 1.0f);
}

TEST(LevelFeed, EmptyPopChangesNothing)
{
    auto p = makeProcessor();
    LevelPair pair { 0.25f, 0.75f };
    EXPECT_FALSE(p->popLevelPair(pair));
    EXPECT_EQ(pair.input, 0.25f);
    EXPECT_EQ(pair.output, 0.75f);

    p->pushLevelPair({ 1.0f, 2.0f });
    EXPECT_TRUE(p->popLevelPair(pair));
    EXPECT_FALSE(p->popLevelPair(pair));
    EXPECT_EQ(pair.input, 1.0f);
}

TEST(LevelFeed, PrepareRestartsChunksButKeepsTheRing)
{
    auto p = preparedMono(44100.0, 512);
    long long index = 0;
    processMono(*p, 300, index, [](long long) { return 0.2f; });
    p->prepareToPlay(44100.0, 512);
    processMono(*p, 511, index, [](long long) { return 0.2f; });
    EXPECT_TRUE(drain(*p).empty()); // the 300 samples before prepare no longer count
    p->pushLevelPair({ 0.5f, 0.5f });
    p->prepareToPlay(48000.0, 512);
    EXPECT_EQ(drain(*p).size(), 1u);
}

// The writer overtaking the reader, made deterministic: the reader copies the oldest pair out,
// then, before it takes it, the writer pushes a number of pairs (as the audio thread does while
// the meter is pre-empted). The reader must not return a pair the writer dropped meanwhile
// (its slot may hold a newer pair by then), nor move the read count back: what it returns and
// what is left are the newest pairs, oldest first, without gaps or repeats. Also across the
// wrap of the counts at 2^32.
TEST(LevelFeed, AWriterOvertakingTheReaderLosesAndRepeatsNothing)
{
    struct Case
    {
        int before;          // pairs in the ring when the reader starts
        int during;          // pairs pushed between the reader's copy and its take
        std::uint32_t start; // the counts' starting value
    };
    const Case cases[] = {
        { 10, 0, 0 },   { 10, 100, 0 },  { 10, 117, 0 },  { 10, 118, 0 },           { 10, 200, 0 },
        { 127, 1, 0 },  { 127, 127, 0 }, { 127, 500, 0 }, { 1, 126, 0 },            { 1, 127, 0 },
        { 127, 1, 0xFFFFFFC0u },         { 10, 200, 0xFFFFFFF0u },                  { 60, 60, 0xFFFFFFFFu },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.before) + " in the ring, " + std::to_string(c.during) + " pushed meanwhile, counts from "
                     + std::to_string(c.start));
        LevelRing ring(c.start);
        int next = 0;
        const auto push = [&] { ring.push({ static_cast<float>(next), static_cast<float>(-next) }); ++next; };
        for (int i = 0; i < c.before; ++i)
            push();

        bool paused = false;
        LevelPair first;
        ASSERT_TRUE(ring.pop(first, [&]
        {
            if (! paused)
                for (int i = 0; i < c.during; ++i)
                    push();
            paused = true;
        }));

        std::vector<LevelPair> taken { first };
        LevelPair pair;
        while (ring.pop(pair))
            taken.push_back(pair);

        // Of all pairs pushed, the newest `capacity` were in the ring when the reader took its
        // pair (unless fewer were pushed); the reader's pair is the oldest of those.
        const int total = c.before + c.during;
        const int oldestKept = std::max(0, total - static_cast<int>(LevelRing::capacity));
        ASSERT_EQ(static_cast<int>(taken.size()), total - oldestKept);
        for (size_t k = 0; k < taken.size(); ++k)
        {
            EXPECT_EQ(taken[k].input, static_cast<float>(oldestKept + static_cast<int>(k))) << "pair " << k;
            EXPECT_EQ(taken[k].output, -taken[k].input) << "pair " << k;
        }
    }
}

// The feed on its own, driven as the chain drives it, piece by piece: the input stage's sample
// magnitudes, then the output stage's. Counting in runs must give what counting sample by sample
// gives, and both what the chunks say: pair k holds the largest input and output magnitude of
// samples [512 k, 512 k + 512), unless a piece has more chunk ends than input peaks fit.
namespace
{
// Rising at the input, falling at the output: a chunk's input peak is its last sample's, its
// output peak its first sample's, so a chunk end one sample off shows in every pair.
float inputMagnitude(long long i) { return static_cast<float>(i + 1) * 1e-6f; }
float outputMagnitude(long long i) { return 1.0f / static_cast<float>(i + 1); }

struct FeedPiece
{
    int length;
    bool send = true;
};

std::vector<LevelPair> feedPieces(LevelFeed& feed, const std::vector<FeedPiece>& pieces, bool inRuns)
{
    std::vector<LevelPair> pairs;
    long long start = 0;
    for (const auto& piece : pieces)
    {
        const auto largest = [start](float (*magnitude)(long long), int from, int length, float& peak) {
            for (int i = from; i < from + length; ++i)
                peak = std::max(peak, magnitude(start + i));
        };
        if (inRuns)
        {
            feed.countInputRuns(piece.length, [&](int from, int length, float& peak) { largest(inputMagnitude, from, length, peak); });
            feed.countOutputRuns(piece.length, piece.send, [&](int from, int length, float& peak) { largest(outputMagnitude, from, length, peak); });
        }
        else
        {
            for (int i = 0; i < piece.length; ++i)
                feed.countInputSample(inputMagnitude(start + i));
            for (int i = 0; i < piece.length; ++i)
                feed.countOutputSample(outputMagnitude(start + i), piece.send);
        }
        feed.endPiece();
        start += piece.length;
        LevelPair pair;
        while (feed.pop(pair))
            pairs.push_back(pair);
    }
    return pairs;
}
} // namespace

TEST(LevelFeedChunks, RunsCountLikeSamplesAndPairsDescribeTheirChunks)
{
    struct Case
    {
        const char* what;
        std::vector<FeedPiece> pieces;
        std::vector<int> unsentChunks; // chunks that end in an unsent piece
    };
    const Case cases[] = {
        { "pieces of one chunk", { { 512 }, { 512 }, { 512 } }, {} },
        { "pieces across chunk ends", { { 480 }, { 480 }, { 1 }, { 3 }, { 333 }, { 1000 }, { 7 }, { 511 }, { 513 } }, {} },
        { "one piece of eight chunks", { { 4096 }, { 100 } }, {} },
        { "an unsent piece", { { 512 }, { 600, false }, { 1000 } }, { 1 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        LevelFeed bySample, byRuns;
        bySample.prepare(44100.0, 4096);
        byRuns.prepare(44100.0, 4096);
        const auto pairs = feedPieces(bySample, c.pieces, false);
        const auto runPairs = feedPieces(byRuns, c.pieces, true);

        long long total = 0;
        for (const auto& piece : c.pieces)
            total += piece.length;
        std::vector<LevelPair> expected;
        for (int k = 0; (k + 1) * 512LL <= total; ++k)
        {
            if (std::find(c.unsentChunks.begin(), c.unsentChunks.end(), k) != c.unsentChunks.end())
                continue;
            LevelPair pair;
            for (long long i = 512LL * k; i < 512LL * (k + 1); ++i)
            {
                pair.input = std::max(pair.input, inputMagnitude(i));
                pair.output = std::max(pair.output, outputMagnitude(i));
            }
            expected.push_back(pair);
        }
        ASSERT_EQ(pairs.size(), expected.size());
        ASSERT_EQ(runPairs.size(), expected.size());
        for (size_t k = 0; k < expected.size(); ++k)
        {
            EXPECT_EQ(pairs[k].input, expected[k].input) << k;
            EXPECT_EQ(pairs[k].output, expected[k].output) << k;
            EXPECT_EQ(runPairs[k].input, expected[k].input) << k;
            EXPECT_EQ(runPairs[k].output, expected[k].output) << k;
        }
    }
}

// A piece longer than the feed was prepared for (20000 samples, prepared for 512: room for 32
// input peaks) has 39 chunk ends: pairs 33 to 39 carry an input of 0, and the input chunk left
// open is closed by the next piece's first sample, whichever way the samples are counted; it
// pairs with the output chunk that ends in that piece.
TEST(LevelFeedChunks, MoreChunkEndsThanRoomPairTheRestWithZero)
{
    for (const bool inRuns : { false, true })
    {
        SCOPED_TRACE(inRuns ? "in runs" : "by sample");
        LevelFeed feed;
        feed.prepare(44100.0, 512);
        const auto pairs = feedPieces(feed, { { 20000 }, { 480 } }, inRuns);
        ASSERT_EQ(pairs.size(), 40u);
        for (size_t k = 0; k < 32; ++k)
            EXPECT_GT(pairs[k].input, 0.0f) << k;
        for (size_t k = 32; k < 39; ++k)
            EXPECT_EQ(pairs[k].input, 0.0f) << k;
        // The open input chunk ran from sample 32 x 512 to 20000 inclusive, the output chunk
        // from 39 x 512 to 20479.
        float pending = 0.0f;
        for (long long i = 32 * 512; i <= 20000; ++i)
            pending = std::max(pending, inputMagnitude(i));
        EXPECT_EQ(pairs[39].input, pending);
    }
}
