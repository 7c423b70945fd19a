// The host's bypass: processBlockBypassed gives the input delayed by the reported latency, and a
// switch between the two entries crossfades between the chain's output and that delayed input
// while the chain keeps running underneath.
//
// The model: a processor that is never bypassed gives p (the chain's output), the input delayed
// by latencySamples gives d (a non-finite sample as 0). The fade position f moves one step per
// sample towards the entry the host called for the block (fadeSamples when bypassed, 0 when
// not), starting settled at the first block with samples; the output is p at f = 0, d at
// f = fadeSamples, and (1 - f/N) p + (f/N) d between.

#include "LatencyBypass.h"
#include "TestProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace ondrel::test;

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr int latency = OndrelAudioProcessor::latencySamples;

int fadeSamplesAt(double rate) { return static_cast<int>(std::lround(rate * OndrelAudioProcessor::bypassFadeSeconds)); }

using Signal = std::vector<std::vector<float>>;

// A 1 kHz sine at -6 dBFS (amplitude 0.5), the same on every channel but for a phase offset.
Signal sine(int channels, int length, double rate)
{
    Signal data(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(length)));
    for (size_t ch = 0; ch < data.size(); ++ch)
        for (size_t i = 0; i < data[ch].size(); ++i)
            data[ch][i] = 0.5f * static_cast<float>(std::sin(2.0 * pi * 1000.0 * static_cast<double>(i) / rate + 0.7 * static_cast<double>(ch)));
    return data;
}

// A stretch of the stream: so many samples, through processBlockBypassed or processBlock, with
// the settings set before its first block.
struct Segment
{
    int samples;
    bool bypassed;
    ChainSettings settings = {};
};

struct Run
{
    Signal output;
    std::vector<std::vector<LevelPair>> pairsPerBlock;
    std::vector<int> blockStarts;
    std::vector<bool> blockBypassed;
};

// Feeds the signal through a processor prepared for `prepared` samples, in blocks of the sizes
// given (cycled, and cut where a segment ends). With obeyBypass false every block goes through
// processBlock: the never-bypassed run the model needs.
Run run(int channels, double rate, int prepared, const std::vector<int>& blocks, const std::vector<Segment>& segments,
        const Signal& input, bool obeyBypass)
{
    auto p = makeProcessor();
    EXPECT_TRUE(setChannels(*p, channels));
    p->prepareToPlay(rate, prepared);

    Run result;
    result.output = input;
    juce::MidiBuffer midi;
    int position = 0;
    size_t b = 0;
    for (const auto& segment : segments)
    {
        setAll(*p, segment.settings);
        for (int done = 0; done < segment.samples; ++b)
        {
            const int n = std::min(blocks[b % blocks.size()], segment.samples - done);
            std::vector<float*> pointers;
            for (auto& c : result.output)
                pointers.push_back(c.data() + position);
            juce::AudioBuffer<float> buffer(pointers.data(), channels, n);
            if (obeyBypass && segment.bypassed)
                p->processBlockBypassed(buffer, midi);
            else
                p->processBlock(buffer, midi);

            std::vector<LevelPair> pairs;
            LevelPair pair;
            while (p->popLevelPair(pair))
                pairs.push_back(pair);
            result.pairsPerBlock.push_back(pairs);
            result.blockStarts.push_back(position);
            result.blockBypassed.push_back(segment.bypassed);
            position += n;
            done += n;
        }
    }
    return result;
}

int totalLength(const std::vector<Segment>& segments)
{
    int length = 0;
    for (const auto& s : segments)
        length += s.samples;
    return length;
}

float delayedInput(const std::vector<float>& x, int i)
{
    const float v = i >= latency ? x[static_cast<size_t>(i - latency)] : 0.0f;
    return std::isfinite(v) ? v : 0.0f;
}

// The model's output and, per sample, the fade position after it.
struct Model
{
    Signal output;
    std::vector<int> fade;
};

