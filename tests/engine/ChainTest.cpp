#include "ReferenceChain.h"
#include "TestProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

using namespace ondrel::test;

namespace
{
constexpr double pi = 3.14159265358979323846;

// What the store really holds after a set: the chain works from these raw values.
ChainSettings stored(OndrelAudioProcessor& p)
{
    return { raw(p, "gain"), raw(p, "shape"), raw(p, "size"), raw(p, "crop"), raw(p, "gain_compensation") > 0.5f,
             raw(p, "trim"), raw(p, "digital_clip") > 0.5f, raw(p, "out") };
}

// Runs the processor over data[ch] in blocks of the given sizes (cycled), in place.
void run(OndrelAudioProcessor& p, std::vector<std::vector<float>>& data, const std::vector<int>& blocks)
{
    const size_t length = data[0].size();
    const int numChannels = static_cast<int>(data.size());
    juce::MidiBuffer midi;
    size_t pos = 0;
    for (size_t b = 0; pos < length; ++b)
    {
        const size_t n = std::min(length - pos, static_cast<size_t>(blocks[b % blocks.size()]));
        std::vector<float*> ptrs;
        for (auto& c : data)
            ptrs.push_back(c.data() + pos);
        juce::AudioBuffer<float> buffer(ptrs.data(), numChannels, static_cast<int>(n));
        p.processBlock(buffer, midi);
        pos += n;
    }
}

std::unique_ptr<OndrelAudioProcessor> prepared(int channels, double rate, int blockSize)
{
    auto p = makeProcessor();
    EXPECT_TRUE(setChannels(*p, channels));
    p->prepareToPlay(rate, blockSize);
    return p;
}

float peak(const std::vector<float>& v, size_t from = 0)
{
    float m = 0.0f;
    for (size_t i = from; i < v.size(); ++i)
        m = std::max(m, std::abs(v[i]));
    return m;
}


struct ModelCase
{
    int channels;
    double rate;
    std::vector<int> blocks; // block sizes, cycled
};

struct ModelRun
{
    int blocks = 0;
    int blocksAtRest = 0; // blocks that began with the gain smoothing at its fixed point
};

// Runs the processor and the per-sample model side by side over `length` samples of noise,
// block by block, with the settings settingsFor (block index, sample position) gives; checks
// that every sample and every level pair come out the same bits.
template <typename SettingsFor>
ModelRun compareWithModel(const ModelCase& c, size_t length, float level, SettingsFor&& settingsFor)
{
    const int maxBlock = *std::max_element(c.blocks.begin(), c.blocks.end());
    auto p = prepared(c.channels, c.rate, maxBlock);
    ReferenceChain reference(c.channels, c.rate, 0.0f);

    auto data = noise(c.channels, length, level, 7u);
    auto expected = data;
    std::vector<LevelPair> pairs;
    std::vector<ReferencePair> expectedPairs;

    ModelRun result;
    size_t pos = 0;
    juce::MidiBuffer midi;
    for (size_t b = 0; pos < length; ++b)
    {
        setAll(*p, settingsFor(b, pos));
        const auto s = stored(*p);
        const size_t n = std::min(length - pos, static_cast<size_t>(c.blocks[b % c.blocks.size()]));

        const float g = reference.gain(), target = std::pow(10.0f, s.gainDb / 20.0f);
        if (g + (ondrel::dsp::powerOfTen(s.gainDb / 20.0f) - g) * reference.gainSmoothing() == g && std::abs(g - target) < 1e-3f * target)
            ++result.blocksAtRest;
        ++result.blocks;

        std::vector<float*> ptrs;
        for (auto& ch : data)
            ptrs.push_back(ch.data() + pos);
        juce::AudioBuffer<float> buffer(ptrs.data(), c.channels, static_cast<int>(n));
        p->processBlock(buffer, midi);
        reference.process(expected, pos, n, s);
        pos += n;

        LevelPair pair;
        while (p->popLevelPair(pair))
            pairs.push_back(pair);
        for (const auto& e : reference.takePairs())
            expectedPairs.push_back(e);
    }

    for (int ch = 0; ch < c.channels; ++ch)
        EXPECT_EQ(0, std::memcmp(data[size_t(ch)].data(), expected[size_t(ch)].data(), length * sizeof(float)))
            << c.rate << " Hz, " << c.channels << " channels, channel " << ch;
    EXPECT_EQ(pairs.size(), expectedPairs.size()) << c.rate << " Hz, " << c.channels << " channels";
    for (size_t i = 0; i < std::min(pairs.size(), expectedPairs.size()); ++i)
    {
        EXPECT_EQ(pairs[i].input, expectedPairs[i].input) << "pair " << i << ", " << c.rate << " Hz";
        EXPECT_EQ(pairs[i].output, expectedPairs[i].output) << "pair " << i << ", " << c.rate << " Hz";
    }
    return result;
}

const ChainSettings modelSettings[] = {
    {},
    { 12.0f, 0.0f, 6.0f, 0.0f, false, 0.0f, false, 0.0f },
    { 18.0f, -0.5f, 6.0f, 50.0f, true, -1.5f, true, -3.0f },
    { 6.0f, 1.0f, 12.0f, 0.0f, true, -3.0f, false, -6.0f },
    { -6.0f, -1.0f, 0.0f, 100.0f, false, 0.0f, true, 0.0f },
    { 24.0f, -0.3339f, 6.0f, 0.0f, false, -0.7f, true, -0.2f },
};
} // namespace

