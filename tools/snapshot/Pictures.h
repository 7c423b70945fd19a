#pragma once

#include "Snapshot.h"

#include <juce_core/juce_core.h>

namespace ondrel::snapshot
{
// Writes PNG pictures of the window's parts for a person to look at (reviews of the look) into
// `directory`, created if missing: the widgets in each of their states (knobs, header bar,
// preset menu, tooltip, glowing curve), the level meter after six seconds of a drum-like
// signal for several settings, and the curve plot for several settings, each at 1x and 2x
// where it matters. The message names the files written, or what went wrong. Needs the
// framework's GUI to be initialised.
Outcome writePictures(const juce::File& directory);
} // namespace ondrel::snapshot
