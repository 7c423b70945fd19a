// The standalone application: the framework's plug-in window and player, with a choice of audio
// device that suits Linux audio setups.
//
// With no saved audio setup the framework opens the first device type that has devices, which is
// ALSA whenever a sound card exists, at 44.1 kHz when the card offers it. When a JACK server (or
// PipeWire's JACK) is running, its graph is where the user's audio already lives, so the app asks
// for that server's system client instead; the JACK device runs at the server's rate and buffer
// size. A setup the user chose and saved in the settings (~/.config/Ondrel.settings) always wins,
// and without a server the framework's default stands.

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <iostream>
#include <memory>

namespace
{

// The JACK device to open by default: the client that both gives and takes audio, preferring the
// server's own "system" client. Empty when no JACK server answers (the probe does not start one).
juce::String defaultJackDevice()
{
#if JUCE_JACK
    std::unique_ptr<juce::AudioIODeviceType> jack(juce::AudioIODeviceType::createAudioIODeviceType_JACK());
    if (jack == nullptr)
        return {};
    jack->scanForDevices();
    const auto sources = jack->getDeviceNames(true);
    const auto sinks = jack->getDeviceNames(false);
    if (sources.contains("system") && sinks.contains("system"))
        return "system";
    for (const auto& name : sinks)
        if (sources.contains(name))
            return name;
    return sinks.isEmpty() ? juce::String() : sinks[0];
#else
    return {};
#endif
}

class OndrelStandaloneApp final : public juce::JUCEApplication
{
public:
    OndrelStandaloneApp()
    {
        // The settings file keeps the name and place the framework's own standalone app uses.
        juce::PropertiesFile::Options options;
        options.applicationName = JucePlugin_Name;
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
#if JUCE_LINUX || JUCE_BSD
        options.folderName = "~/.config";
#endif
        properties.setStorageParameters(options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted(const juce::String&) override {}

    void initialise(const juce::String&) override
    {
        // Without a display the window cannot be placed; say so instead of failing inside it.
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        {
            std::cerr << "Ondrel: no display to open the window on (is DISPLAY set, and does its X server answer?)\n";
            setApplicationReturnValue(1);
            quit();
            return;
        }

        auto* settings = properties.getUserSettings();
        // A saved setup is used by the framework as it is; the device name only matters without one.
        const auto preferredDevice = settings->containsKey("audioSetup") ? juce::String() : defaultJackDevice();

        window = std::make_unique<juce::StandaloneFilterWindow>(
            getApplicationName() + " " + getApplicationVersion(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId),
            settings, false, preferredDevice);
        window->setVisible(true);
    }

    void shutdown() override
    {
        window = nullptr;
        properties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (window != nullptr)
            window->pluginHolder->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            // Give the dialogs that were just dismissed a moment to close, then ask again.
            juce::Timer::callAfterDelay(100, [] {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
            return;
        }
        quit();
    }

private:
    juce::ApplicationProperties properties;
    std::unique_ptr<juce::StandaloneFilterWindow> window;
};

} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new OndrelStandaloneApp();
}
