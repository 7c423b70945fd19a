// Cost of one display frame of the level meter at 1x with the software renderer: update (drain
// the ring, scroll) and paint of a 450 x 450 meter with a drum-like history, plus each half on
// its own; and the curve plot's repaint with its glow kept and with a new curve to blur.
// The meter's frame budget is 1 ms.

#include "PluginProcessor.h"
#include "ui/BaseLook.h"
#include "ui/Meter.h"
#include "ui/Plot.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
// The window's look (and so its embedded fonts) as the default, once for the whole run; the
// framework itself is initialised by the benchmark program's main. The look is never deleted, so
// it outlives every component that might still refer to it at shutdown.
void initialiseFramework()
{
    static const bool installed = [] {
        juce::Desktop::getInstance().setDefaultLookAndFeel(new BaseLook());
        return true;
    }();
    juce::ignoreUnused(installed);
}

std::unique_ptr<OndrelAudioProcessor> makeProcessor()
{
    return std::unique_ptr<OndrelAudioProcessor>(dynamic_cast<OndrelAudioProcessor*>(createPluginFilter()));
}

// Peak of chunk n of a thump every half second over a quieter tone, as a linear level.
LevelPair drumChunk(long n)
{
    const double t = static_cast<double>(n) * 512.0 / 44100.0;
    const double beat = std::fmod(t, 0.5);
    const double level = 0.15 + 1.4 * std::exp(-beat * 12.0) + 0.02 * std::sin(static_cast<double>(n) * 0.7);
    return { static_cast<float>(level), static_cast<float>(std::min(level, 0.99999)) };
}

// A meter fed at 60 frames per second with the pairs the audio clock has produced by then.
struct MeterStage
{
    explicit MeterStage(juce::Image::PixelFormat format = juce::Image::ARGB)
        : processor((initialiseFramework(), makeProcessor())), meter(*processor),
          image(format, 450, 450, true, juce::SoftwareImageType())
    {
        meter.setSize(450, 450);
        for (int i = 0; i < 600; ++i)
            frame();
    }

    void frame()
    {
        now += std::chrono::microseconds(16667);
        ++frames;
        const long due = frames * 44100L / (60L * 512L);
        for (; chunks < due; ++chunks)
            processor->pushLevelPair(drumChunk(chunks));
        meter.update(now);
    }

    void paint()
    {
        juce::Graphics g(image);
        meter.paintEntireComponent(g, true);
    }

    std::unique_ptr<OndrelAudioProcessor> processor;
    Meter meter;
    juce::Image image;
    Meter::Clock::time_point now = Meter::Clock::now();
    long frames = 0;
    long chunks = 0;
};

// range(0): the input (0) or the output (1) history; range(1): drawn into an ARGB image (0) or
// into an RGB one (1), as an opaque window's back buffer is.
void MeterFrame(benchmark::State& state)
{
    MeterStage stage(state.range(1) != 0 ? juce::Image::RGB : juce::Image::ARGB);
    stage.meter.showOutput = state.range(0) != 0;
    for (auto _ : state)
    {
        stage.frame();
        stage.paint();
        benchmark::DoNotOptimize(stage.image.getPixelAt(200, 300));
    }
}
BENCHMARK(MeterFrame)->ArgsProduct({ { 0, 1 }, { 0, 1 } })->ArgNames({ "output", "rgb" })->Unit(benchmark::kMicrosecond);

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
    initialiseFramework();
    auto processor = makeProcessor();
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