// The wide (AVX, AVX2) loops of the oversampler and the curve switched off for a scope: what a
// machine at the x86-64 baseline runs.
struct BaselineLoops
{
    BaselineLoops()
    {
        ondrel::dsp::Oversampling<float>::allowWidePath(false);
        ondrel::dsp::ClipCurve::limitVectorPath(ondrel::dsp::ClipCurve::VectorPath::fourLanes);
    }
    ~BaselineLoops()
    {
        ondrel::dsp::Oversampling<float>::allowWidePath(true);
        ondrel::dsp::ClipCurve::limitVectorPath(ondrel::dsp::ClipCurve::VectorPath::avx512);
    }
    BaselineLoops(const BaselineLoops&) = delete;
    BaselineLoops& operator=(const BaselineLoops&) = delete;
};

// The block code against the plain per-sample model, over long signals with settings changing
// between blocks, at several rates, block sizes and channel counts; with the loops this machine
// picks, then with the baseline ones.
TEST(Chain, EqualsThePerSampleModelBitForBit)
{
    const ModelCase cases[] = {
        { 2, 44100.0, { 512 } },
        { 2, 48000.0, { 480, 1, 7, 333, 64 } },
        { 1, 96000.0, { 1024, 3 } },
        { 2, 22050.0, { 17, 4096, 100 } },
        { 1, 384000.0, { 2048 } },
    };
    const auto settings = [](size_t block, size_t) { return modelSettings[block % std::size(modelSettings)]; };
    for (const auto& c : cases)
        compareWithModel(c, 40000, 1.2f, settings);

    const BaselineLoops baseline;
    for (const auto& c : cases)
        compareWithModel(c, 40000, 1.2f, settings);
}

// The processor keeps what it derives from the parameters (the curve, the gain factors) from
// block to block: a change of any one of them alone must reach the very next block, however
// short, with the model's bits. Each block here differs from the one before in one parameter.
TEST(Chain, AChangeOfOneParameterAloneTakesEffectOnTheNextBlock)
{
    const auto settings = [](size_t block, size_t)
    {
        ChainSettings s { 6.0f, -0.5f, 6.0f, 30.0f, false, -1.0f, false, -2.0f };
        // Parameter k has been toggled (block + 5 - k) / 6 times by block `block`.
        const auto toggled = [block](size_t k) { return ((block + 5 - k) / 6) % 2 == 1; };
        if (toggled(0)) s.sizeDb = 9.0f;
        if (toggled(1)) s.shape = 0.4f;
        if (toggled(2)) s.cropPercent = 70.0f;
        if (toggled(3)) s.gainDb = 9.0f;
        if (toggled(4)) s.trimDb = -3.0f;
        if (toggled(5)) s.outDb = 0.5f;
        return s;
    };
    for (const auto& c : { ModelCase { 2, 48000.0, { 1, 3, 8 } }, ModelCase { 1, 44100.0, { 2, 1 } } })
        compareWithModel(c, 6000, 1.2f, settings);
}

