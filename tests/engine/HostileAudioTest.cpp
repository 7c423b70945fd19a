// What a careless or broken host can hand the processor: samples that are not numbers,
// infinities, denormals, huge values and full-scale squares, at every sample rate we support,
// in blocks from empty to far longer than prepared, with preparation repeated mid-stream.
// Whatever comes in, the output is finite and Zero Guard holds its bound; a sample that is not
// finite counts as 0 (for the audio, the meter and everything after it), and nothing else.

#include "ClipCurve.h"
#include "TestProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

using namespace ondrel::test;

namespace
{
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr double pi = 3.14159265358979323846;

const double sampleRates[] = { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 352800.0, 384000.0 };

// A signal as a function of channel, absolute sample index and sample rate.
struct Signal
{
    const char* name;
    bool finite;
    float (*at)(int channel, long index, double rate);
};

float fullScaleSquare(int channel, long index, double rate)
{
    const long half = std::max(1L, std::lround(rate / 2000.0)); // 1 kHz
    const float v = (index / half) % 2 == 0 ? 1.0f : -1.0f;
    return channel == 0 ? v : -v;
}

float tone(int channel, long index, double rate)
{
    return 0.9f * static_cast<float>(std::sin(2.0 * pi * (440.0 + 110.0 * channel) * static_cast<double>(index) / rate));
}

// Every non-finite signal is followed by a finite one, so each bad block is followed by a block
// that must come out clean.
const Signal signals[] = {
    { "tone", true, tone },
    { "NaN in every seventh sample", false, [](int ch, long i, double r) { return i % 7 == 0 ? nan : tone(ch, i, r); } },
    { "full-scale square", true, fullScaleSquare },
    { "+inf in every fifth sample", false, [](int ch, long i, double r) { return i % 5 == 0 ? inf : tone(ch, i, r); } },
    { "denormals", true, [](int ch, long i, double) { return (i + ch) % 2 == 0 ? std::numeric_limits<float>::denorm_min() : -1e-39f; } },
    { "-inf everywhere", false, [](int, long, double) { return -inf; } },
    { "full-scale square at Nyquist", true, [](int ch, long i, double) { return (i + ch) % 2 == 0 ? 1.0f : -1.0f; } },
    { "NaN everywhere", false, [](int, long, double) { return nan; } },
    { "+-1e30", true, [](int ch, long i, double) { return (i / 3 + ch) % 2 == 0 ? 1e30f : -1e30f; } },
    // At the largest magnitude the chain carries (2^100) at 0 dB, the worst case for its filters.
    { "+-2^100 at Nyquist", true, [](int ch, long i, double) { return (i + ch) % 2 == 0 ? 0x1p100f : -0x1p100f; } },
    // Finite, but beyond the float range after any gain above 0 dB.
    { "+-largest float", true, [](int ch, long i, double) { return (i / 3 + ch) % 2 == 0 ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max(); } },
};

const Signal& signalNamed(const char* name)
{
    for (const auto& s : signals)
        if (std::string(s.name) == name)
            return s;
    throw std::runtime_error("no such signal");
}

struct Settings
{
    const char* name;
    ChainSettings chain;
};

const Settings settingsTable[] = {
    { "defaults", { 0.0f, 0.0f, 3.34f, 10.0f, false, 0.0f, true, 0.0f } },
    { "+24 dB into a hard clip, guarded", { 24.0f, -1.0f, 12.0f, 100.0f, false, 0.0f, true, -6.0f } },
    { "+24 dB, gentle, compensated, unguarded", { 24.0f, 1.0f, 12.0f, 0.0f, true, -3.0f, false, 0.0f } },
    { "-24 dB, size 0, unguarded", { -24.0f, 1.0f, 0.0f, 0.0f, false, -3.0f, false, -6.0f } },
    { "-24 dB, compensated, guarded", { -24.0f, 0.5f, 6.0f, 50.0f, true, -1.5f, true, -3.0f } },
};

// One processor and the stream it is fed, with the checks every block gets.
class Stream
{
public:
    explicit Stream(int channelCount) : channels(channelCount), processor(makeProcessor()), buffer(channelCount, 65536)
    {
        EXPECT_TRUE(setChannels(*processor, channels));
    }