Model model(const Signal& processed, const Signal& input, const std::vector<Segment>& segments, int fadeSamples)
{
    Model m { processed, {} };
    const auto length = static_cast<int>(processed[0].size());
    int f = segments.front().bypassed ? fadeSamples : 0;
    int i = 0;
    for (const auto& segment : segments)
        for (int k = 0; k < segment.samples; ++k, ++i)
        {
            f = std::clamp(f + (segment.bypassed ? 1 : -1), 0, fadeSamples);
            m.fade.push_back(f);
            const float a = static_cast<float>(f) / static_cast<float>(fadeSamples);
            for (size_t ch = 0; ch < processed.size(); ++ch)
            {
                const float pv = processed[ch][static_cast<size_t>(i)];
                const float dv = delayedInput(input[ch], i);
                m.output[ch][static_cast<size_t>(i)] = f == 0 ? pv : (f == fadeSamples ? dv : (1.0f - a) * pv + a * dv);
            }
        }
    EXPECT_EQ(i, length);
    return m;
}

std::string firstDifference(const Signal& expected, const Signal& actual)
{
    for (size_t ch = 0; ch < expected.size(); ++ch)
        for (size_t i = 0; i < expected[ch].size(); ++i)
            if (std::memcmp(&expected[ch][i], &actual[ch][i], sizeof(float)) != 0)
                return "channel " + std::to_string(ch) + ", sample " + std::to_string(i) + ": expected "
                     + std::to_string(expected[ch][i]) + ", got " + std::to_string(actual[ch][i]);
    return {};
}

bool samePairs(const std::vector<LevelPair>& a, const std::vector<LevelPair>& b, size_t count)
{
    if (a.size() < count || b.size() < count)
        return false;
    for (size_t k = 0; k < count; ++k)
        if (a[k].input != b[k].input || a[k].output != b[k].output)
            return false;
    return true;
}

const ChainSettings hot { 18.0f, -0.5f, 6.0f, 50.0f, true, -1.5f, true, -3.0f };
const ChainSettings gentle { -6.0f, 1.0f, 12.0f, 0.0f, false, -3.0f, false, -6.0f };
} // namespace

