#pragma once

#include <string>
#include <vector>

// Factory settings of the clipping curve. Each fixes "size", "shape" and "crop" and leaves the
// other parameters alone. Built once when the module loads, read-only afterwards; the preset
// chooser's item id of an entry is its index plus 1.
struct Preset
{
    std::string name;
    float size;  // dB
    float shape; // -1 .. 1
    float crop;  // percent
};

extern const std::vector<Preset> presets;