    void prepare(double newRate, int maximumBlock)
    {
        rate = newRate;
        processor->prepareToPlay(rate, maximumBlock);
    }

    void release() { processor->releaseResources(); }

    void set(const Settings& s)
    {
        setAll(*processor, s.chain);
        // The bound applies to the values the store really holds.
        guardBound = raw(*processor, "digital_clip") > 0.5f && raw(*processor, "gain_compensation") <= 0.5f
                         ? 0.99999f * ondrel::dsp::powerOfTen(raw(*processor, "out") / 20.0f)
                         : inf;
        settingsName = s.name;
    }

    // Processes one block of the signal (with its non-finite samples set to 0 if asked) and
    // checks it; false after the first failure, with the story in failure().
    bool block(const Signal& signal, int n, bool zeroNonFinite = false)
    {
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < n; ++i)
            {
                const float x = signal.at(ch, position + i, rate);
                buffer.setSample(ch, i, zeroNonFinite && ! std::isfinite(x) ? 0.0f : x);
            }
        juce::AudioBuffer<float> view(buffer.getArrayOfWritePointers(), channels, n);
        juce::MidiBuffer midi;
        processor->processBlock(view, midi);

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < n; ++i)
            {
                const float y = view.getSample(ch, i);
                if (! std::isfinite(y))
                    return fail(signal, n, ch, i, y, "non-finite output");
                if (std::abs(y) > guardBound)
                    return fail(signal, n, ch, i, y, "output beyond the Zero Guard bound");
            }
        position += n;

        LevelPair pair; // keep the ring drained, as the meter would; the meter sees no bad value
        while (processor->popLevelPair(pair))
            if (! std::isfinite(pair.input) || ! std::isfinite(pair.output))
                return fail(signal, n, 0, 0, std::isfinite(pair.input) ? pair.output : pair.input, "non-finite level pair");
        return true;
    }

    // The output of the last block, channel ch.
    const float* output(int ch) const { return buffer.getReadPointer(ch); }

    const std::string& failure() const { return story; }
    OndrelAudioProcessor& get() { return *processor; }

private:
    bool fail(const Signal& signal, int n, int ch, int i, float y, const char* what)
    {
        std::ostringstream s;
        s << what << ": " << y << " at channel " << ch << ", sample " << i << " of a block of " << n << " ("
          << signal.name << ", " << settingsName << ", " << rate << " Hz, " << channels << " channel(s))";
        story = s.str();
        return false;
    }

    int channels;
    std::unique_ptr<OndrelAudioProcessor> processor;
    juce::AudioBuffer<float> buffer;
    double rate = 44100.0;
    long position = 0;
    float guardBound = inf;
    const char* settingsName = "";
    std::string story;
};
} // namespace

// Every rate, mono and stereo, every block size (prepared for 1024, so the longer ones are cut
// into pieces), every setting, every signal.
TEST(HostileAudio, EveryRateBlockSizeSettingAndSignal)
{
    const int blockSizes[] = { 0, 1, 2, 3, 7, 64, 100, 480, 512, 1000, 1024, 1025, 4096, 8192 };
    for (double rate : sampleRates)
    {
        for (int channels : { 1, 2 })
        {
            Stream stream(channels);
            stream.prepare(rate, 1024);
            for (int n : blockSizes)
                for (const auto& settings : settingsTable)
                {
                    stream.set(settings);
                    for (const auto& signal : signals)
                    {
                        const int blocks = n == 0 ? 3 : std::max(1, 512 / n);
                        for (int b = 0; b < blocks; ++b)
                            ASSERT_TRUE(stream.block(signal, n)) << stream.failure();
                    }
                }
        }
    }
}