// Audio and level feed against the model, over switches of every kind: entering and leaving,
// reversed in mid-fade, bypassed from the first block, a long bypass, blocks from one sample to
// longer than prepared (so a fade runs across the pieces of one block), mono and stereo, and the
// settings changed while bypassed.
TEST(Bypass, OutputIsTheCrossfadeOfTheChainAndTheDelayedInput)
{
    struct Case
    {
        const char* name;
        int channels;
        double rate;
        int prepared;
        std::vector<int> blocks;
        std::vector<Segment> segments;
    };
    const Case cases[] = {
        { "stereo, 512-sample blocks, in and out", 2, 44100.0, 512, { 512 },
          { { 10000, false }, { 30000, true }, { 20000, false } } },
        { "mono, blocks longer than prepared, switching at their start", 1, 48000.0, 512, { 4096 },
          { { 5000, false, hot }, { 5000, true, hot }, { 9000, false, hot }, { 700, true, hot }, { 5000, false, hot } } },
        { "stereo, prepared for 64, blocks of 1000", 2, 48000.0, 64, { 1000 },
          { { 3000, false, gentle }, { 3000, true, gentle }, { 3000, false, gentle } } },
        { "stereo, tiny blocks, reversed in mid-fade", 2, 96000.0, 128, { 1, 2, 3, 7, 100 },
          { { 2000, false, hot }, { 500, true, hot }, { 300, false, hot }, { 1000, true, hot }, { 3000, false, hot } } },
        { "bypassed from the first block", 2, 44100.0, 256, { 256, 100 },
          { { 3000, true }, { 5000, false }, { 3000, true } } },
        { "ten seconds bypassed, gain and shape changed meanwhile", 2, 48000.0, 480, { 480 },
          { { 24000, false }, { 240000, true }, { 240000, true, hot }, { 48000, false, hot } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int length = totalLength(c.segments);
        const auto input = noise(c.channels, static_cast<size_t>(length), 0.7f, 3u);
        const auto bypassed = run(c.channels, c.rate, c.prepared, c.blocks, c.segments, input, true);
        const auto never = run(c.channels, c.rate, c.prepared, c.blocks, c.segments, input, false);
        const auto expected = model(never.output, input, c.segments, fadeSamplesAt(c.rate));
        EXPECT_EQ(firstDifference(expected.output, bypassed.output), "");

        // The level feed: nothing from a block that starts fully bypassed; otherwise the chain's
        // pairs, those of the pieces that end fully bypassed left out.
        ASSERT_EQ(bypassed.pairsPerBlock.size(), never.pairsPerBlock.size());
        for (size_t b = 0; b < bypassed.pairsPerBlock.size(); ++b)
        {
            const int start = bypassed.blockStarts[b];
            const int fadeBefore = start == 0 ? (c.segments.front().bypassed ? fadeSamplesAt(c.rate) : 0)
                                              : expected.fade[static_cast<size_t>(start - 1)];
            const auto& got = bypassed.pairsPerBlock[b];
            const auto& chain = never.pairsPerBlock[b];
            if (bypassed.blockBypassed[b] && fadeBefore == fadeSamplesAt(c.rate))
                EXPECT_TRUE(got.empty()) << "block " << b << " at " << start;
            else if (! bypassed.blockBypassed[b] || c.blocks[b % c.blocks.size()] <= c.prepared)
                EXPECT_TRUE(got.size() == chain.size() && samePairs(got, chain, got.size())) << "block " << b << " at " << start;
            else
                EXPECT_TRUE(samePairs(got, chain, got.size())) << "block " << b << " at " << start;
        }
    }
}

// Bypassed throughout, the output is the input delayed by exactly the latency, whatever the
// block sizes (some shorter than the delay, some longer than prepared); a sample that is not a
// number or infinite comes out as 0; the meter gets nothing.
TEST(Bypass, FullyBypassedIsTheInputDelayedByTheLatency)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        int prepared;
        std::vector<int> blocks;
    };
    const Case cases[] = { { 512, { 512 } }, { 512, { 1 } }, { 64, { 3, 5, 2, 64, 4 } }, { 512, { 4096, 100 } }, { 1, { 7, 1 } } };

    for (int channels : { 1, 2 })
        for (const auto& c : cases)
        {
            SCOPED_TRACE("channels " + std::to_string(channels) + ", prepared " + std::to_string(c.prepared) + ", first block "
                         + std::to_string(c.blocks.front()));
            const int length = 12000;
            auto input = noise(channels, static_cast<size_t>(length), 0.5f, 9u);
            input[0][100] = 1.0f; // the impulse the issue measured
            input[0][3000] = nan;
            input[static_cast<size_t>(channels - 1)][3001] = inf;
            input[0][7777] = -inf;
            const std::vector<Segment> segments { { length, true } };
            const auto result = run(channels, 44100.0, c.prepared, c.blocks, segments, input, true);

            Signal expected = input;
            for (size_t ch = 0; ch < expected.size(); ++ch)
                for (int i = 0; i < length; ++i)
                    expected[ch][static_cast<size_t>(i)] = delayedInput(input[ch], i);
            EXPECT_EQ(result.output[0][100 + latency], 1.0f);
            EXPECT_EQ(firstDifference(expected, result.output), "");
            for (const auto& pairs : result.pairsPerBlock)
                EXPECT_TRUE(pairs.empty());
        }
}

