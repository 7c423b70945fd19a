// ondrel-snapshot: the plug-in window drawn to a PNG, for the README and for reviewing the look,
// or pictures of the window's parts in their states (--pictures).

#include "Options.h"
#include "Pictures.h"
#include "Snapshot.h"

#include <juce_events/juce_events.h>

#include <iostream>
#include <string>
#include <vector>

// Exit status 0 means a picture was written, or the help or version text printed; 1 that drawing
// or writing failed; 2 that the command line was refused.
int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const auto parsed = ondrel::snapshot::parseArguments(arguments);
    if (!parsed.options)
    {
        std::cerr << "ondrel-snapshot: " << parsed.error << "\n(ondrel-snapshot --help shows the options)\n";
        return 2;
    }
    if (parsed.options->help)
    {
        std::cout << ondrel::snapshot::usage();
        return 0;
    }
    if (parsed.options->version)
    {
        std::cout << "ondrel-snapshot " << JucePlugin_VersionString << "\n";
        return 0;
    }

    // Components, fonts and images need JUCE's GUI side running, so this lives until main returns.
    // Help, version and bad arguments are dealt with above and never start it.
    const juce::ScopedJuceInitialiser_GUI framework;
    const auto& options = *parsed.options;
    // --pictures decides which job runs. juce::File wants absolute paths, so a relative directory
    // is resolved against the working directory.
    const auto outcome = options.pictures.empty()
                             ? ondrel::snapshot::takeSnapshot(options)
                             : ondrel::snapshot::writePictures(
                                   juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(options.pictures)));
    if (!outcome.ok)
    {
        std::cerr << "ondrel-snapshot: " << outcome.message << "\n";
        return 1;
    }
    std::cout << outcome.message << "\n";
    return 0;
}
