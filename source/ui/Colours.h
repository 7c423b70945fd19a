#pragma once

#include <juce_graphics/juce_graphics.h>

// The dark grey of the pop-up menu and the other solid panels of the window.
inline const juce::Colour baseGray { 0xff1d1f1f };
