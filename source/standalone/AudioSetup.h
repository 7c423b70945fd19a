#pragma once

// What the standalone app reads from its settings about the audio device, and what it answers
// on its command line. Header-only, for the app and its tests.

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

namespace ondrel::standalone
{
// Whether the settings hold an audio setup to start from: the device manager's saved state (a
// DEVICESETUP element) naming a device type and an input or output device. What the framework
// saves while the device in use is its own default and not the user's choice is an empty
// value; that, a value that is no such element, and one naming no device all mean that no
// setup was saved, so the app chooses its device as on a first start.
inline bool hasUsableAudioSetup(const juce::PropertySet& settings)
{
    const auto xml = settings.getXmlValue("audioSetup");
    if (xml == nullptr || ! xml->hasTagName("DEVICESETUP") || xml->getStringAttribute("deviceType").trim().isEmpty())
        return false;
    return xml->getStringAttribute("audioOutputDeviceName").isNotEmpty()
        || xml->getStringAttribute("audioInputDeviceName").isNotEmpty();
}

// What the command line asks for before anything is opened.
struct CommandLineAnswer
{
    bool handled = false; // false: no option given, start the app
    int exitStatus = 0;
    juce::String out;     // for standard output
    juce::String err;     // for standard error
};

// The answer to the app's arguments: "--help" (or "-h") prints the usage, "--version" the
// name and version, both with status 0; any other argument is an error with status 2. No
// arguments: not handled.
inline CommandLineAnswer answerCommandLine(const juce::StringArray& arguments, const juce::String& name,
                                           const juce::String& version)
{
    const juce::String usage = "Usage: " + name + " [--help | --version]\n"
                             + name + " opens its window and runs the clipper on live audio, on a running JACK server\n"
                               "or else on ALSA; the window's Options button leads to the audio settings.\n"
                               "  --help     show this text and exit\n"
                               "  --version  show the version and exit\n";
    if (arguments.isEmpty())
        return {};
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h"))
        return { true, 0, usage, {} };
    if (arguments.size() == 1 && arguments[0] == "--version")
        return { true, 0, name + " " + version + "\n", {} };
    return { true, 2, {}, name + ": unknown argument '" + arguments[0] + "'\n" + usage };
}
} // namespace ondrel::standalone