// Host behaviour around preparation: again mid-stream at other rates and sizes, after
// releaseResources, with a tiny maximum, and with a bad block first or longer than prepared.
TEST(HostileAudio, PreparationMidStream)
{
    struct Step
    {
        enum Kind
        {
            prepare,
            release,
            block
        } kind;
        double rate = 0.0; // prepare
        int size = 0;      // prepare: maximum block size; block: samples
        const char* signal = nullptr;
        int repeat = 1;
    };
    using K = Step::Kind;
    struct Scenario
    {
        const char* name;
        std::vector<Step> steps;
    };
    const Scenario scenarios[] = {
        { "prepared again at other rates and sizes",
          { { K::prepare, 44100.0, 512 }, { K::block, 0, 512, "full-scale square", 4 },
            { K::prepare, 192000.0, 2048 }, { K::block, 0, 2048, "full-scale square", 4 },
            { K::prepare, 22050.0, 64 }, { K::block, 0, 8192, "full-scale square" }, { K::block, 0, 0, "tone" },
            { K::block, 0, 64, "tone", 8 } } },
        { "released, then prepared at another rate",
          { { K::prepare, 48000.0, 480 }, { K::block, 0, 480, "tone", 4 }, { K::release },
            { K::prepare, 96000.0, 1024 }, { K::block, 0, 1024, "+-1e30", 4 }, { K::release }, { K::release },
            { K::prepare, 384000.0, 8192 }, { K::block, 0, 8192, "full-scale square at Nyquist", 2 } } },
        { "prepared for one sample, fed long blocks",
          { { K::prepare, 384000.0, 1 }, { K::block, 0, 8192, "full-scale square" }, { K::block, 0, 1, "tone", 5 },
            { K::block, 0, 0, "tone" }, { K::block, 0, 3000, "denormals" }, { K::block, 0, 3000, "tone" } } },
        { "a bad block first",
          { { K::prepare, 88200.0, 256 }, { K::block, 0, 256, "NaN everywhere" }, { K::block, 0, 256, "tone", 4 } } },
        { "a bad block longer than prepared",
          { { K::prepare, 44100.0, 64 }, { K::block, 0, 5000, "+inf in every fifth sample" },
            { K::block, 0, 64, "tone", 4 } } },
        { "a bad block, then prepared again",
          { { K::prepare, 176400.0, 512 }, { K::block, 0, 512, "-inf everywhere" }, { K::prepare, 352800.0, 512 },
            { K::block, 0, 512, "full-scale square", 4 } } },
    };

    for (const auto& scenario : scenarios)
        for (const auto& settings : settingsTable)
            for (int channels : { 1, 2 })
            {
                SCOPED_TRACE(scenario.name);
                Stream stream(channels);
                stream.set(settings);
                for (const auto& step : scenario.steps)
                    for (int r = 0; r < step.repeat; ++r)
                    {
                        if (step.kind == K::prepare)
                            stream.prepare(step.rate, step.size);
                        else if (step.kind == K::release)
                            stream.release();
                        else
                            ASSERT_TRUE(stream.block(signalNamed(step.signal), step.size)) << stream.failure();
                    }
            }
}

