// The window's controls, their bindings to the parameters, the shared looks, the Show Output
// switch and the window's life while audio runs.

#include "UiTestSupport.h"
#include "../engine/TestProcessor.h"

#include "Parameters.h"
#include "PluginEditor.h"
#include "ui/BaseLook.h"
#include "ui/DragButtonLook.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <thread>
#include <typeinfo>

using namespace ondrel::test;
using Editor = OndrelAudioProcessorEditor;
namespace id = ondrel::params;

namespace
{
// Turns a pointer to a member into a plain function, so controls whose declared classes may differ
// all fit one table column: the return converts each to juce::Slider&. Every member named gives
// its own function, and its address can be stored in a constant table before an editor exists.
template <auto member>
juce::Slider& slider(Editor& editor)
{
    return editor.*member;
}

template <auto member>
juce::Label& label(Editor& editor)
{
    return editor.*member;
}

template <auto member>
juce::ToggleButton& toggle(Editor& editor)
{
    return editor.*member;
}

// One row of what the window promises for a slider and its caption. Several tests walk the same
// rows, so a new control gets the set-up, binding, not-a-number and value box checks by adding one
// row.
struct SliderControl
{
    const char* name;
    juce::Slider& (*slider)(Editor&);
    juce::Label& (*caption)(Editor&);
    const char* parameter;
    const char* captionText;
    juce::Slider::TextEntryBoxPosition textBox;
    int boxWidth, boxHeight;
    const char* suffix;
    const char* tooltip;
    bool isField; // caption attached on the left rather than centred above
    // A value to move the control to, and the text the control then shows.
    double value;
    // Compared separately from the value because the display may round: the Hard row moves the
    // control to 62.4 and expects "62%", while its parameter must still hold 62.4.
    const char* text;
};

// The parameter column is what ties a control to the engine, and its names do not follow the
// captions: SOFT drives id::size and HARD drives id::crop. Each value has to be one the control
// can hold exactly, because the parameter is later compared with it to within 1e-5.
const SliderControl sliderControls[] = {
    { "Gain knob", slider<&Editor::gainKnob>, label<&Editor::gainLabel>, id::gain, "GAIN", juce::Slider::TextBoxBelow, 200,
      40, " dB", "Gain: adjusts the input gain level", false, 7.3, "7.3 dB" },
    { "Shape knob", slider<&Editor::shapeKnob>, label<&Editor::shapeLabel>, id::shape, "SHAPE", juce::Slider::TextBoxLeft,
      200, 40, "", "Shape: adjusts curve from sharp to gentle", false, -0.5, "-0.5" },
    { "Soft knob", slider<&Editor::softKnob>, label<&Editor::softLabel>, id::size, "SOFT", juce::Slider::TextBoxLeft, 200,
      40, " dB", "Soft: adjusts the softness of the curve", false, 9.0, "9.0 dB" },
    { "Hard knob", slider<&Editor::hardKnob>, label<&Editor::hardLabel>, id::crop, "HARD", juce::Slider::TextBoxLeft, 200,
      40, "%", "Hard: adds hard clipping", false, 62.4, "62%" },
    { "Trim field", slider<&Editor::trimField>, label<&Editor::trimLabel>, id::trim, "Trim:", juce::Slider::TextBoxLeft,
      60, 20, " dB", "Trim: adjusts the gain level before the Zero Guard", true, -1.5, "-1.5 dB" },
    { "Out field", slider<&Editor::outField>, label<&Editor::outLabel>, id::out, "Out:", juce::Slider::TextBoxLeft, 60, 20,
      " dB", "Out: adjusts the output gain level", true, -4.0, "-4.0 dB" },
};

struct ToggleControl
{
    const char* name;
    juce::ToggleButton& (*toggle)(Editor&);
    // The binding test skips a row with nullptr here, while the set-up test still checks its text,
    // tooltip and parent.
    const char* parameter; // nullptr: bound to no parameter
    const char* text;
    const char* tooltip;
};

const ToggleControl toggleControls[] = {
    { "Gain Compensation", toggle<&Editor::gainCompensationToggle>, id::gainCompensation, "Gain Compensation",
      "Gain Compensation: adjusts output gain to match input gain" },
    { "Zero Guard", toggle<&Editor::zeroGuardToggle>, id::digitalClip, "Zero Guard",
      "Zero Guard: enables hard clipping at 0 dB" },
    { "Show Output", toggle<&Editor::showOutputToggle>, nullptr, "Show Output", "Show Output: shows the output waveform" },
};

// All eight raw values, to see which ones an action moved.
std::map<std::string, float> rawValues(OndrelAudioProcessor& processor)
{
    // The result is a copy, so a snapshot taken before an action stays as it was while the
    // processor moves on. It is keyed by parameter id, which lets two snapshots be compared by
    // name whatever the host order.
    std::map<std::string, float> values;
    for (const auto* parameterId : id::hostOrder)
        values[parameterId] = raw(processor, parameterId);
    return values;
}

// Compares every parameter but the named one exactly, with no tolerance, since an untouched value
// has no reason to differ even in its last bit. It does not check that the named one moved;
// callers test that themselves.
void expectOnlyChanged(const std::map<std::string, float>& before, const std::map<std::string, float>& after,
                       const char* changed)
{
    for (const auto& [name, value] : before)
    {
        if (name != changed)
        {
            EXPECT_EQ(after.at(name), value) << name << " moved as well";
        }
    }
}

class EditorShell : public ::testing::Test
{
protected:
    // Each test gets a new fixture and so a processor with its starting values. Editors are locals
    // of the test bodies, so they are destroyed before the processor they refer to.
    std::unique_ptr<OndrelAudioProcessor> processor = makeProcessor();
};
} // namespace

