/*
 * Renders the plug-in's window to a PNG without a host or a visible screen. takeSnapshot creates
 * the processor, applies the settings, prepares it and opens the editor, then alternates audio
 * blocks with meter updates and message dispatching on one thread until the requested time has
 * played. The picture and its description are taken while the editor still exists, and writePng
 * runs after the window is gone. setParameter, writePng and fillTestSignal hold no state between
 * calls.
 */
#include "Snapshot.h"

#include "Parameters.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "presets/Presets.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <memory>

// Declared at global scope because the plug-in defines it there; inside the namespace it would
// name a different function and fail to link.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace ondrel::snapshot
{
namespace
{
constexpr double sampleRate = 48000.0;
// One block lasts 256 / 48000 s, about 5.33 ms, so three fit in a 16 ms frame.
constexpr int blockSize = 256;
// About one display refresh.
constexpr int frameMilliseconds = 16;

void apply(OndrelAudioProcessor& processor, const Setting& setting)
{
    if (setting.kind == Setting::Kind::parameter)
    {
        setParameter(processor, setting.parameterId, setting.value);
        return;
    }
    // A preset covers just these three parameters; the others keep their values. The index is used
    // as is, so it must lie within `presets`.
    const auto& preset = presets[setting.presetIndex];
    setParameter(processor, params::size, preset.size);
    setParameter(processor, params::shape, preset.shape);
    setParameter(processor, params::crop, preset.crop);
}

// Reads the values back from the processor, not from the options, so the text shows what took
// effect, including parameters no setting touched. Needs the editor alive for the preset name.
std::string describe(OndrelAudioProcessor& processor, OndrelAudioProcessorEditor& editor)
{
    juce::StringArray values;
    for (const auto* id : params::hostOrder)
        values.add(juce::String(id) + "=" + processor.apvts.getParameter(id)->getCurrentValueAsText());
    const auto shown = editor.presetChooser.getText();
    return values.joinIntoString(" ").toStdString() + "; preset: " + (shown.isEmpty() ? "none" : shown.toStdString());
}
} // namespace

void setParameter(OndrelAudioProcessor& processor, const std::string& id, float value)
{
    auto* parameter = processor.apvts.getParameter(id);
    // The host-facing setter takes 0..1, so the value is first mapped through the parameter's own
    // range.
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

bool writePng(const juce::Image& image, const juce::File& file, std::string& error)
{
    if (!file.getParentDirectory().isDirectory())
    {
        error = "no directory " + file.getParentDirectory().getFullPathName().toStdString();
        return false;
    }
    // Its destructor deletes the temporary file if it is still there, which cleans up after the
    // early returns below.
    juce::TemporaryFile temporary(file);
    {
        // The inner scope closes the stream before the replacement; Windows can refuse to move a
        // file that is still open.
        juce::FileOutputStream stream(temporary.getFile());
        if (!stream.openedOk() || !juce::PNGImageFormat().writeImageToStream(image, stream))
        {
            error = "cannot write " + file.getFullPathName().toStdString();
            return false;
        }
    }
    if (!temporary.overwriteTargetFileWithTemporary())
    {
        error = "cannot replace " + file.getFullPathName().toStdString();
        return false;
    }
    return true;
}
void fillTestSignal(juce::AudioBuffer<float>& block, juce::int64 startSample, double rate)
{
    constexpr double twoPi = 6.283185307179586;
    for (int i = 0; i < block.getNumSamples(); ++i)
    {
        // Time comes from the absolute sample index, so phase and envelope run on unbroken from
        // block to block.
        const double t = static_cast<double>(startSample + i) / rate;
        const double sinceHit = std::fmod(t, 0.5);
        // Starts each hit at 0.18 + 1.22 = 1.40, about +2.9 dB, and falls back to nearly 0.18
        // before the next one.
        const double envelope = 0.18 + 1.22 * std::exp(-sinceHit / 0.09);
        const double swell = 0.8 + 0.2 * std::sin(twoPi * t / 2.7);
        for (int ch = 0; ch < block.getNumChannels(); ++ch)
        {
            const double tone = 0.72 * std::sin(twoPi * 110.0 * t + 0.3 * ch)
                                + 0.28 * std::sin(twoPi * 1375.0 * t + std::sin(twoPi * 3.0 * t));
            block.setSample(ch, i, static_cast<float>(envelope * swell * tone));
        }
    }
}

Outcome takeSnapshot(const Options& options)
{
    auto* messages = juce::MessageManager::getInstance();
    std::unique_ptr<OndrelAudioProcessor> processor(dynamic_cast<OndrelAudioProcessor*>(createPluginFilter()));
    if (processor == nullptr)
        return { false, "the plug-in made no processor" };

    // Applied in order, so a later setting overrides an earlier one: a preset followed by a size
    // keeps the preset's shape and crop.
    for (const auto& setting : options.settings)
        apply(*processor, setting);

    processor->setRateAndBufferSizeDetails(sampleRate, blockSize);
    processor->prepareToPlay(sampleRate, blockSize);

    std::unique_ptr<juce::AudioProcessorEditor> window(processor->createEditorIfNeeded());
    auto* editor = dynamic_cast<OndrelAudioProcessorEditor*>(window.get());
    if (editor == nullptr)
    {
        processor->editorBeingDeleted(window.get());
        return { false, "the processor made no window of its own" };
    }
    if (options.showOutput)
        editor->showOutputToggle.setToggleState(true, juce::sendNotificationSync);
    messages->runDispatchLoopUntil(frameMilliseconds);

    // Played in real time, as a host would, so the meter scrolls at its own speed. The window is
    // not on screen, so the display refresh that would drive the meter is stood in for here.
    juce::AudioBuffer<float> block(2, blockSize);
    juce::MidiBuffer midi;
    // Rounded up to whole blocks: 1 second gives 187.5, so 188 are played.
    const auto blocks = static_cast<juce::int64>(std::ceil(options.seconds * sampleRate / blockSize));
    juce::int64 played = 0;
    const double start = juce::Time::getMillisecondCounterHiRes();
    while (played < blocks)
    {
        const double elapsed = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        // Blocks due by the clock: 3 after 16 ms. After a slow frame the inner loop catches up,
        // and the minimum stops it at the requested total.
        const auto due = std::min(blocks, static_cast<juce::int64>(elapsed * sampleRate / blockSize));
        for (; played < due; ++played)
        {
            fillTestSignal(block, played * blockSize, sampleRate);
            processor->processBlock(block, midi);
        }
        editor->meter.update();
        messages->runDispatchLoopUntil(frameMilliseconds);
    }
    // With zero seconds the loop above never runs, and this is the meter's one update before the
    // picture.
    editor->meter.update();
    messages->runDispatchLoopUntil(frameMilliseconds);

    const auto image = editor->createComponentSnapshot(editor->getLocalBounds(), true, options.scale);
    // An absolute output path is taken as it is; a relative one starts at the working directory.
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(options.output));
    const auto description = describe(*processor, *editor);
    processor->editorBeingDeleted(editor); // as a host's wrapper does before it deletes the window
    window.reset();
    processor->releaseResources();

    std::string error;
    if (!writePng(image, file, error))
        return { false, error };
    return { true, "wrote " + file.getFullPathName().toStdString() + " (" + std::to_string(image.getWidth()) + " x " +
                       std::to_string(image.getHeight()) + "): " + description };
}
} // namespace ondrel::snapshot
