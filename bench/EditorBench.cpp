// One display frame of the whole window (900 x 475) at a display scale of 1 and of 2, with the
// software renderer: the meter's update with the level pairs due by then, and a full repaint of
// the window into an ARGB image of its size in device pixels through a context scaled by the
// display scale, as the window's peer draws it. The meter scrolls a drum-like history; the
// knobs and the plot stand still, so after the first few frames their glows come from the
// shadows' caches, as they do while nothing is being turned. The _plain, _replay and _backdrop rows
// draw all, or one, of the direct pixel parts through the context instead.

#include "BenchSupport.h"
#include "EditorSupport.h"
#include "PluginEditor.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
// Frames drawn before timing: the first blurs and keeps every glow (and renders the meter's
// background column for the scale); the rest are there so that nothing else is a first time.
constexpr int warmUpFrames = 5;

// Blurs the window's glows have rendered so far; none are added once all of them are cached.
int glowBlurs(const OndrelAudioProcessorEditor& editor)
{
    int blurs = editor.plot.getCurveShadow().getRebuildCount();
    for (const auto* knob : { &editor.gainKnob, &editor.shapeKnob, &editor.hardKnob, &editor.softKnob })
        blurs += knob->shadow.getRebuildCount();
    return blurs;
}

void editorPaint(benchmark::State& state, float scale, const bench::PixelParts& plainParts = {})
{
    const bench::PlainParts plain(plainParts);
    bench::initialiseFramework();
    auto processor = bench::makeProcessor();
    std::unique_ptr<juce::AudioProcessorEditor> window(processor->createEditor());
    auto* editor = dynamic_cast<OndrelAudioProcessorEditor*>(window.get());
    if (editor == nullptr)
    {
        state.SkipWithError("the processor made no window of its own");
        return;
    }

    bench::MeterFeed feed(*processor, editor->meter);
    feed.fill();

    juce::Image image(juce::Image::ARGB, juce::roundToInt(static_cast<float>(editor->getWidth()) * scale),
                      juce::roundToInt(static_cast<float>(editor->getHeight()) * scale), true, juce::SoftwareImageType());
    const auto frame = [&] {
        feed.frame();
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(scale));
        editor->paintEntireComponent(g, true);
    };

    for (int i = 0; i < warmUpFrames; ++i)
        frame();
    const int blursBefore = glowBlurs(*editor);
    for (auto _ : state)
    {
        frame();
        benchmark::DoNotOptimize(image.getPixelAt(image.getWidth() * 3 / 4, image.getHeight() / 2));
    }
    bench::reportPerFrame(state);
    // Blurs while timed: should stay 0, or the figure is not that of a still window.
    state.counters["blurs"] = benchmark::Counter(static_cast<double>(glowBlurs(*editor) - blursBefore));
}
} // namespace

BENCHMARK_CAPTURE(editorPaint, 1x, 1.0f)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(editorPaint, 2x, 2.0f)->Unit(benchmark::kMicrosecond);

// The same with direct pixel parts drawn through the context: against the rows above, what they
// save in a whole frame of the window.
BENCHMARK_CAPTURE(editorPaint, 1x_plain, 1.0f, bench::allPixelParts)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(editorPaint, 2x_plain, 2.0f, bench::allPixelParts)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(editorPaint, 1x_replay, 1.0f, { bench::PixelPart::controlReplay })->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(editorPaint, 2x_replay, 2.0f, { bench::PixelPart::controlReplay })->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(editorPaint, 1x_backdrop, 1.0f, { bench::PixelPart::backdrop })->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(editorPaint, 2x_backdrop, 2.0f, { bench::PixelPart::backdrop })->Unit(benchmark::kMicrosecond);
