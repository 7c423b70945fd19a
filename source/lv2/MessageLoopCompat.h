#pragma once

// The framework's Linux event loop as the LV2 window drives it from the host's idle calls: one
// function that dispatches one pending message or window event. JUCE 7.0.6 moved it from the
// juce namespace into juce::detail; this is the one place that knows.

#include <juce_core/juce_core.h>

#if JUCE_VERSION >= 0x070006
namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce::detail
#else
namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce
#endif

namespace ondrel::lv2
{
// Dispatches one pending message or window event; false when none was pending (it never waits).
inline bool dispatchOnePendingMessage()
{
#if JUCE_VERSION >= 0x070006
    return juce::detail::dispatchNextMessageOnSystemQueue(true);
#else
    return juce::dispatchNextMessageOnSystemQueue(true);
#endif
}
} // namespace ondrel::lv2