// The same with every setting held long enough for the gain smoothing to come to rest, as it
// does whenever "gain" stays put: those blocks take their samples in runs (four at a time,
// chunk ends inside and across blocks), and must still give the model's bits.
TEST(Chain, SettledGainEqualsThePerSampleModelBitForBit)
{
    const ModelCase cases[] = {
        { 2, 48000.0, { 512 } },
        { 1, 48000.0, { 512 } },
        { 2, 48000.0, { 480, 1, 7, 333, 64, 557, 1114, 2 } },
        { 1, 44100.0, { 3, 1024, 5, 511, 513 } },
        { 2, 96000.0, { 4096, 31, 1115 } },
    };
    constexpr size_t held = 30000; // samples per setting: the smoothing settles within 0.1 s
    for (const auto& c : cases)
    {
        const auto run = compareWithModel(c, held * std::size(modelSettings), 1.0f, [&](size_t, size_t pos)
        {
            return modelSettings[(pos / held) % std::size(modelSettings)];
        });
        EXPECT_GT(run.blocksAtRest, run.blocks / 2) << c.rate << " Hz, " << c.channels << " channels: too few settled blocks";
    }
}

TEST(Chain, BlocksLongerThanPreparedEqualOneLongBlock)
{
    for (int channels : { 1, 2 })
    {
        const auto input = noise(channels, 30000, 2.0f, 11u);
        auto whole = input;
        auto pieces = input;

        auto big = prepared(channels, 44100.0, 30000);
        auto small = prepared(channels, 44100.0, 512);
        setAll(*big, { 9.0f, -0.4f, 5.0f, 20.0f, false, -1.0f, false, 0.0f });
        setAll(*small, { 9.0f, -0.4f, 5.0f, 20.0f, false, -1.0f, false, 0.0f });

        run(*big, whole, { 30000 });
        run(*small, pieces, { 30000 });
        for (int ch = 0; ch < channels; ++ch)
            EXPECT_EQ(whole[size_t(ch)], pieces[size_t(ch)]) << channels;

        // The level feed agrees as well.
        LevelPair a, b;
        int count = 0;
        while (big->popLevelPair(a))
        {
            ASSERT_TRUE(small->popLevelPair(b));
            EXPECT_EQ(a.input, b.input);
            EXPECT_EQ(a.output, b.output);
            ++count;
        }
        EXPECT_FALSE(small->popLevelPair(b));
        EXPECT_EQ(count, 30000 / 512);
    }
}

TEST(Chain, GainStepGlidesWithATenMillisecondTimeConstant)
{
    const double rate = 44100.0;
    auto p = prepared(1, rate, 4096);
    setAll(*p, { 0.0f, 0.0f, 12.0f, 0.0f, false, 0.0f, false, 0.0f });

    // A small DC level keeps the curve linear; the filters pass DC with gain 1.
    std::vector<std::vector<float>> data { std::vector<float>(8192, 0.01f) };
    run(*p, data, { 4096 });
    EXPECT_NEAR(data[0].back(), 0.01f, 1e-7f);

    setReal(*p, "gain", 6.0f);
    const float target = std::pow(10.0f, raw(*p, "gain") / 20.0f);
    std::vector<std::vector<float>> step { std::vector<float>(4096, 0.01f) };
    run(*p, step, { 4096 });

    // 441 samples after the step (plus the filters' delay of about 5) the gain has gone 63.2 %
    // of the way; the output never jumps.
    const float expected = 0.01f * (1.0f + 0.632f * (target - 1.0f));
    EXPECT_NEAR(step[0][441 + 5 - 1], expected, 0.01f * 0.005f);
    float largestStep = 0.0f;
    for (size_t i = 1; i < step[0].size(); ++i)
        largestStep = std::max(largestStep, std::abs(step[0][i] - step[0][i - 1]));
    EXPECT_LT(largestStep, 0.01f * (target - 1.0f) * 0.003f);
    EXPECT_NEAR(step[0].back(), 0.01f * target, 1e-6f);
}

