#pragma once

#include <juce_events/juce_events.h>

// The framework's Linux event loop, which the LV2 window drives from the host's idle call. The
// function that dispatches one pending message or window event is internal to juce_events and
// not in its headers; JUCE 7.0.6 moved it from namespace juce into juce::detail.
namespace juce
{
#if JUCE_VERSION >= 0x070006
namespace detail
{
#endif
// Dispatches one pending message or window event; returns false when there is none (and, with
// the argument true, returns at once rather than waiting for one).
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
#if JUCE_VERSION >= 0x070006
} // namespace detail
#endif
} // namespace juce

namespace ondrel::lv2
{
// Dispatches every message and window event already pending, without waiting.
inline void dispatchPendingMessages()
{
#if JUCE_VERSION >= 0x070006
    while (juce::detail::dispatchNextMessageOnSystemQueue(true))
#else
    while (juce::dispatchNextMessageOnSystemQueue(true))
#endif
    {
    }
}
} // namespace ondrel::lv2
