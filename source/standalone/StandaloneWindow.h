#pragma once

// The standalone app's window: the framework's plug-in window and player, with audio settings
// of our own. The framework's settings dialog lists MIDI inputs, which an effect that takes no
// MIDI has no use for; this window's Options menu and the "Settings..." button of its muted-input
// notice open a dialog with the audio device controls and the input mute only.

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <memory>

namespace ondrel::standalone
{
// The audio settings: the device manager's controls (device type, devices, channels, rate and
// buffer size, no MIDI) and, below them, the switch that mutes the input.
class AudioSettings final : public juce::Component
{
public:
    AudioSettings(juce::AudioDeviceManager& deviceManager, int inputChannels, int outputChannels, juce::Value& muteInput)
        : devices(deviceManager, 0, inputChannels, 0, outputChannels, false, false, true, false)
    {
        mute.getToggleStateValue().referTo(muteInput);
        addAndMakeVisible(devices);
        addAndMakeVisible(mute);
        setSize(500, devices.getHeight() + rowHeight());
    }

    void paint(juce::Graphics& g) override { g.fillAll(getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId)); }

    // The mute switch in one row at the top, aligned with the device controls' values (which
    // start at about a third of the width); the device controls below it.
    void resized() override
    {
        auto area = getLocalBounds();
        auto row = area.removeFromTop(rowHeight()).reduced(0, devices.getItemHeight() / 4);
        mute.setBounds(row.withTrimmedLeft(row.proportionOfWidth(0.35f)));
        devices.setBounds(area);
    }

    // The device controls grow and shrink with the device's options: the dialog follows them.
    void childBoundsChanged(juce::Component* child) override
    {
        if (child == &devices && devices.getHeight() + rowHeight() != getHeight())
            setSize(getWidth(), devices.getHeight() + rowHeight());
    }

private:
    int rowHeight() const { return devices.getItemHeight() * 3 / 2; }

    juce::AudioDeviceSelectorComponent devices;
    juce::ToggleButton mute { "Mute audio input (no feedback loop through a microphone)" };
};

class Window final : public juce::StandaloneFilterWindow
{
public:
    Window(const juce::String& title, juce::PropertySet* settings, const juce::String& preferredDevice)
        : juce::StandaloneFilterWindow(title,
                                       juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId),
                                       settings, false, preferredDevice)
    {
        takeOverNoticeButton();
    }

    ~Window() override { releaseNoticeButton(); }

    // The Options menu's items, as the framework's window numbers them, the audio settings
    // being ours. (This hides the framework's function of the same name.)
    void handleMenuResult(int result)
    {
        if (result == 1)
            showAudioSettings();
        else
            juce::StandaloneFilterWindow::handleMenuResult(result);
        if (result == 4)
            takeOverNoticeButton(); // resetting made the window's content afresh
    }

    // Opens the audio settings dialog (not modal).
    void showAudioSettings()
    {
        auto& holder = *pluginHolder;
        auto* processor = holder.processor.get();
        const auto channelsOf = [processor](bool input)
        {
            auto* bus = processor != nullptr ? processor->getBus(input, 0) : nullptr;
            return bus != nullptr ? bus->getDefaultLayout().size() : 0;
        };
        juce::DialogWindow::LaunchOptions options;
        options.content.setOwned(new AudioSettings(holder.deviceManager, channelsOf(true), channelsOf(false), holder.getMuteInputValue()));
        options.dialogTitle = "Audio Settings";
        options.dialogBackgroundColour = options.content->getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId);
        options.escapeKeyTriggersCloseButton = true;
        options.useNativeTitleBar = true;
        options.resizable = false;
        options.launchAsync();
    }

private:
    // The Options button's menu, under the button: the framework's items, answered by this
    // window.
    void buttonClicked(juce::Button* button) override
    {
        juce::PopupMenu menu;
        menu.addItem(1, "Audio Settings...");
        menu.addSeparator();
        menu.addItem(2, "Save current state...");
        menu.addItem(3, "Load a saved state...");
        menu.addSeparator();
        menu.addItem(4, "Reset to default state");
        menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(button), [safe = juce::Component::SafePointer<Window>(this)](int result)
        {
            if (safe != nullptr && result != 0)
                safe->handleMenuResult(result);
        });
    }

    // The muted-input notice's "Settings..." button opens the framework's dialog, and nothing
    // outside the framework's window reaches its listener: it is hidden, and a button of ours
    // with the same text takes its place (and follows it when the notice is laid out).
    void takeOverNoticeButton()
    {
        releaseNoticeButton();
        auto* original = findButton(getContentComponent(), "Settings...");
        if (original == nullptr || original->getParentComponent() == nullptr)
            return;
        frameworkNoticeButton = original;
        noticeButton = std::make_unique<juce::TextButton>(original->getButtonText());
        noticeButton->onClick = [this] { showAudioSettings(); };
        original->getParentComponent()->addAndMakeVisible(*noticeButton);
        noticeButton->setBounds(original->getBounds());
        original->setVisible(false);
        original->addComponentListener(&follower);
    }

    void releaseNoticeButton()
    {
        if (auto* original = frameworkNoticeButton.getComponent())
            original->removeComponentListener(&follower);
        frameworkNoticeButton = nullptr;
        noticeButton = nullptr;
    }

    static juce::TextButton* findButton(juce::Component* within, const juce::String& text)
    {
        if (within == nullptr)
            return nullptr;
        if (auto* button = dynamic_cast<juce::TextButton*>(within); button != nullptr && button->getButtonText() == text)
            return button;
        for (auto* child : within->getChildren())
            if (auto* found = findButton(child, text))
                return found;
        return nullptr;
    }

    struct Follower final : juce::ComponentListener
    {
        explicit Follower(Window& w) : window(w) {}
        void componentMovedOrResized(juce::Component& original, bool, bool) override
        {
            if (window.noticeButton != nullptr)
                window.noticeButton->setBounds(original.getBounds());
        }
        void componentBeingDeleted(juce::Component& original) override
        {
            original.removeComponentListener(this);
            if (&original == window.frameworkNoticeButton.getComponent())
                window.noticeButton = nullptr;
        }
        Window& window;
    };

    Follower follower { *this };
    juce::Component::SafePointer<juce::Component> frameworkNoticeButton;
    std::unique_ptr<juce::TextButton> noticeButton;
};
} // namespace ondrel::standalone
