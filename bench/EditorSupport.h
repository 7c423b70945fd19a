#pragma once

// What the benchmarks of the editor's drawing share: the window's look as the default, a
// processor, and a level meter fed as the display and audio clocks would feed it.

#include "PluginProcessor.h"
#include "pixels/DevicePixels.h"
#include "ui/BaseLook.h"
#include "ui/Meter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace bench
{

// The window's look (and so its embedded fonts) as the default, once for the whole run; the
// framework itself is initialised by the benchmark program's main. The look is never deleted, so
// it outlives every component that might still refer to it at shutdown.
inline void initialiseFramework()
{
    static const bool installed = [] {
        juce::Desktop::getInstance().setDefaultLookAndFeel(new BaseLook());
        return true;
    }();
    juce::ignoreUnused(installed);
}

inline std::unique_ptr<OndrelAudioProcessor> makeProcessor()
{
    return std::unique_ptr<OndrelAudioProcessor>(dynamic_cast<OndrelAudioProcessor*>(createPluginFilter()));
}

// Peak of chunk n of a thump every half second over a quieter tone, as a linear level.
inline LevelPair drumChunk(long n)
{
    const double t = static_cast<double>(n) * 512.0 / 44100.0;
    const double beat = std::fmod(t, 0.5);
    const double level = 0.15 + 1.4 * std::exp(-beat * 12.0) + 0.02 * std::sin(static_cast<double>(n) * 0.7);
    return { static_cast<float>(level), static_cast<float>(std::min(level, 0.99999)) };
}

// Stands in for the clocks a meter runs on: each frame() is one display refresh at 60 frames/s,
// made once the processor holds the level pairs the audio clock (a pair per 512 samples at
// 44.1 kHz) has produced by then. The meter may be on its own or the one inside a window.
class MeterFeed
{
public:
    MeterFeed(OndrelAudioProcessor& p, Meter& m) : processor(p), meter(m) {}

    void frame()
    {
        now += std::chrono::microseconds(16667);
        ++frames;
        const long due = frames * 44100L / (60L * 512L);
        for (; chunks < due; ++chunks)
            processor.pushLevelPair(drumChunk(chunks));
        meter.update(now);
    }

    // Ten seconds of frames: afterwards the whole history (450 pairs, about five seconds) is drum
    // and the backlog has settled.
    void fill()
    {
        for (int i = 0; i < 600; ++i)
            frame();
    }

private:
    OndrelAudioProcessor& processor;
    Meter& meter;
    Meter::Clock::time_point now = Meter::Clock::now();
    long frames = 0;
    long chunks = 0;
};

// Draws the given direct pixel parts through the context for its lifetime (all of them again
// direct afterwards): a frame with some parts plain against the same frame with all of them
// direct is what those parts save.
using PixelPart = ondrel::pixels::DevicePixels::Part;
using PixelParts = std::vector<PixelPart>;

inline const PixelParts allPixelParts { PixelPart::meterLevels, PixelPart::meterMarkers, PixelPart::controlReplay,
                                        PixelPart::backdrop };

class PlainParts
{
public:
    explicit PlainParts(const PixelParts& parts)
    {
        for (const auto part : parts)
            ondrel::pixels::DevicePixels::setEnabled(part, false);
    }
    ~PlainParts() { ondrel::pixels::DevicePixels::setEnabled(true); }

    PlainParts(const PlainParts&) = delete;
    PlainParts& operator=(const PlainParts&) = delete;
};

} // namespace bench
