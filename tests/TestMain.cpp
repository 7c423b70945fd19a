#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// The framework's message manager (and, for GUI tests, its desktop) must exist for the whole run.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}
