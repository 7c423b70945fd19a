#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

// The framework is initialised for the whole run, as in the plug-in, so benchmarks may draw.
int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