// A bad block leaves nothing behind but its own samples, as zeros: it and what follows sound
// exactly as they would from a processor that was given the block with those samples set to 0.
// (Finite output alone would not show this: on some limbs the curve turns a non-number into
// full scale, and a filter stuck at NaN upstream of it would go on producing finite garbage.)
TEST(HostileAudio, ABadBlockLeavesNothingBehind)
{
    struct Case
    {
        int prepared;
        int badBlock;
    };
    // Every piece a long block is cut into holds bad samples.
    const Case sizes[] = { { 512, 512 }, { 512, 64 }, { 512, 3000 }, { 16, 64 }, { 1, 1 } };
    const char* badSignals[] = { "NaN everywhere", "NaN in every seventh sample", "+inf in every fifth sample", "-inf everywhere" };

    for (float shape : { 0.0f, -1.0f, 1.0f, -0.5f })
        for (const char* bad : badSignals)
            for (const auto& size : sizes)
                for (int channels : { 1, 2 })
                {
                    SCOPED_TRACE(std::string(bad) + ", shape " + std::to_string(shape) + ", block of "
                                 + std::to_string(size.badBlock) + " prepared for " + std::to_string(size.prepared)
                                 + ", channels " + std::to_string(channels));
                    const Settings settings { "unity gain", 0.0f, shape, 6.0f, 25.0f, false, -1.0f, false, -2.0f };
                    Stream hit(channels), fresh(channels);
                    for (auto* s : { &hit, &fresh })
                    {
                        s->prepare(48000.0, size.prepared);
                        s->set(settings);
                    }
                    ASSERT_TRUE(hit.block(signalNamed(bad), size.badBlock)) << hit.failure();
                    ASSERT_TRUE(fresh.block(signalNamed(bad), size.badBlock, true)) << fresh.failure();
                    for (int ch = 0; ch < channels; ++ch)
                        ASSERT_EQ(std::memcmp(hit.output(ch), fresh.output(ch), static_cast<size_t>(size.badBlock) * sizeof(float)), 0)
                            << "the bad block, channel " << ch;

                    for (int b = 0; b < 6; ++b)
                    {
                        juce::AudioBuffer<float> after(channels, 256), expected(channels, 256);
                        for (int ch = 0; ch < channels; ++ch)
                            for (int i = 0; i < 256; ++i)
                                after.setSample(ch, i, tone(ch, 256 * b + i, 48000.0));
                        expected.makeCopyOf(after);
                        juce::MidiBuffer midi;
                        hit.get().processBlock(after, midi);
                        fresh.get().processBlock(expected, midi);
                        for (int ch = 0; ch < channels; ++ch)
                            ASSERT_EQ(std::memcmp(after.getReadPointer(ch), expected.getReadPointer(ch), 256 * sizeof(float)), 0)
                                << "block " << b << ", channel " << ch;
                    }
                }
}

// After non-finite input the meter's feed is clean again from the first chunk that holds only
// finite samples.
TEST(HostileAudio, LevelFeedRecoversAfterNonFiniteInput)
{
    for (const char* bad : { "NaN everywhere", "+inf in every fifth sample", "-inf everywhere" })
    {
        SCOPED_TRACE(bad);
        Stream stream(2);
        stream.prepare(44100.0, 512);
        stream.set(settingsTable[0]);
        ASSERT_TRUE(stream.block(signalNamed(bad), 512));
        ASSERT_TRUE(stream.block(signalNamed(bad), 300)); // ends mid-chunk

        // The chunk in progress still holds bad samples; the three after it do not.
        auto& p = stream.get();
        for (int b = 0; b < 4; ++b)
        {
            juce::AudioBuffer<float> buffer(2, 512);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample(ch, i, tone(ch, i, 44100.0));
            juce::MidiBuffer midi;
            p.processBlock(buffer, midi);
            if (b == 0)
            {
                LevelPair skipped;
                while (p.popLevelPair(skipped)) {}
            }
        }
        std::vector<LevelPair> pairs;
        LevelPair pair;
        while (p.popLevelPair(pair))
            pairs.push_back(pair);
        ASSERT_EQ(pairs.size(), 3u);
        for (const auto& q : pairs)
        {
            EXPECT_TRUE(std::isfinite(q.input) && std::isfinite(q.output)) << q.input << ", " << q.output;
            EXPECT_LE(q.input, 0.9f);
            EXPECT_LE(q.output, 0.99999f);
            EXPECT_GT(q.output, 0.5f);
        }
    }
}

