#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

// The host tests run with a private, empty home directory, which is also their temporary
// directory: a plug-in the user installed in ~/.lv2 or ~/.vst3 must never stand in for the one
// in the build tree, and whatever the framework writes (settings, the LV2 host's copies of the
// LV2 vocabularies) goes when the run ends.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);

    char home[] = "/tmp/ondrel-host-tests-XXXXXX";
    if (mkdtemp(home) == nullptr || setenv("HOME", home, 1) != 0 || setenv("TMPDIR", home, 1) != 0)
        return 1;

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI framework;
        result = RUN_ALL_TESTS();
    }
    juce::File(home).deleteRecursively();
    return result;
}
