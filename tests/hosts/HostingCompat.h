#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// Where the framework's hosting classes differ between Debian's JUCE 7.0.5 and JUCE 8, in one
// place for the host tests.
namespace ondrel::hosttest
{
// Hands a plug-in format to the manager, which owns it from then on.
inline void addFormat(juce::AudioPluginFormatManager& manager, std::unique_ptr<juce::AudioPluginFormat> format)
{
#if JUCE_MAJOR_VERSION >= 8
    manager.addFormat(std::move(format));
#else
    manager.addFormat(format.release());
#endif
}

// JUCE 8's VST3 scan reads a bundle's Contents/Resources/moduleinfo.json (which JUCE 8's build
// writes) instead of loading the plug-in; that file names the classes but has no buses, so the
// description it gives has no channel counts. JUCE 7 always loads the plug-in to describe it.
inline bool vst3ScanReadsModuleInfo(const juce::File& bundle)
{
#if JUCE_MAJOR_VERSION >= 8
    return bundle.getChildFile("Contents/Resources/moduleinfo.json").existsAsFile();
#else
    juce::ignoreUnused(bundle);
    return false;
#endif
}
} // namespace ondrel::hosttest