// Three bad samples in 8192 of a 0.9 sine (NaN, +inf, -inf), and a finite sample that the gain
// takes beyond the float range: each counts as 0. The output equals, bit for bit, the output
// for the same input with those samples set to 0, on both channels (the other one untouched),
// and so do the meter's pairs; whether the gain is at rest or gliding, in blocks shorter or
// longer than prepared.
TEST(HostileAudio, BadSamplesCountAsZero)
{
    const float largest = std::numeric_limits<float>::max();
    const float notANumber = std::numeric_limits<float>::quiet_NaN();
    struct Bad
    {
        int index;
        float value;
    };
    struct Case
    {
        const char* name;
        ChainSettings settings;
        std::vector<Bad> bad;
        bool glide; // "gain" moves to the settings' value at the first block, from 0 dB
    };
    const std::vector<Bad> three { { 1000, notANumber }, { 4000, inf }, { 6000, -inf } };
    const ChainSettings shapeHalf { 0.0f, 0.5f, 3.34f, 10.0f, false, 0.0f, true, 0.0f };
    const ChainSettings plusSix { 6.0f, 0.0f, 3.34f, 10.0f, false, 0.0f, true, 0.0f };
    const Case cases[] = {
        { "shape 0.5", shapeHalf, three, false },
        { "defaults", {}, three, false },
        { "+6 dB, the largest float and bad samples, gain at rest", plusSix, { { 2500, largest }, { 2501, -largest }, { 7000, notANumber } }, false },
        { "+6 dB, gliding over the bad samples", plusSix, { { 300, notANumber }, { 301, largest }, { 2000, -inf } }, true },
        { "hard clip, compensated", { 18.0f, -1.0f, 0.0f, 100.0f, true, -3.0f, false, -6.0f }, three, false },
    };
    struct Blocks
    {
        int prepared, size;
    };
    const Blocks blockings[] = { { 512, 512 }, { 512, 8192 }, { 64, 100 }, { 1024, 7 } };

    for (const auto& c : cases)
        for (const auto& blocking : blockings)
            for (int channels : { 1, 2 })
            {
                SCOPED_TRACE(std::string(c.name) + ", blocks of " + std::to_string(blocking.size) + " prepared for "
                             + std::to_string(blocking.prepared) + ", channels " + std::to_string(channels));
                const int length = 8192;
                juce::AudioBuffer<float> hit(channels, length), zeroed(channels, length);
                for (int ch = 0; ch < channels; ++ch)
                    for (int i = 0; i < length; ++i)
                        zeroed.setSample(ch, i, 0.9f * static_cast<float>(std::sin(2.0 * pi * 441.0 * (i + 37 * ch) / 44100.0)));
                hit.makeCopyOf(zeroed);
                for (const auto& b : c.bad)
                {
                    hit.setSample(0, b.index, b.value);
                    zeroed.setSample(0, b.index, 0.0f);
                }

                std::vector<LevelPair> pairs[2];
                juce::AudioBuffer<float>* buffers[2] = { &hit, &zeroed };
                for (int k = 0; k < 2; ++k)
                {
                    auto p = makeProcessor();
                    ASSERT_TRUE(setChannels(*p, channels));
                    if (! c.glide)
                        setAll(*p, c.settings);
                    p->prepareToPlay(44100.0, blocking.prepared);
                    if (c.glide)
                        setAll(*p, c.settings);
                    juce::MidiBuffer midi;
                    for (int start = 0; start < length; start += blocking.size)
                    {
                        juce::AudioBuffer<float> view(buffers[k]->getArrayOfWritePointers(), channels, start,
                                                      std::min(blocking.size, length - start));
                        p->processBlock(view, midi);
                        LevelPair pair;
                        while (p->popLevelPair(pair))
                            pairs[k].push_back(pair);
                    }
                }

                for (int ch = 0; ch < channels; ++ch)
                {
                    for (int i = 0; i < length; ++i)
                        ASSERT_TRUE(std::isfinite(hit.getSample(ch, i))) << "channel " << ch << ", sample " << i;
                    EXPECT_EQ(std::memcmp(hit.getReadPointer(ch), zeroed.getReadPointer(ch), length * sizeof(float)), 0) << "channel " << ch;
                }
                ASSERT_EQ(pairs[0].size(), pairs[1].size());
                for (size_t k = 0; k < pairs[0].size(); ++k)
                {
                    EXPECT_EQ(pairs[0][k].input, pairs[1][k].input) << "pair " << k;
                    EXPECT_EQ(pairs[0][k].output, pairs[1][k].output) << "pair " << k;
                }
            }
}
