// The preset chooser: its items, applying a preset, and which preset it shows for the current
// Soft, Shape and Hard values.

#include "UiTestSupport.h"
#include "../engine/TestProcessor.h"

#include "Parameters.h"
#include "PluginEditor.h"
#include "presets/Presets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace ondrel::test;
using Editor = OndrelAudioProcessorEditor;
namespace id = ondrel::params;

namespace
{
// The five parameters a preset leaves alone, each with a value away from its default.
struct Other
{
    const char* parameter;
    float value;
};
// These values are later compared with EXPECT_EQ, so a new row needs one that the parameter gives
// back without rounding.
const Other others[] = {
    { id::gain, 6.5f }, { id::gainCompensation, 1.0f }, { id::trim, -1.25f }, { id::digitalClip, 0.0f }, { id::out, -2.5f },
};

// size, shape and crop are the values behind the Soft, Shape and Hard knobs. The tests call this
// before they build the editor, so the window opens with the curve already in place.
void setCurve(OndrelAudioProcessor& processor, const Preset& preset)
{
    setReal(processor, id::size, preset.size);
    setReal(processor, id::shape, preset.shape);
    setReal(processor, id::crop, preset.crop);
}

// These limits are far tighter than the menu's own tolerances of 0.024, 0.002 and 0.1. A value
// that the menu would still accept as the preset therefore does not count as the preset having
// been applied.
bool curveIs(OndrelAudioProcessor& processor, const Preset& preset)
{
    return std::abs(raw(processor, id::size) - preset.size) < 1e-5f
           && std::abs(raw(processor, id::shape) - preset.shape) < 1e-5f
           && std::abs(raw(processor, id::crop) - preset.crop) < 1e-4f;
}

int presetCount()
{
    return static_cast<int>(presets.size());
}
} // namespace

TEST(EditorPresets, ChooserListsTheFactoryPresetsAndAFreshInstanceShowsTheFirst)
{
    auto processor = makeProcessor();
    Editor editor(*processor);
    auto& chooser = editor.presetChooser;

    ASSERT_EQ(chooser.getNumItems(), presetCount());
    for (int i = 0; i < presetCount(); ++i)
    {
        // IDs start at 1 because a ComboBox keeps 0 for "nothing selected"; the preset at index i
        // has ID i + 1 throughout these tests.
        EXPECT_EQ(chooser.getItemId(i), i + 1);
        EXPECT_EQ(chooser.getItemText(i), juce::String::fromUTF8(presets[static_cast<size_t>(i)].name.c_str()));
    }
    EXPECT_EQ(chooser.getSelectedId(), 1);
    EXPECT_EQ(chooser.getText(), "Converter 3dB");
}

TEST(EditorPresets, ChoosingAPresetSetsExactlyTheCurveAndShowsIt)
{
    for (int chosen = 1; chosen <= presetCount(); ++chosen)
    {
        SCOPED_TRACE("preset " + std::to_string(chosen));
        const auto& target = presets[static_cast<size_t>(chosen - 1)];
        // The start is the next preset in the table, wrapping round after the last: choosing ID 1
        // starts from index 1, and choosing the last ID starts from index 0. The selection thus
        // really changes, as long as the table has at least two presets.
        const auto& start = presets[static_cast<size_t>(chosen % presetCount())];

        auto processor = makeProcessor();
        setCurve(*processor, start);
        for (const auto& o : others)
            setReal(*processor, o.parameter, o.value);
        Editor editor(*processor);
        ASSERT_EQ(editor.presetChooser.getSelectedId(), chosen % presetCount() + 1);

        // The knobs move at once; the parameters follow later, from the message loop.
        editor.presetChooser.setSelectedId(chosen, juce::sendNotificationSync);
        EXPECT_NEAR(editor.softKnob.getValue(), target.size, 1e-5);
        EXPECT_NEAR(editor.hardKnob.getValue(), target.crop, 1e-4);
        EXPECT_TRUE(curveIs(*processor, start));
        EXPECT_TRUE(pumpUntil([&] { return curveIs(*processor, target); }));
        // The target has been reached; further messages now get the chance to disturb the menu or
        // the parameters before the final checks.
        pumpBriefly();

        EXPECT_EQ(editor.presetChooser.getSelectedId(), chosen);
        EXPECT_NEAR(raw(*processor, id::size), target.size, 1e-5);
        EXPECT_NEAR(raw(*processor, id::shape), target.shape, 1e-5);
        EXPECT_NEAR(raw(*processor, id::crop), target.crop, 1e-4);
        EXPECT_NEAR(editor.softKnob.getValue(), target.size, 1e-5);
        EXPECT_NEAR(editor.shapeKnob.getValue(), target.shape, 1e-5);
        EXPECT_NEAR(editor.hardKnob.getValue(), target.crop, 1e-4);
        for (const auto& o : others)
            EXPECT_EQ(raw(*processor, o.parameter), o.value) << o.parameter;
    }
}