// A switch while a 1 kHz tone at -6 dBFS plays (the case where a switch between the undelayed
// input and the chain's output stepped ten times further than the tone itself): the largest
// sample-to-sample step around each switch stays within the largest step either signal makes
// on its own, for settings where the chain's output is close to its input and where it is not.
TEST(Bypass, ASwitchStepsNoFurtherThanTheSignalItself)
{
    struct Case
    {
        const char* name;
        double rate;
        ChainSettings settings;
    };
    const Case cases[] = {
        { "defaults, 44.1 kHz", 44100.0, {} },
        { "defaults, 48 kHz", 48000.0, {} },
        { "+12 dB into the knee, 48 kHz", 48000.0, { 12.0f, 0.0f, 3.34f, 10.0f, false, 0.0f, true, 0.0f } },
        { "hot and compensated, 44.1 kHz", 44100.0, hot },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Switches at several phases of the tone, the block size not a divisor of its period.
        const std::vector<Segment> segments { { 9000, false, c.settings }, { 5003, true, c.settings },
                                              { 4001, false, c.settings }, { 6007, true, c.settings },
                                              { 8000, false, c.settings } };
        const int length = totalLength(segments);
        const auto input = sine(2, length, c.rate);
        const auto bypassed = run(2, c.rate, 333, { 333 }, segments, input, true);
        const auto never = run(2, c.rate, 333, { 333 }, segments, input, false);

        const auto largestStep = [](const std::vector<float>& x, int from, int to)
        {
            float step = 0.0f;
            for (int i = std::max(from, 1); i < to; ++i)
                step = std::max(step, std::abs(x[static_cast<size_t>(i)] - x[static_cast<size_t>(i - 1)]));
            return step;
        };
        for (size_t ch = 0; ch < 2; ++ch)
        {
            // Own steps, once the filters and the gain have settled.
            const float processedStep = largestStep(never.output[ch], 4000, length);
            const float dryStep = largestStep(input[ch], 0, length);
            const float bound = 1.02f * std::max(processedStep, dryStep);
            int switchAt = 0;
            for (size_t s = 0; s + 1 < segments.size(); ++s)
            {
                switchAt += segments[s].samples;
                const float step = largestStep(bypassed.output[ch], switchAt - 1, switchAt + fadeSamplesAt(c.rate) + 2);
                EXPECT_LE(step, bound) << "switch at " << switchAt << ", channel " << ch << " (own steps " << processedStep
                                       << " processed, " << dryStep << " dry)";
            }
        }
    }
}

// An empty block, as a host sends to pass on parameter changes without audio, is heard by no
// one: the first block with samples in it still starts settled in the state the host asks for,
// whichever entry the empty block went through.
TEST(Bypass, AnEmptyFirstBlockLeavesTheStartToTheFirstSamples)
{
    juce::MidiBuffer midi;
    for (bool bypassedAfter : { true, false })
    {
        SCOPED_TRACE(bypassedAfter ? "empty processBlock, then bypassed" : "empty processBlockBypassed, then processed");
        const int length = 4000;
        const auto input = noise(2, static_cast<size_t>(length), 0.5f, 12u);
        const std::vector<Segment> segments { { length, bypassedAfter } };
        const auto settled = run(2, 48000.0, 512, { 512 }, segments, input, true);

        auto p = makeProcessor();
        ASSERT_TRUE(setChannels(*p, 2));
        p->prepareToPlay(48000.0, 512);
        Signal output = input;
        std::vector<float*> pointers { output[0].data(), output[1].data() };
        juce::AudioBuffer<float> empty(pointers.data(), 2, 0);
        if (bypassedAfter)
            p->processBlock(empty, midi);
        else
            p->processBlockBypassed(empty, midi);
        for (int start = 0; start < length; start += 512)
        {
            std::vector<float*> at { output[0].data() + start, output[1].data() + start };
            juce::AudioBuffer<float> buffer(at.data(), 2, std::min(512, length - start));
            if (bypassedAfter)
                p->processBlockBypassed(buffer, midi);
            else
                p->processBlock(buffer, midi);
        }
        EXPECT_EQ(firstDifference(settled.output, output), "");
    }
}

