// Cost of one display frame of the level meter with the software renderer: update (drain the
// ring, scroll) and paint of a 450 x 450 meter with a drum-like history, at 1x (and at 2x, into
// an image of twice the size through a context scaled by 2, as a window's peer draws it), plus
// each half on its own; and the curve plot's repaint with its glow kept and with a new curve to
// blur. The meter's rows of the performance table are editorMeter (1x) and editorMeter2x, and
// editorMeterPlain for what its direct pixel parts save.

#include "BenchSupport.h"
#include "EditorSupport.h"
#include "ui/Plot.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
// A 450 x 450 meter fed at 60 frames per second with the pairs the audio clock has produced by
// then, painted into an image of its own.
struct MeterStage
{
    explicit MeterStage(juce::Image::PixelFormat format = juce::Image::ARGB, float displayScale = 1.0f)
        : processor((bench::initialiseFramework(), bench::makeProcessor())), meter(*processor),
          feed(*processor, meter),
          image(format, juce::roundToInt(450.0f * displayScale), juce::roundToInt(450.0f * displayScale), true,
                juce::SoftwareImageType()),
          scale(displayScale)
    {
        meter.setSize(450, 450);
        feed.fill();
    }

    void frame() { feed.frame(); }

    void paint()
    {
        juce::Graphics g(image);
        if (scale != 1.0f)
            g.addTransform(juce::AffineTransform::scale(scale));
        meter.paintEntireComponent(g, true);
    }

    std::unique_ptr<OndrelAudioProcessor> processor;
    Meter meter;
    bench::MeterFeed feed;
    juce::Image image;
    float scale;
};

// Update and paint, one display frame per iteration.
void runFrames(benchmark::State& state, MeterStage& stage)
{
    for (auto _ : state)
    {
        stage.frame();
        stage.paint();
        benchmark::DoNotOptimize(stage.image.getPixelAt(200, 300));
    }
    bench::reportPerFrame(state);
}

// range(0): the input (0) or the output (1) history; range(1): drawn into an ARGB image (0), as
// the framework's back buffer on a local X display is, or into an RGB one (1).
void MeterFrame(benchmark::State& state)
{
    MeterStage stage(state.range(1) != 0 ? juce::Image::RGB : juce::Image::ARGB);
    stage.meter.showOutput = state.range(0) != 0;
    runFrames(state, stage);
}
BENCHMARK(MeterFrame)->ArgsProduct({ { 0, 1 }, { 0, 1 } })->ArgNames({ "output", "rgb" })->Unit(benchmark::kMicrosecond);

// The table's meter row: the input history drawn into an ARGB image, as the framework's back
// buffer of a window on a local X display is (a shared-memory image).
void editorMeter(benchmark::State& state)
{
    MeterStage stage;
    runFrames(state, stage);
}
BENCHMARK(editorMeter)->Unit(benchmark::kMicrosecond);

// The same at a display scale of 2.
void editorMeter2x(benchmark::State& state)
{
    MeterStage stage(juce::Image::ARGB, 2.0f);
    runFrames(state, stage);
}
BENCHMARK(editorMeter2x)->Unit(benchmark::kMicrosecond);

// The table's meter rows again with direct pixel parts drawn through the context: against
// editorMeter, what they save.
void editorMeterPlain(benchmark::State& state, float scale, const bench::PixelParts& parts)
{
    const bench::PlainParts plain(parts);
    MeterStage stage(juce::Image::ARGB, scale);
    runFrames(state, stage);
}
BENCHMARK_CAPTURE(editorMeterPlain, 1x_levels, 1.0f, { bench::PixelPart::meterLevels })->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(editorMeterPlain, 1x_markers, 1.0f, { bench::PixelPart::meterMarkers })->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(editorMeterPlain, 2x_levels, 2.0f, { bench::PixelPart::meterLevels })->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(editorMeterPlain, 2x_markers, 2.0f, { bench::PixelPart::meterMarkers })->Unit(benchmark::kMicrosecond);

void MeterUpdate(benchmark::State& state)
{
    MeterStage stage;
    for (auto _ : state)
    {
        stage.frame();
        benchmark::DoNotOptimize(stage.meter.getBacklog());
    }
}
BENCHMARK(MeterUpdate)->Unit(benchmark::kMicrosecond);

void MeterPaint(benchmark::State& state)
{
    MeterStage stage;
    for (auto _ : state)
    {
        stage.paint();
        benchmark::DoNotOptimize(stage.image.getPixelAt(200, 300));
    }
}
BENCHMARK(MeterPaint)->Unit(benchmark::kMicrosecond);

// range(0): 0 repaints the same curve (the glow is kept), 1 paints a curve for the first time
// (the glow is blurred anew), as after a change of Soft, Shape or Hard.
void PlotPaint(benchmark::State& state)
{
    bench::initialiseFramework();
    auto processor = bench::makeProcessor();
    auto* shape = processor->apvts.getParameter("shape");
    auto plot = std::make_unique<Plot>(processor->apvts);
    plot->setSize(200, 125);
    juce::Image image(juce::Image::ARGB, 200, 125, true, juce::SoftwareImageType());
    int frame = 0;
    for (auto _ : state)
    {
        if (state.range(0) != 0)
        {
            state.PauseTiming();
            shape->setValueNotifyingHost(static_cast<float>(frame++ % 100) / 100.0f);
            plot = std::make_unique<Plot>(processor->apvts);
            plot->setSize(200, 125);
            state.ResumeTiming();
        }
        juce::Graphics g(image);
        plot->paint(g);
        benchmark::DoNotOptimize(image.getPixelAt(100, 60));
    }
}
BENCHMARK(PlotPaint)->Arg(0)->Arg(1)->ArgName("new_curve")->Unit(benchmark::kMicrosecond);
} // namespace