TEST(EditorPresets, ChoosingTheShownPresetAgainDoesNotReapplyIt)
{
    auto processor = makeProcessor();
    Editor editor(*processor);
    // An offset of 0.015 is inside the 0.024 tolerance, so the menu still shows the first preset
    // although the value is not the preset's own. Applying the preset again would pull the value
    // back and so be visible.
    setReal(*processor, id::size, presets[0].size + 0.015f);
    pumpBriefly();
    ASSERT_EQ(editor.presetChooser.getSelectedId(), 1);
    const float nearby = raw(*processor, id::size);

    // The ID is already selected, so this must not count as a change; the pump after it would
    // deliver a notification if one had been posted.
    editor.presetChooser.setSelectedId(1, juce::sendNotificationAsync);
    pumpBriefly();
    EXPECT_EQ(raw(*processor, id::size), nearby);
}

TEST(EditorPresets, MatchingStopsExactlyAtEachTolerance)
{
    // A curve value moved away from a preset's by just under its tolerance still shows the
    // preset; moved by the tolerance (the nearest value the parameter can hold at or beyond it)
    // it shows nothing.
    struct Edge
    {
        // An index into `presets`, so the ID expected in the menu is one higher: index 3 is ID 4.
        size_t preset;
        const char* parameter;
        // Must name the same quantity as `parameter`: the centre is read from the preset through
        // this pointer, while the moved value goes through the parameter.
        float Preset::*field;
        float tolerance;
        float direction;
    };
    const Edge edges[] = {
        { 0, id::size, &Preset::size, 0.024f, 1.0f },    { 0, id::size, &Preset::size, 0.024f, -1.0f },
        { 0, id::shape, &Preset::shape, 0.002f, 1.0f },  { 0, id::shape, &Preset::shape, 0.002f, -1.0f },
        { 0, id::crop, &Preset::crop, 0.1f, 1.0f },      { 0, id::crop, &Preset::crop, 0.1f, -1.0f },
        { 3, id::size, &Preset::size, 0.024f, 1.0f },    { 3, id::size, &Preset::size, 0.024f, -1.0f },
        { 3, id::shape, &Preset::shape, 0.002f, 1.0f },  { 3, id::shape, &Preset::shape, 0.002f, -1.0f },
        { 3, id::crop, &Preset::crop, 0.1f, 1.0f }, // 0 % cannot go lower
    };

    for (const auto& e : edges)
    {
        const auto& preset = presets[e.preset];
        const float centre = preset.*(e.field);
        SCOPED_TRACE(preset.name + " " + e.parameter + (e.direction > 0 ? " +" : " -"));

        // Find, on a scratch instance, the normalised values that store the last value inside
        // and the first value at or beyond the tolerance on this side.
        auto scratch = makeProcessor();
        auto& p = parameter(*scratch, e.parameter);
        const float guess = p.convertTo0to1(centre + e.direction * e.tolerance);
        float inside = -1.0f, at = -1.0f;
        float insideDistance = -1.0f, atDistance = std::numeric_limits<float>::max();
        float v = guess;
        // Steps back 200 representable floats from the guess, so that the 400 steps of the next
        // loop cover about 200 on each side of it.
        for (int i = 0; i < 200; ++i)
            v = std::nextafter(v, 0.0f);
        for (int i = 0; i < 400; ++i, v = std::nextafter(v, 1.0f))
        {
            p.setValueNotifyingHost(v);
            // The distance is taken from what the parameter really stores, since converting from
            // the normalised value rounds, and neighbouring inputs can end up as the same stored
            // value.
            const float stored = raw(*scratch, e.parameter);
            const float distance = std::abs(stored - centre);
            // Skips values on the centre or on its other side, which belong to the edge with the
            // opposite direction.
            if ((stored - centre) * e.direction <= 0.0f)
                continue;
            // Keeps the farthest value still inside the tolerance, while the test below keeps the
            // nearest one at or beyond it. Together they enclose the edge as closely as the
            // parameter can.
            if (distance < e.tolerance && distance > insideDistance)
                insideDistance = distance, inside = v;
            if (distance >= e.tolerance && distance < atDistance)
                atDistance = distance, at = v;
        }
        // Both start at -1, which no normalised value can be, so a negative result means the scan
        // found nothing on that side.
        ASSERT_GE(inside, 0.0f);
        ASSERT_GE(at, 0.0f);
        // Allows 0.1 % beyond the tolerance, so for 0.024 the outer value must lie below 0.024024.
        ASSERT_LT(atDistance, e.tolerance * 1.001f) << "no stored value close to the edge";

        struct Case
        {
            const char* name;
            float normalised;
            int expectedId;
        };
        // The outer value may lie exactly on the tolerance and must already show nothing, so a
        // match needs a distance strictly below it.
        for (const auto& c : { Case { "just inside", inside, static_cast<int>(e.preset) + 1 }, Case { "at", at, 0 } })
        {
            SCOPED_TRACE(c.name);
            auto processor = makeProcessor();
            setCurve(*processor, preset);
            Editor editor(*processor);
            ASSERT_EQ(editor.presetChooser.getSelectedId(), static_cast<int>(e.preset) + 1);

            parameter(*processor, e.parameter).setValueNotifyingHost(c.normalised);
            pumpBriefly();
            EXPECT_EQ(editor.presetChooser.getSelectedId(), c.expectedId);
            EXPECT_EQ(editor.presetChooser.getText(), c.expectedId == 0 ? "" : juce::String(preset.name));

            // Opening a window on these values shows the same.
            Editor reopened(*processor);
            EXPECT_EQ(reopened.presetChooser.getSelectedId(), c.expectedId);
        }
    }
}