// The bypass on its own, around a stand-in chain with memory (y = x + 0.5 x the previous input,
// per channel): the output against the model above, bit for bit, and the chain fed the whole
// input stream whatever the bypass does, with the level feed off exactly for pieces that start
// fully bypassed. Non-finite inputs fall in bypassed stretches, where the delayed input must
// carry them as 0.
TEST(LatencyBypass, CrossfadesTheChainWithTheDelayedInputPieceByPiece)
{
    struct Chain
    {
        std::array<float, 2> previous {};
        void operator()(float* const* data, int channels, int n)
        {
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < n; ++i)
                {
                    const float x = data[ch][i];
                    data[ch][i] = x + 0.5f * previous[static_cast<size_t>(ch)];
                    previous[static_cast<size_t>(ch)] = x;
                }
        }
    };
    struct Case
    {
        const char* what;
        int channels;
        std::vector<int> pieces; // lengths, cycled, cut where a segment ends
        std::vector<Segment> segments;
    };
    constexpr double rate = 44100.0;
    const int fade = fadeSamplesAt(rate);
    const Case cases[] = {
        { "in and out, stereo", 2, { 64, 1, 7, 300 }, { { 1000, false }, { 3000, true }, { 2500, false } } },
        { "reversed in mid-fade, mono", 1, { 3, 128 }, { { 500, false }, { fade / 3, true }, { fade / 2, false }, { 2000, true } } },
        { "bypassed from the start", 2, { 512 }, { { 2048, true }, { 3000, false } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const int length = totalLength(c.segments);
        auto input = sine(c.channels, length, rate);
        const int bad = c.segments.front().bypassed ? 100 : c.segments[0].samples + c.segments[1].samples - 3;
        input[0][static_cast<size_t>(bad)] = std::numeric_limits<float>::quiet_NaN();
        input[static_cast<size_t>(c.channels - 1)][static_cast<size_t>(bad + 1)] = std::numeric_limits<float>::infinity();

        Signal processed = input;
        {
            Chain alone;
            std::vector<float*> pointers;
            for (auto& ch : processed)
                pointers.push_back(ch.data());
            alone(pointers.data(), c.channels, length);
        }
        const auto expected = model(processed, input, c.segments, fade);

        LatencyBypass bypass;
        const int longest = *std::max_element(c.pieces.begin(), c.pieces.end());
        bypass.prepare(rate, longest);
        bypass.settle(c.segments.front().bypassed);
        Chain chain;
        Signal output = input;
        int position = 0;
        size_t p = 0;
        for (const auto& segment : c.segments)
            for (int done = 0; done < segment.samples; ++p)
            {
                const int n = std::min(c.pieces[p % c.pieces.size()], segment.samples - done);
                std::array<float*, 2> pointers {};
                for (int ch = 0; ch < c.channels; ++ch)
                    pointers[static_cast<size_t>(ch)] = output[static_cast<size_t>(ch)].data() + position;
                const int fadeBefore = position > 0 ? expected.fade[static_cast<size_t>(position - 1)] : (c.segments.front().bypassed ? fade : 0);
                bool fed = false, ran = false;
                bypass.process(pointers.data(), c.channels, n, segment.bypassed, [&](float* const* data, bool feedLevels) {
                    chain(data, c.channels, n);
                    fed = feedLevels;
                    ran = true;
                });
                EXPECT_TRUE(ran);
                EXPECT_EQ(fed, ! (segment.bypassed && fadeBefore == fade)) << "piece at " << position;
                position += n;
                done += n;
            }
        // Where the chain's output is heard its bits matter; the non-finite samples' own outputs
        // (and the one after each, through the stand-in's memory) are the chain's business.
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = bad; i <= bad + 2; ++i)
                if (expected.fade[static_cast<size_t>(i)] < fade)
                    output[static_cast<size_t>(ch)][static_cast<size_t>(i)] = expected.output[static_cast<size_t>(ch)][static_cast<size_t>(i)];
        EXPECT_EQ(firstDifference(expected.output, output), "");
    }
}