// Nothing has been heard before the first block after prepareToPlay, so it starts at "gain"
// itself: its output equals, bit for bit, that of an instance whose glide has already come to
// rest on silence. Once a block has been heard, a change glides, from the host or from a state
// restore alike. The signal is a DC level the curve passes unchanged (Soft at 12 dB).
TEST(Chain, TheFirstBlockStartsAtTheGainAndLaterChangesGlide)
{
    constexpr double rate = 44100.0;
    constexpr float gainDb = 12.0f;
    const ChainSettings settings { gainDb, 0.0f, 12.0f, 0.0f, false, 0.0f, false, 0.0f };
    const auto dc = [] { return std::vector<std::vector<float>> { std::vector<float>(1024, 0.01f) }; };
    const auto play = [](OndrelAudioProcessor& p, int samples) {
        std::vector<std::vector<float>> silence { std::vector<float>(static_cast<size_t>(samples), 0.0f) };
        run(p, silence, { 512 });
    };

    // The glide at rest: played for a second of silence at the new gain.
    auto rested = prepared(1, rate, 512);
    setAll(*rested, settings);
    play(*rested, 44100);
    auto restedOutput = dc();
    run(*rested, restedOutput, { 512 });

    juce::MemoryBlock loudState;
    {
        auto source = makeProcessor();
        setAll(*source, settings);
        source->getStateInformation(loudState);
    }

    struct Case
    {
        const char* what;
        bool glides;
        std::function<void(OndrelAudioProcessor&)> before; // up to the signal
    };
    const Case cases[] = {
        { "gain set before prepareToPlay", false, [&](OndrelAudioProcessor& p) {
              setAll(p, settings);
              p.prepareToPlay(rate, 512);
          } },
        { "gain set between prepareToPlay and the first block", false, [&](OndrelAudioProcessor& p) {
              p.prepareToPlay(rate, 512);
              setAll(p, settings);
          } },
        { "an empty block first", false, [&](OndrelAudioProcessor& p) {
              p.prepareToPlay(rate, 512);
              play(p, 0);
              setAll(p, settings);
          } },
        { "prepared again after playing at 0 dB", false, [&](OndrelAudioProcessor& p) {
              p.prepareToPlay(rate, 512);
              play(p, 512);
              setAll(p, settings);
              p.releaseResources();
              p.prepareToPlay(rate, 512);
          } },
        { "gain changed after a block", true, [&](OndrelAudioProcessor& p) {
              p.prepareToPlay(rate, 512);
              play(p, 512);
              setAll(p, settings);
          } },
        { "state restored after a block", true, [&](OndrelAudioProcessor& p) {
              p.prepareToPlay(rate, 512);
              play(p, 512);
              p.setStateInformation(loudState.getData(), static_cast<int>(loudState.getSize()));
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto p = makeProcessor();
        ASSERT_TRUE(setChannels(*p, 1));
        c.before(*p);
        ASSERT_EQ(raw(*p, "gain"), gainDb);
        auto output = dc();
        run(*p, output, { 512 });
        if (! c.glides)
        {
            EXPECT_EQ(0, std::memcmp(output[0].data(), restedOutput[0].data(), output[0].size() * sizeof(float)));
            continue;
        }
        // 20 samples into a glide from 0 dB the gain has moved about 4.4 % of the way to 12 dB.
        const float target = 0.01f * std::pow(10.0f, gainDb / 20.0f);
        EXPECT_LT(output[0][20], 0.5f * target);
        EXPECT_NEAR(output[0].back(), target, 0.1f * target);
        EXPECT_LT(output[0].back(), target);
    }
}

TEST(Chain, CompensationWithSizeZeroGivesTheDelayedInputTimesOut)
{
    auto p = prepared(2, 48000.0, 512);
    setAll(*p, { 12.0f, 0.0f, 0.0f, 0.0f, true, -2.0f, false, -3.0f });
    // Settle the gain glide on silence first.
    std::vector<std::vector<float>> silence(2, std::vector<float>(48000, 0.0f));
    run(*p, silence, { 512 });

    auto data = noise(2, 20000, 0.1f, 5u); // 0.1 x 4, and its peaks between samples, stay below 1
    const auto input = data;
    run(*p, data, { 512 });

    // The same signal through a bare oversampler, no curve, times the output gain.
    const float outGain = std::pow(10.0f, raw(*p, "out") / 20.0f);
    for (size_t ch = 0; ch < 2; ++ch)
    {
        ondrel::dsp::Oversampling<float> os;
        os.reset(static_cast<int>(input[ch].size()));
        std::vector<float> expected = input[ch];
        os.upsample(expected.data(), static_cast<int>(expected.size()));
        os.downsample(expected.data(), static_cast<int>(expected.size()));
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_NEAR(data[ch][i], expected[i] * outGain, 2e-6f) << ch << " " << i;
    }
}

TEST(Chain, ZeroGuardBoundsTheOutputAndOvershootWithoutIt)
{
    // A 1 kHz sine of amplitude 4 through a hard clip at 1.0 (shape -1): the down-sampling
    // filters ring past full scale unless Zero Guard is on.
    std::vector<float> sine(44100);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = 4.0f * static_cast<float>(std::sin(2.0 * pi * 1000.0 * static_cast<double>(i) / 44100.0));

    for (bool guard : { false, true })
    {
        auto p = prepared(1, 44100.0, 512);
        setAll(*p, { 0.0f, -1.0f, 3.34f, 10.0f, false, 0.0f, guard, 0.0f });
        std::vector<std::vector<float>> data { sine };
        run(*p, data, { 512 });
        const float m = peak(data[0], 1000);
        if (guard)
            EXPECT_LE(m, 0.99999f);
        else
        {
            EXPECT_GT(m, 1.05f);
            EXPECT_LT(m, 1.13f);
        }
    }

    // With compensation off, Zero Guard holds the output at 0.99999 times the output gain.
    auto p = prepared(2, 96000.0, 256);
    setAll(*p, { 24.0f, 0.7f, 1.0f, 80.0f, false, 0.0f, true, -4.5f });
    auto data = noise(2, 50000, 1.0f, 3u);
    run(*p, data, { 256 });
    const float bound = 0.99999f * std::pow(10.0f, raw(*p, "out") / 20.0f);
    EXPECT_LE(std::max(peak(data[0]), peak(data[1])), bound);
    EXPECT_GT(std::max(peak(data[0]), peak(data[1])), 0.99f * bound);
}

TEST(Chain, MetersTapAfterInputGainAndAfterGuard)
{
    auto p = prepared(1, 44100.0, 512);
    setAll(*p, { 6.0f, 0.0f, 3.34f, 10.0f, true, -3.0f, true, -6.0f });
    std::vector<std::vector<float>> settle { std::vector<float>(44100, 0.0f) };
    run(*p, settle, { 512 });
    LevelPair pair;
    while (p->popLevelPair(pair)) {}

    std::vector<std::vector<float>> data { std::vector<float>(512 * 20) };
    for (size_t i = 0; i < data[0].size(); ++i)
        data[0][i] = 0.9f * static_cast<float>(std::sin(2.0 * pi * 441.0 * static_cast<double>(i) / 44100.0));
    run(*p, data, { 512 });

    const float gain = std::pow(10.0f, raw(*p, "gain") / 20.0f);
    const float trim = std::pow(10.0f, raw(*p, "trim") / 20.0f);
    std::vector<LevelPair> pairs;
    while (p->popLevelPair(pair))
        pairs.push_back(pair);
    ASSERT_EQ(pairs.size(), 20u);
    const auto& last = pairs.back();
    // Input: the gained signal before the curve (above full scale here).
    EXPECT_NEAR(last.input, 0.9f * gain, 0.002f);
    // Output: after trim and guard, before compensation (which would undo both gains) and out.
    EXPECT_GT(last.output, 0.8f * trim);
    EXPECT_LE(last.output, 0.99999f);
    EXPECT_LE(last.output, 1.0f * trim + 0.05f);
}

TEST(Chain, EmptyBlockChangesNothing)
{
    auto a = prepared(2, 48000.0, 512);
    auto b = prepared(2, 48000.0, 512);
    for (auto* p : { a.get(), b.get() })
        setAll(*p, { 12.0f, 0.2f, 6.0f, 20.0f, false, 0.0f, true, 0.0f });

    auto da = noise(2, 3000, 1.0f, 9u);
    auto db = da;
    run(*a, da, { 700 });
    run(*b, db, { 700 });

    juce::AudioBuffer<float> empty(2, 0);
    juce::MidiBuffer midi;
    a->processBlock(empty, midi);

    auto ea = noise(2, 5000, 1.0f, 10u);
    auto eb = ea;
    run(*a, ea, { 333 });
    run(*b, eb, { 333 });
    EXPECT_EQ(ea, eb);

    LevelPair pa, pb;
    while (a->popLevelPair(pa))
    {
        ASSERT_TRUE(b->popLevelPair(pb));
        EXPECT_EQ(pa.input, pb.input);
        EXPECT_EQ(pa.output, pb.output);
    }
    EXPECT_FALSE(b->popLevelPair(pb));
}

TEST(Chain, ChannelsHaveTheirOwnFiltersAndMonoUsesTheFirst)
{
    auto mono = prepared(1, 44100.0, 512);
    auto stereo = prepared(2, 44100.0, 512);
    for (auto* p : { mono.get(), stereo.get() })
        setAll(*p, { 10.0f, -0.2f, 6.0f, 0.0f, false, 0.0f, false, 0.0f });

    auto left = noise(1, 20000, 1.0f, 1u);
    auto st = noise(2, 20000, 1.0f, 2u);
    st[0] = left[0];
    run(*mono, left, { 512 });
    run(*stereo, st, { 512 });
    EXPECT_EQ(left[0], st[0]);
    EXPECT_NE(st[0], st[1]);
}

TEST(Chain, RecoversFromNonFiniteSamples)
{
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    for (float value : bad)
    {
        auto p = prepared(2, 44100.0, 256);
        auto data = noise(2, 256, 0.5f, 4u);
        data[1][100] = value;
        run(*p, data, { 256 });
        // Only the channel that received it is affected.
        for (float v : data[0])
            ASSERT_TRUE(std::isfinite(v));

        auto after = noise(2, 256 * 4, 0.5f, 5u);
        run(*p, after, { 256 });
        for (const auto& ch : after)
            for (float v : ch)
                ASSERT_TRUE(std::isfinite(v)) << value;
    }
}

TEST(Chain, NonFiniteParameterValuesDoNotStick)
{
    auto p = prepared(1, 44100.0, 512);
    auto* gain = p->apvts.getRawParameterValue("gain");
    for (float value : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        gain->store(value);
        p->apvts.getRawParameterValue("size")->store(value);
        auto data = noise(1, 2048, 0.5f, 6u);
        run(*p, data, { 512 });
        for (float v : data[0])
            ASSERT_TRUE(std::isfinite(v));

        // Once the values are sane again the chain follows them.
        setReal(*p, "gain", -12.0f);
        setReal(*p, "size", 3.0f);
        std::vector<std::vector<float>> dc { std::vector<float>(44100, 0.5f) };
        run(*p, dc, { 512 });
        EXPECT_NEAR(dc[0].back(), 0.5f * std::pow(10.0f, -12.0f / 20.0f), 1e-4f);
    }
}

// Whatever a raw value holds, the chain runs on what the parameters' rule makes of it: at or
// beyond an end (the infinities too) that end, NaN the fresh instance's value. Each case against
// an instance that holds the expected value itself, bit for bit, with settings where every
// parameter changes the sound (a hot signal, compensation off and a trim it would divide out).
TEST(Chain, RawValuesOutsideTheRangeCountAsTheNearestEnd)
{
    const ChainSettings base { 6.0f, 0.2f, 4.0f, 20.0f, false, -1.5f, true, -2.0f };
    const auto fresh = makeProcessor();
    constexpr float inf = std::numeric_limits<float>::infinity();
    for (const auto& definition : ondrel::params::definitions)
    {
        const std::pair<float, float> cases[] = {
            { inf, definition.end },
            { -inf, definition.start },
            { definition.end + 10.0f, definition.end },
            { definition.start - 10.0f, definition.start },
            { std::numeric_limits<float>::quiet_NaN(), raw(*fresh, definition.id) },
        };
        for (const auto& [given, expected] : cases)
        {
            SCOPED_TRACE(std::string(definition.id) + " at " + std::to_string(given));
            std::vector<std::vector<float>> outputs[2];
            for (int k = 0; k < 2; ++k)
            {
                auto p = prepared(2, 44100.0, 512);
                setAll(*p, base);
                p->apvts.getRawParameterValue(definition.id)->store(k == 0 ? given : expected);
                outputs[k] = noise(2, 2048, 1.5f, 9u);
                run(*p, outputs[k], { 512 });
            }
            EXPECT_EQ(outputs[0], outputs[1]);
        }
    }
}
