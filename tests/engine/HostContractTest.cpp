#include "TestProcessor.h"

#include <gtest/gtest.h>

using ondrel::test::makeProcessor;

namespace
{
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
    EXPECT_EQ(processor->getLatencySamples(), 5);
    for (double rate : { 22050.0, 44100.0, 48000.0, 96000.0, 384000.0 })
    {
        for (int block : { 1, 64, 512, 4096 })
        {
            processor->prepareToPlay(rate, block);
            EXPECT_EQ(processor->getLatencySamples(), 5) << rate << " Hz, " << block;
        }
        processor->releaseResources();
        EXPECT_EQ(processor->getLatencySamples(), 5);
    }
}