TEST_F(EditorShell, SlidersAreSetUpAsTheControlTableSays)
{
    Editor editor(*processor);
    for (const auto& c : sliderControls)
    {
        SCOPED_TRACE(c.name);
        auto& slider = c.slider(editor);
        EXPECT_EQ(slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ(slider.getMouseDragSensitivity(), 500);
        EXPECT_EQ(slider.getTextBoxPosition(), c.textBox);
        EXPECT_EQ(slider.getTextBoxWidth(), c.boxWidth);
        EXPECT_EQ(slider.getTextBoxHeight(), c.boxHeight);
        EXPECT_TRUE(slider.isTextBoxEditable());
        EXPECT_EQ(slider.getTextValueSuffix(), c.suffix);
        EXPECT_EQ(slider.getTooltip(), c.tooltip);
        EXPECT_EQ(slider.getParentComponent(), &editor);
        EXPECT_TRUE(slider.isVisible());

        auto& caption = c.caption(editor);
        EXPECT_EQ(caption.getText(), c.captionText);
        EXPECT_EQ(caption.getParentComponent(), &editor);
        EXPECT_TRUE(caption.isVisible());
        // A field's caption is attached, so it follows its slider on the left. A knob's caption
        // must not be attached, because the window places it on its own and only the centred text
        // lines it up.
        if (c.isField)
        {
            EXPECT_EQ(caption.getAttachedComponent(), &slider);
            EXPECT_TRUE(caption.isAttachedOnLeft());
        }
        else
        {
            EXPECT_EQ(caption.getAttachedComponent(), nullptr);
            EXPECT_EQ(caption.getJustificationType(), juce::Justification(juce::Justification::centred));
        }
    }
}

TEST_F(EditorShell, TogglesChooserLogosAndTooltipWindowAreSetUp)
{
    Editor editor(*processor);
    for (const auto& t : toggleControls)
    {
        auto& toggle = t.toggle(editor);
        EXPECT_EQ(toggle.getButtonText(), t.text) << t.name;
        EXPECT_EQ(toggle.getTooltip(), t.tooltip) << t.name;
        EXPECT_EQ(toggle.getParentComponent(), &editor) << t.name;
        EXPECT_TRUE(toggle.isVisible()) << t.name;
    }

    auto& chooser = editor.presetChooser;
    EXPECT_EQ(chooser.getName(), "");
    EXPECT_EQ(chooser.getTextWhenNothingSelected(), "Select Preset");
    EXPECT_EQ(chooser.getTooltip(), "Presets: change the curve settings");
    EXPECT_TRUE(chooser.isVisible());

    for (auto* logo : { &editor.logoButton, &editor.productLogoButton })
    {
        // ImageRaw draws the image at its own size and position, without fitting it to the button,
        // so the image itself has to be placed to suit the bounds.
        EXPECT_EQ(logo->getStyle(), juce::DrawableButton::ImageRaw);
        // Checked first because the two comparisons below would also hold if all three images were
        // null.
        EXPECT_NE(logo->getNormalImage(), nullptr) << logo->getName();
        // No images of its own for hover and press: those fall back to the normal one.
        EXPECT_EQ(logo->getOverImage(), logo->getNormalImage()) << logo->getName();
        EXPECT_EQ(logo->getDownImage(), logo->getNormalImage()) << logo->getName();
        EXPECT_TRUE(logo->isVisible());
    }
    EXPECT_EQ(editor.logoButton.getName(), "logo");
    EXPECT_EQ(editor.productLogoButton.getName(), "product_logo");
    EXPECT_NE(editor.logoDrawable, nullptr);
    EXPECT_NE(editor.productLogoDrawable, nullptr);

    // With the editor as its parent the tooltip is drawn inside the plug-in window instead of
    // opening a desktop window of its own.
    EXPECT_EQ(editor.tooltipWindow.getParentComponent(), &editor);
    EXPECT_FALSE(editor.tooltipWindow.isOpaque());
    EXPECT_EQ(editor.plot.getParentComponent(), &editor);
    EXPECT_EQ(editor.meter.getParentComponent(), &editor);
}

TEST_F(EditorShell, EachSliderMovesItsOwnParameterAndFollowsIt)
{
    Editor editor(*processor);
    for (const auto& c : sliderControls)
    {
        SCOPED_TRACE(c.name);
        auto& slider = c.slider(editor);
        auto before = rawValues(*processor);

        // A synchronous notification runs the listeners before setValue returns, so the parameter
        // can be read on the next line without running the message loop.
        slider.setValue(c.value, juce::sendNotificationSync);
        // The parameter is a float and the slider a double, so exact equality would fail: 62.4 has
        // no exact float, and the nearest one is off by less than 2e-6, well inside the tolerance.
        EXPECT_NEAR(raw(*processor, c.parameter), c.value, 1e-5);
        EXPECT_EQ(slider.getTextFromValue(slider.getValue()), c.text);
        expectOnlyChanged(before, rawValues(*processor), c.parameter);

        // The other way: the host moves the parameter, the control follows.
        auto& p = parameter(*processor, c.parameter);
        // A quarter of the way along the normalised range, converted to real units, is a legal
        // value for any row, whatever its limits.
        const auto target = p.convertFrom0to1(0.25f);
        before = rawValues(*processor);
        setReal(*processor, c.parameter, target);
        // Gives an update that travels through the message loop time to reach the slider before it
        // is read.
        pumpBriefly();
        EXPECT_NEAR(slider.getValue(), target, 1e-5);
        expectOnlyChanged(before, rawValues(*processor), c.parameter);
    }
}

// A host that sends a value that is not a number for a knob's parameter: the knob shows the
// default and the message loop goes on (a knob given NaN posts itself updates without end, so
// a watchdog ends the test should the loop never come back).
TEST_F(EditorShell, SlidersShowTheDefaultWhenTheHostSendsNotANumber)
{
    Editor editor(*processor);
    // A second processor that is never touched supplies the expected defaults, so the test holds
    // no copy of them that could go out of date.
    const auto fresh = makeProcessor();
    std::atomic<bool> done { false };
    // Polls every 50 ms up to 600 times, about 30 seconds. It aborts the process because a message
    // loop that never returns holds the test's own thread, which then cannot report a failure. The
    // loop below uses EXPECT and not ASSERT: an early return would destroy the thread unjoined and
    // terminate the program.
    std::thread watchdog([&done] {
        for (int i = 0; i < 600 && !done.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!done.load())
        {
            std::fprintf(stderr, "the message loop never came back after a NaN from the host\n");
            std::abort();
        }
    });
    for (const auto& c : sliderControls)
    {
        SCOPED_TRACE(c.name);
        auto& p = parameter(*processor, c.parameter);
        // Moves the knob first, so that the default seen afterwards is the answer to the NaN and
        // not a value the knob simply never left.
        p.setValueNotifyingHost(0.8f);
        pumpBriefly();
        p.setValueNotifyingHost(std::numeric_limits<float>::quiet_NaN());
        pumpBriefly();
        // NaN is unequal to everything, itself included, so these two checks also fail if the knob
        // or the parameter kept it.
        EXPECT_EQ(c.slider(editor).getValue(), static_cast<double>(raw(*fresh, c.parameter)));
        EXPECT_EQ(raw(*processor, c.parameter), raw(*fresh, c.parameter));
    }
    // Must come before the join, which would otherwise wait for the watchdog to run out its time
    // and abort.
    done = true;
    watchdog.join();
}

TEST_F(EditorShell, EachSwitchMovesItsOwnParameterAndFollowsIt)
{
    Editor editor(*processor);
    for (const auto& t : toggleControls)
    {
        SCOPED_TRACE(t.name);
        if (t.parameter == nullptr)
            continue;
        auto& toggle = t.toggle(editor);
        EXPECT_EQ(toggle.getToggleState(), id::isOn(raw(*processor, t.parameter)));

        // Both list entries are read once, before the first pass, so the switch goes to the
        // opposite state and then back. One that starts on is set off, then on, and each pass is a
        // real change.
        for (const bool on : { !toggle.getToggleState(), toggle.getToggleState() })
        {
            const auto before = rawValues(*processor);
            toggle.setToggleState(on, juce::sendNotificationSync);
            EXPECT_EQ(raw(*processor, t.parameter), on ? 1.0f : 0.0f);
            expectOnlyChanged(before, rawValues(*processor), t.parameter);
        }

        // The switch is back in its first state here, so the host's value is again a change and
        // the control cannot pass by standing still.
        const bool hostState = !toggle.getToggleState();
        setReal(*processor, t.parameter, hostState ? 1.0f : 0.0f);
        pumpBriefly();
        EXPECT_EQ(toggle.getToggleState(), hostState);
    }
}

TEST_F(EditorShell, ShowOutputSharesTheMetersValueAndStartsOffInEveryWindow)
{
    // Each pass closes its window with the switch on, and the next one must still start off: the
    // setting lives in the window and is not kept by the processor.
    for (int window = 0; window < 3; ++window)
    {
        SCOPED_TRACE("window " + std::to_string(window));
        Editor editor(*processor);
        auto& toggle = editor.showOutputToggle;
        EXPECT_FALSE(toggle.getToggleState());
        EXPECT_FALSE(static_cast<bool>(editor.meter.showOutput.getValue()));

        const auto before = rawValues(*processor);
        toggle.setToggleState(true, juce::sendNotificationSync);
        EXPECT_TRUE(static_cast<bool>(editor.meter.showOutput.getValue()));
        // No message loop runs between these steps. The switch and the meter refer to one shared
        // value, so a write through either is seen at once by reading the other.
        editor.meter.showOutput = false;
        EXPECT_FALSE(toggle.getToggleState());
        editor.meter.showOutput = true;
        EXPECT_TRUE(toggle.getToggleState());
        EXPECT_TRUE(rawValues(*processor) == before) << "Show Output is not a parameter";
        // Left on as the window closes.
    }
}

TEST_F(EditorShell, ReopenedWindowShowsTheCurrentValues)
{
    setReal(*processor, id::gain, 5.5f);
    setReal(*processor, id::trim, -2.0f);
    setReal(*processor, id::digitalClip, 0.0f);
    {
        Editor editor(*processor);
        // Written by a window that closes straight away, so the next window can only learn the
        // value from the processor.
        editor.softKnob.setValue(8.0, juce::sendNotificationSync);
    }
    Editor editor(*processor);
    EXPECT_DOUBLE_EQ(editor.gainKnob.getValue(), raw(*processor, id::gain));
    EXPECT_DOUBLE_EQ(editor.trimField.getValue(), raw(*processor, id::trim));
    EXPECT_DOUBLE_EQ(editor.softKnob.getValue(), raw(*processor, id::size));
    // The line above would also pass if both sides still held the default; this one proves that
    // the first window's change was stored.
    EXPECT_NEAR(editor.softKnob.getValue(), 8.0, 1e-5);
    EXPECT_FALSE(editor.zeroGuardToggle.getToggleState());
}

TEST_F(EditorShell, AllWindowsShareOneMainLookAndOneFieldLook)
{
    auto other = makeProcessor();
    auto first = std::make_unique<Editor>(*processor);
    auto& mainLook = juce::Desktop::getInstance().getDefaultLookAndFeel();
    auto& fieldLook = first->trimField.getLookAndFeel();

    // typeid of a reference to a polymorphic object gives the object's real class, so a class
    // derived from BaseLook would fail here.
    EXPECT_EQ(typeid(mainLook), typeid(BaseLook));
    EXPECT_EQ(typeid(fieldLook), typeid(DragButtonLook));

    // This window belongs to another processor, so the looks are shown to be shared between
    // plug-in instances and not just between windows of one.
    auto second = std::make_unique<Editor>(*other);
    auto third = std::make_unique<Editor>(*processor);
    first.reset(); // the looks outlive every window
    for (auto* editor : { second.get(), third.get() })
    {
        EXPECT_EQ(&juce::Desktop::getInstance().getDefaultLookAndFeel(), &mainLook);
        EXPECT_EQ(&editor->trimField.getLookAndFeel(), &fieldLook);
        EXPECT_EQ(&editor->outField.getLookAndFeel(), &fieldLook);
        // Everything else draws with the default look.
        for (juce::Component* c : std::initializer_list<juce::Component*> {
                 &editor->gainKnob, &editor->softKnob, &editor->presetChooser, &editor->zeroGuardToggle,
                 &editor->trimLabel, &editor->tooltipWindow })
            EXPECT_EQ(&c->getLookAndFeel(), &mainLook);
    }
}

TEST_F(EditorShell, AWindowBuiltUnderAnotherDefaultLookIsDrawnByTheMainLook)
{
    // Another window (or plug-in) may have changed the default since the last editor was built,
    // so the parts are first made under that look.
    juce::LookAndFeel_V4 previous;
    // The look is declared before the editor and so is destroyed after it, which keeps it valid
    // for any part that was first made under it.
    juce::Desktop::getInstance().setDefaultLookAndFeel(&previous);
    Editor editor(*processor);
    EXPECT_EQ(typeid(juce::Desktop::getInstance().getDefaultLookAndFeel()), typeid(BaseLook));

    // Every value box was made again by the window's looks once the sliders were set up: theirs
    // centre the text of an open editor and draw no outline.
    for (const auto& c : sliderControls)
    {
        SCOPED_TRACE(c.name);
        const juce::Label* box = nullptr;
        // The slider does not expose its value box, so it is looked up as the child that is a
        // label. The null check after the loop must stay fatal, since the pointer is used next.
        for (auto* child : c.slider(editor).getChildren())
            if (auto* label = dynamic_cast<juce::Label*>(child))
                box = label;
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->onEditorShow != nullptr);
        EXPECT_EQ(box->findColour(juce::Label::outlineColourId), juce::Colour(0x00000000));
    }

    // The chooser placed its text with the main look.
    const juce::Label* text = nullptr;
    for (auto* child : editor.presetChooser.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            text = label;
    ASSERT_NE(text, nullptr);
    // The main look sets these bounds: the text runs from x 6 to x 194 over a height of 30.
    // Another look would place it differently, which shows whose layout was applied.
    EXPECT_EQ(text->getBounds(), juce::Rectangle<int>(6, 0, 188, 30));
    EXPECT_EQ(text->getFont().getHeight(), 18.0f);
    EXPECT_EQ(text->getJustificationType(), juce::Justification(juce::Justification::centred));
}

TEST_F(EditorShell, WindowIsFixedAt900By475)
{
    Editor editor(*processor);
    EXPECT_EQ(editor.getWidth(), 900);
    EXPECT_EQ(editor.getHeight(), 475);
    EXPECT_FALSE(editor.isResizable());

    // What a host or a window manager asks for through the framework is refused.
    for (const auto& offer : { juce::Rectangle<int>(0, 0, 1280, 775), juce::Rectangle<int>(0, 0, 450, 200),
                               juce::Rectangle<int>(0, 0, 900, 600) })
    {
        // This call goes through the editor's constrainer, which a plain setBounds would bypass.
        // The offers are too large, too small, and right in width but wrong in height, so each
        // dimension has to be held on its own.
        editor.setBoundsConstrained(offer);
        EXPECT_EQ(editor.getWidth(), 900) << offer.toString();
        EXPECT_EQ(editor.getHeight(), 475) << offer.toString();
    }
}

TEST_F(EditorShell, WindowsComeAndGoWhileAudioRuns)
{
    // Has to finish before the audio thread starts, and its block size of 256 matches the buffer
    // that thread passes in.
    processor->prepareToPlay(48000.0, 256);
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> finite { true };

    // The lambda holds references to this function's locals, so the thread has to be joined before
    // they go out of scope.
    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(2, 256);
        juce::MidiBuffer midi;
        double phase = 0.0;
        while (!stop.load())
        {
            // The buffer is refilled for every block because processBlock works in place. The
            // phase carries on from block to block, giving an unbroken sine of about 382 Hz (0.05
            // * 48000 / 2π), and its peak of 1.5 lies above full scale.
            for (int i = 0; i < buffer.getNumSamples(); ++i, phase += 0.05)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample(ch, i, static_cast<float>(1.5 * std::sin(phase)));
            processor->processBlock(buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    if (!std::isfinite(buffer.getSample(ch, i)))
                        finite = false;
            // Automation from the host's side now and then.
            const int n = ++blocks;
            if (n % 16 == 0)
            {
                auto& size = parameter(*processor, id::size);
                // Steps through five normalised values: block 16 gives 0.25, block 32 gives 0.5,
                // then 0.75 and 1.0, and block 80 returns to 0. The call comes from the audio
                // thread while windows open and close on the message thread.
                size.setValueNotifyingHost(static_cast<float>((n / 16) % 5) / 4.0f);
            }
            std::this_thread::yield();
        }
    });

    for (int round = 0; round < 40; ++round)
    {
        // The caller owns the returned editor. Going through the processor, unlike the directly
        // built editors elsewhere, also registers it as the active one.
        std::unique_ptr<juce::AudioProcessorEditor> window(processor->createEditorIfNeeded());
        auto* editor = dynamic_cast<Editor*>(window.get());
        ASSERT_NE(editor, nullptr);
        ASSERT_EQ(processor->getActiveEditor(), editor);
        std::unique_ptr<DesktopWindow> onScreen;
        // Rounds 0, 8, 16, 24 and 32 put the window on the desktop; the others run it without
        // showing it.
        if (round % 8 == 0)
            onScreen = std::make_unique<DesktopWindow>(*editor); // the meter animates while shown
        editor->gainKnob.setValue(static_cast<double>(round % 7), juce::sendNotificationSync);
        // Sent asynchronously, so the preset change is handled inside the dispatch loop below,
        // while the window is still open.
        editor->presetChooser.setSelectedId(1 + round % 4, juce::sendNotificationAsync);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(15);
        // Goes first because it was built around the editor and must not outlive it.
        onScreen.reset();
        // Clears the processor's pointer to the editor. If it stayed set, the next
        // createEditorIfNeeded would hand back the deleted window.
        processor->editorBeingDeleted(editor); // as a host's wrapper does before it deletes the window
        window.reset();
        EXPECT_EQ(processor->getActiveEditor(), nullptr);
    }

    // Let the audio thread run on without any window.
    const int before = blocks.load();
    // Waits for more than eight further blocks, which shows that the audio thread did not depend
    // on a window being there.
    EXPECT_TRUE(pumpUntil([&] { return blocks.load() > before + 8; }));
    stop = true;
    audio.join();
    EXPECT_GT(blocks.load(), before);
    // Read after the join, so the last block's result is included.
    EXPECT_TRUE(finite.load());
}