TEST(EditorPresets, OnlyTheCurveParametersRematchTheMenu)
{
    // The menu is left showing something the values do not match: only a re-match corrects it.
    struct Case
    {
        const char* parameter;
        float value;
        bool rematches;
    };
    // The three curve values lie within the tolerances of the first preset, so a re-match gives ID
    // 1. The other five leave the curve alone, and the menu keeps the ID 3 it was given.
    const Case cases[] = {
        { id::size, 3.35f, true },           { id::shape, 0.001f, true },  { id::crop, 10.05f, true },
        { id::gain, -3.0f, false },          { id::trim, -0.5f, false },   { id::out, -1.0f, false },
        { id::gainCompensation, 1.0f, false }, { id::digitalClip, 0.0f, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.parameter);
        auto processor = makeProcessor();
        Editor editor(*processor);
        // Without a notification the menu shows the third preset but does not apply it, so the
        // parameters keep their default curve.
        editor.presetChooser.setSelectedId(3, juce::dontSendNotification);

        setReal(*processor, c.parameter, c.value);
        pumpBriefly();
        EXPECT_EQ(editor.presetChooser.getSelectedId(), c.rematches ? 1 : 3);
    }

    // Nor does moving the other controls in the window.
    auto processor = makeProcessor();
    Editor editor(*processor);
    // Cleared silently, so a re-match caused by any of the controls below would show up as ID 1.
    editor.presetChooser.setSelectedId(0, juce::dontSendNotification);
    editor.gainKnob.setValue(4.0, juce::sendNotificationSync);
    editor.trimField.setValue(-1.0, juce::sendNotificationSync);
    editor.outField.setValue(-3.0, juce::sendNotificationSync);
    editor.gainCompensationToggle.setToggleState(true, juce::sendNotificationSync);
    editor.zeroGuardToggle.setToggleState(false, juce::sendNotificationSync);
    pumpBriefly();
    EXPECT_EQ(editor.presetChooser.getSelectedId(), 0);

    // While a knob of the curve does.
    editor.hardKnob.setValue(10.02, juce::sendNotificationSync);
    // Checked without running the message loop: the knob's own callback has to re-match before
    // setValue returns. 10.02 is within 0.1 of the first preset's crop.
    EXPECT_EQ(editor.presetChooser.getSelectedId(), 1);
}

TEST(EditorPresets, ChosenIdsOutsideTheTableAreIgnored)
{
    // Covers both sides of the valid IDs 1 to presetCount(). With ID - 1 as the index, the first
    // of these would be one past the last preset.
    for (const int outside : { presetCount() + 1, presetCount() + 7, -1, -presetCount() })
    {
        SCOPED_TRACE(outside);
        auto processor = makeProcessor();
        setCurve(*processor, presets[1]);
        Editor editor(*processor);
        // Adds a real item under this ID, so that selecting it is a genuine selection with a
        // notification and not a request for an unknown entry.
        editor.presetChooser.addItem("stray", outside);

        editor.presetChooser.setSelectedId(outside, juce::sendNotificationSync);
        pumpBriefly();
        EXPECT_TRUE(curveIs(*processor, presets[1]));
    }

    // Nothing selected (ID 0) applies nothing either.
    auto processor = makeProcessor();
    // Starting from the third preset makes the step to ID 0 a real change, and a curve replaced by
    // the first preset would not pass the check.
    setCurve(*processor, presets[2]);
    Editor editor(*processor);
    editor.presetChooser.setSelectedId(0, juce::sendNotificationSync);
    pumpBriefly();
    EXPECT_TRUE(curveIs(*processor, presets[2]));
}
