#include "Cli.h"

#include <juce_events/juce_events.h>

int main(int argc, char** argv)
{
    // The processor's parameter store runs a timer, which wants the message manager to exist.
    juce::ScopedJuceInitialiser_GUI framework;
    return ondrel::render::runCommandLine(std::vector<std::string>(argv + 1, argv + argc));
}
