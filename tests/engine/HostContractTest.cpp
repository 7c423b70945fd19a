/*
 * Checks what a plugin host can observe of the processor apart from its sound: accepted bus
 * layouts, identity, programs, reported latency and the floating-point mode left behind after a
 * call. Each test builds its own processor, so a layout or preparation set in one cannot leak into
 * another. Audio runs only in the last test, which feeds one signal through two fresh processors,
 * one per host mode, and keeps both outputs to compare at the end.
 */
#include "TestProcessor.h"

#include "../dsp/FlushToZero.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

using ondrel::test::makeProcessor;

namespace
{
// Builds a layout of exactly one input and one output bus. A disabled set still adds its bus, with
// no channels, so the disabled cases differ from a layout that lacks the bus.
juce::AudioProcessor::BusesLayout layout(const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add(in);
    l.outputBuses.add(out);
    return l;
}
} // namespace

TEST(HostContract, BusLayouts)
{
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto disabled = juce::AudioChannelSet::disabled();
    const auto surround = juce::AudioChannelSet::create5point1();

    struct Case
    {
        const char* what;
        juce::AudioProcessor::BusesLayout layout;
        bool accepted;
    };
    // Matching sides are not enough: 5.1 to 5.1 and disabled to disabled are refused too. Only
    // mono to mono and stereo to stereo pass.
    const Case cases[] = {
        { "mono to mono", layout(mono, mono), true },
        { "stereo to stereo", layout(stereo, stereo), true },
        { "mono to stereo", layout(mono, stereo), false },
        { "stereo to mono", layout(stereo, mono), false },
        { "disabled input, stereo out", layout(disabled, stereo), false },
        { "disabled input, mono out", layout(disabled, mono), false },
        { "disabled both", layout(disabled, disabled), false },
        { "5.1 both", layout(surround, surround), false },
        { "stereo to 5.1", layout(stereo, surround), false },
    };

    auto processor = makeProcessor();
    for (const auto& c : cases)
        EXPECT_EQ(processor->checkBusesLayoutSupported(c.layout), c.accepted) << c.what;

    // The default layout the host sees first is stereo in and out.
    EXPECT_EQ(processor->getTotalNumInputChannels(), 2);
    EXPECT_EQ(processor->getTotalNumOutputChannels(), 2);
    EXPECT_EQ(processor->getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(processor->getBus(false, 0)->getName(), "Output");

    // A host can switch the instance to mono.
    EXPECT_TRUE(processor->setBusesLayout(layout(mono, mono)));
    // Reading the count back shows that the switch was applied, not merely reported as accepted.
    EXPECT_EQ(processor->getTotalNumInputChannels(), 1);
    EXPECT_FALSE(processor->setBusesLayout(layout(mono, stereo)));
}

TEST(HostContract, IdentityMidiTailAndEditor)
{
    auto processor = makeProcessor();
    EXPECT_EQ(processor->getName(), "Ondrel");
    EXPECT_FALSE(processor->acceptsMidi());
    EXPECT_FALSE(processor->producesMidi());
    EXPECT_FALSE(processor->isMidiEffect());
    EXPECT_EQ(processor->getTailLengthSeconds(), 0.0);
    EXPECT_TRUE(processor->hasEditor());
}

TEST(HostContract, ASingleUnnamedProgram)
{
    auto processor = makeProcessor();
    EXPECT_EQ(processor->getNumPrograms(), 1);
    EXPECT_EQ(processor->getCurrentProgram(), 0);
    // Index 3 lies outside the single program, and the call must leave the current index at 0.
    processor->setCurrentProgram(3);
    EXPECT_EQ(processor->getCurrentProgram(), 0);
    EXPECT_TRUE(processor->getProgramName(0).isEmpty());
    EXPECT_TRUE(processor->getProgramName(3).isEmpty());
    processor->changeProgramName(0, "Renamed");
    EXPECT_TRUE(processor->getProgramName(0).isEmpty());
}

TEST(HostContract, LatencyIsFiveWhateverTheRate)
{
    auto processor = makeProcessor();
    // The latency must already be right before the first prepareToPlay, since this processor has
    // not been prepared yet.
    EXPECT_EQ(processor->getLatencySamples(), 5);
    for (double rate : { 22050.0, 44100.0, 48000.0, 96000.0, 384000.0 })
    {
        for (int block : { 1, 64, 512, 4096 })
        {
            // The four block sizes are prepared one after another with no release between them;
            // releaseResources comes once per rate.
            processor->prepareToPlay(rate, block);
            EXPECT_EQ(processor->getLatencySamples(), 5) << rate << " Hz, " << block;
        }
        processor->releaseResources();
        EXPECT_EQ(processor->getLatencySamples(), 5);
    }
}

// The chain runs with flush-to-zero whatever the host's mode (the filters rely on it), and the
// host gets its own mode back after every call: with flushing off (the register is set for the
// block and restored) and on (left alone). Both give the very same output bits, and no
// denormal ever leaves the chain.
TEST(HostContract, FlushesDenormalsWithinItsBlocksOnly)
{
    if (! flushtozero::controllable())
        GTEST_SKIP() << "no way to set the floating-point mode on this processor";

    // The sine fills the first 3000 samples and the rest is silence but for two single kicks,
    // which gives the filters long stretches to decay towards the denormal range.
    constexpr int length = 12000;
    std::vector<std::vector<float>> signal(2, std::vector<float>(length, 0.0f));
    for (int i = 0; i < 3000; ++i)
        for (size_t ch = 0; ch < 2; ++ch)
            signal[ch][static_cast<size_t>(i)] = 0.5f * std::sin(0.05f * static_cast<float>(i) * static_cast<float>(ch + 1));
    signal[0][5000] = 1e-38f; // a lone denormal-sized kick into silent filters
    signal[1][7000] = std::numeric_limits<float>::denorm_min();

    std::vector<std::vector<float>> outputs[2];
    for (const bool hostFlushes : { false, true })
    {
        // Declared before the processor, so the chosen mode covers its construction, preparation,
        // processing and destruction.
        const flushtozero::Scope host(hostFlushes);
        ASSERT_EQ(flushtozero::inEffect(), hostFlushes);
        auto processor = makeProcessor();
        processor->prepareToPlay(48000.0, 512);
        auto data = signal;
        juce::MidiBuffer midi;
        // The empty block does not advance pos, but the sizes around it do, so the loop still
        // ends.
        const int blocks[] = { 1, 7, 0, 64, 512, 3, 100 };
        int pos = 0;
        for (size_t b = 0; pos < length; ++b)
        {
            const int n = std::min(length - pos, blocks[b % std::size(blocks)]);
            float* channels[] = { data[0].data() + pos, data[1].data() + pos };
            juce::AudioBuffer<float> buffer(channels, 2, n);
            // Bypasses blocks 10, 21, 32 and so on. As 11 and 7 share no factor, the bypassed
            // block takes a different size each time: 64, 1, 512, 7, 3, 0, then 100.
            if (b % 11 == 10)
                processor->processBlockBypassed(buffer, midi);
            else
                processor->processBlock(buffer, midi);
            ASSERT_EQ(flushtozero::inEffect(), hostFlushes) << "after the block at " << pos;
            pos += n;
        }
        // A sample passes as zero or with at least the smallest normal magnitude. NaN fails as
        // well, because both comparisons are false for it.
        for (const auto& channel : data)
            for (const float v : channel)
                ASSERT_TRUE(v == 0.0f || std::abs(v) >= std::numeric_limits<float>::min()) << v;
        outputs[hostFlushes ? 1 : 0] = data;
    }
    // Comparing bytes rather than values keeps the check independent of the floating-point mode
    // and tells 0 from -0.
    for (size_t ch = 0; ch < 2; ++ch)
        EXPECT_EQ(std::memcmp(outputs[0][ch].data(), outputs[1][ch].data(), sizeof(float) * length), 0) << ch;
}
