#pragma once

#include "ClipCurve.h"
#include "VerticalShading.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <array>
#include <atomic>
#include <chrono>
#include <optional>
#include <vector>

class OndrelAudioProcessor;

// Scrolling level history (input, or output while showOutput is true) on a -12..+12 dB scale,
// with the clipping curve's knee, half-slope and ceiling levels marked.
//
// Each display refresh, update() drains the processor's level ring into two fixed histories of
// historyLength entries and moves `backlog`, the fractional number of entries held back from the
// scroll position: an arriving pair shifts the history left by one entry and raises the backlog
// by one, so nothing moves on screen at that moment; the clock lowers it by one entry per
// chunkSeconds, so the drawing scrolls at real-time speed between arrivals; and it relaxes
// towards backlogTarget (rate 0.6/s), which absorbs drift between the display and audio clocks.
// Entry i (0 the oldest) is drawn at x = width (i + backlog - maxBacklog) / (historyLength -
// maxBacklog), so the oldest maxBacklog entries are the hidden margin left of the edge.
//
// On screen it runs itself at the display's refresh (update, then a repaint), except that a
// picture which cannot change is not painted again: while every entry of the shown history lies
// below the bottom edge (silence, say) the drawing depends on nothing but the settings, the size
// and the show-output value, and once such a picture is on screen the meter repaints only when
// one of those changes or a level rises into view.
class Meter final : public juce::Component
{
public:
    using Clock = std::chrono::steady_clock;

    explicit Meter(OndrelAudioProcessor& processor);
    ~Meter() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    // update() at the current time.
    void update();

    // update() at a given time: the clock reading is the only input update() takes from outside
    // the processor and the parameter store. Allocates nothing.
    void update(Clock::time_point now);

    // Fills, in the current colour, the rectangles (4i, y, 2, 1) for i = 0 .. ceil(width / 4) - 1.
    static void drawHorizontalDashedLine(juce::Graphics& g, int y, int width);

    // The show-output value; the editor's Show Output toggle refers to it.
    juce::Value showOutput { juce::var(false) };

    // Where the curve of one setting changes character, as input levels in dB.
    struct CurveLevels
    {
        float knee = 0.0f; // end of the linear part
        // Slope (output change per input change) fallen to 0.5, 0.3, 0.1 and 0.01.
        std::array<float, 4> slope {};
        float ceiling = 0.0f; // output reaches full scale (just below +15 when it never does by then)
    };

    // The figures for a curve built from size (dB), shape and crop as a fraction (0..1).
    static CurveLevels curveLevels(float sizeDb, float shape, float cropFraction);

    // The fill of the level area for a meter `height` high: translucent white below the knee,
    // orange-red from the ceiling up, blended through the slope levels in between.
    static juce::ColourGradient levelGradient(const CurveLevels& levels, float height);

    // A marker's value text: one decimal place, and "0.0" rather than "-0.0".
    static juce::String levelText(float dB);

    // Left edge of the knee value's box: moved right (up to 25 px) as the knee nears the ceiling.
    static int kneeTextX(const CurveLevels& levels);

    // The curve update() last read from the parameter store.
    ondrel::dsp::ClipCurve currentCurve() const noexcept;

    // Read access to the state update() keeps, oldest entry first at getWriteIndex().
    const std::vector<float>& getInputHistory() const noexcept { return inputHistory; }
    const std::vector<float>& getOutputHistory() const noexcept { return outputHistory; }
    int getWriteIndex() const noexcept { return writeIndex; }
    int getHistoryLength() const noexcept { return historyLength; }
    float getMaxBacklog() const noexcept { return maxBacklog; }
    float getBacklog() const noexcept { return backlog; }

    // Display refreshes the meter has run (each an update, and a repaint unless nothing can have
    // changed); and repaints it has asked for.
    int getFrameCounter() const noexcept { return frames; }
    int getRepaintCounter() const noexcept { return repaints; }

private:
    // What a quiet picture (every shown entry below the bottom edge) depends on.
    struct QuietPicture
    {
        float size, shape, cropFraction;
        bool output;
        int width, height;
        bool operator==(const QuietPicture& other) const noexcept;
    };
    std::optional<QuietPicture> quietPicture() const;
    void refresh();

    float levelToY(float dB) const noexcept;
    juce::ColourGradient backgroundShading() const;
    // The level area: the history as a line across, closed below the bottom edge. With
    // `trimmed`, the entries far left of the edge and those deep below the bottom edge amid
    // others deep below (see levelPath) are left out, which changes no pixel on screen.
    juce::Path levelPath(bool trimmed = false) const;
    // The background, the level area's outline and its gradient fill, drawn through the context.
    void paintLevelsThroughContext(juce::Graphics& g, const juce::Path& area, const CurveLevels& levels);
    // The same pixels written straight into the context's image (source/pixels), where it is
    // at hand, the scale is a whole number and the clip lies within the meter (the level area is
    // then the trimmed path); false (nothing drawn) otherwise. The outline and the area are
    // scan-converted by the framework's edge tables, as the context would, and the outline
    // blended with the pixel operations of the framework's solid-colour filler; what is saved is
    // the background's bands (each row one colour, written directly), the filler's generality
    // and the gradient fill's inside, where a pixel still showing its row's background becomes
    // that row's one blended colour. The marker lines are blended straight in as well.
    bool paintLevelsIntoPixels(juce::Graphics& g, const CurveLevels& levels);

    OndrelAudioProcessor& processor;
    // The curve's parameters in the store, looked up once.
    std::atomic<float>& sizeValue;
    std::atomic<float>& shapeValue;
    std::atomic<float>& cropValue;
    bool firstUpdate = true;
    const int historyLength = 450;
    const float maxBacklog = 50.0f;
    std::vector<float> inputHistory;
    std::vector<float> outputHistory;
    int writeIndex = 0;
    float cachedCropFraction;
    float cachedSize;
    float cachedShape;
    float backlogTarget = 5.0f;
    float backlog = 5.0f;
    Clock::time_point lastUpdateTime;
    std::array<juce::Label, 5> scaleLabels;
    int frames = 0, repaints = 0;
    std::optional<QuietPicture> paintedQuiet; // what the last paint showed, if quiet
    juce::VBlankAttachment vBlank { this, [this] { refresh(); } };
    // The background shading: a gradient fill of the whole meter would be the costliest step of
    // a frame.
    ondrel::ui::VerticalShading background;
    // The level gradient's colour per device row of the target image (premultiplied, from the
    // image's top down to the meter's bottom), for paintLevelsIntoPixels.
    ondrel::ui::GradientColumn levelColumn;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Meter)
};
