// Renders every host-test case through the bare processor, made by the plug-in entry point and
// driven directly, and writes the outputs to a directory: the reference the wrapped plug-ins
// are compared with. Usage: ondrel_direct_render OUTPUT_DIRECTORY

#include "RenderCases.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>
#include <memory>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: ondrel_direct_render OUTPUT_DIRECTORY\n";
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI framework;
    const juce::File directory(juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]));
    if (! directory.createDirectory())
        return 1;

    using namespace ondrel::hosttest;
    for (const auto& c : renderCases())
    {
        std::unique_ptr<juce::AudioProcessor> processor(createPluginFilter());
        const auto set = c.channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(set);
        layout.outputBuses.add(set);
        if (! processor->setBusesLayout(layout))
            return 1;
        processor->setRateAndBufferSizeDetails(c.sampleRate, c.maximumBlockSize);
        processor->prepareToPlay(c.sampleRate, c.maximumBlockSize);

        const auto& parameters = processor->getParameters();
        juce::MidiBuffer midi;
        const auto output = render(
            c, [&](int index, float value) { parameters[index]->setValueNotifyingHost(value); },
            [&](juce::AudioBuffer<float>& block) { processor->processBlock(block, midi); });
        processor->releaseResources();

        if (! writeRaw(directory.getChildFile(juce::String(c.name) + ".f32"), output))
            return 1;
    }
    return 0;
}
