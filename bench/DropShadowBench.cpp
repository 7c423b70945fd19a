// The drop shadow at the sizes the window uses: a 150 px knob's pointer and the 200 x 125 curve
// plot, at 1x and 2x. "Cached" repaints an unchanged path (what a repaint without a value change
// costs); "Changed" alternates between two paths so every render blurs (a knob being turned).

#include "ui/BaseLook.h"
#include "ui/DropShadow.h"
#include "ui/Sliders.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cmath>

namespace
{
// The outline of a 150 px knob's pointer at `angle` (radians clockwise from twelve o'clock).
juce::Path knobPointer(float angle)
{
    const float r = 75.0f, c = std::cos(angle - 1.5707964f), s = std::sin(angle - 1.5707964f);
    juce::Path segment;
    segment.startNewSubPath(75.0f + 0.58f * r * c, 75.0f + 0.58f * r * s);
    segment.lineTo(75.0f + 0.75f * r * c, 75.0f + 0.75f * r * s);
    juce::Path outline;
    juce::PathStrokeType(10.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded).createStrokedPath(outline, segment);
    return outline;
}

// A 129-point soft-clipping curve across a 200 x 125 plot, stroked 10 px wide like the plot's glow.
juce::Path plotCurve(float knee)
{
    juce::Path curve;
    curve.startNewSubPath(0.0f, 125.0f);
    for (int i = 0; i <= 128; ++i)
    {
        const float x = static_cast<float>(i) / 128.0f;
        const float y = 1.0f - 0.8f * std::min(1.0f, std::tanh(x / knee) * knee * 1.6f);
        curve.lineTo(x * 200.0f, y * 125.0f);
    }
    juce::Path outline;
    juce::PathStrokeType(10.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt).createStrokedPath(outline, curve);
    return outline;
}

struct Target
{
    int width, height;
    std::array<juce::Path, 2> paths;
    melatonin::ShadowParameters shadow;
};

Target knobTarget()
{
    return { 150, 150, { knobPointer(3.8f), knobPointer(3.82f) }, { juce::Colours::white, 10, {}, 0 } };
}

Target plotTarget()
{
    return { 200, 125, { plotCurve(0.5f), plotCurve(0.51f) }, { juce::Colour(0x8030c1ff), 10, {}, 0 } };
}

void renderShadow(benchmark::State& state, const Target& target, bool changing)
{
    const auto scale = static_cast<float>(state.range(0));
    juce::Image image(juce::Image::ARGB, juce::roundToInt(static_cast<float>(target.width) * scale),
                      juce::roundToInt(static_cast<float>(target.height) * scale), true);
    juce::Graphics g(image);
    g.addTransform(juce::AffineTransform::scale(scale));
    melatonin::DropShadow shadow(target.shadow);
    shadow.render(g, target.paths[0]);

    size_t i = 0;
    for (auto _ : state)
    {
        shadow.render(g, target.paths[changing ? (++i & 1) : 0]);
        benchmark::ClobberMemory();
    }
    state.counters["blurs"] = benchmark::Counter(static_cast<double>(shadow.getRebuildCount()));
}

void BM_KnobShadowCached(benchmark::State& state) { renderShadow(state, knobTarget(), false); }
void BM_KnobShadowChanged(benchmark::State& state) { renderShadow(state, knobTarget(), true); }
void BM_PlotShadowCached(benchmark::State& state) { renderShadow(state, plotTarget(), false); }
void BM_PlotShadowChanged(benchmark::State& state) { renderShadow(state, plotTarget(), true); }

// A whole 150 px knob as the main look paints it, disc, glow and pointer, standing still or turning.
void paintKnob(benchmark::State& state, bool turning)
{
    const auto scale = static_cast<float>(state.range(0));
    juce::Image image(juce::Image::ARGB, juce::roundToInt(150.0f * scale), juce::roundToInt(150.0f * scale), true);
    juce::Graphics g(image);
    g.addTransform(juce::AffineTransform::scale(scale));
    BaseLook look;
    ShadowSlider knob;
    const float start = juce::MathConstants<float>::pi * 1.2f, end = juce::MathConstants<float>::pi * 2.8f;
    size_t i = 0;
    for (auto _ : state)
    {
        const float pos = turning ? 0.4f + 0.01f * static_cast<float>(++i & 1) : 0.4f;
        look.drawRotarySlider(g, 0, 0, 150, 150, pos, start, end, knob);
        benchmark::ClobberMemory();
    }
}

void BM_KnobPaintStill(benchmark::State& state) { paintKnob(state, false); }
void BM_KnobPaintTurning(benchmark::State& state) { paintKnob(state, true); }
} // namespace

BENCHMARK(BM_KnobShadowCached)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KnobShadowChanged)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlotShadowCached)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlotShadowChanged)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KnobPaintStill)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KnobPaintTurning)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
