#include "StateInvariants.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>

// Processors need the framework's message manager. It is never shut down: the fuzzer ends the
// process with exit(), and shutting the framework down from a static destructor would run after
// some of the framework's own statics are gone. What it holds stays reachable, so it is no leak.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static auto* framework = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused(framework);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max() - 9))
        return -1;

    const auto problem = ondrel::fuzz::checkInput(data, size);
    if (! problem.empty())
    {
        std::fprintf(stderr, "saved state rule broken: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
