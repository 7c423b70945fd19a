#include "Help.h"

#include "AudioFiles.h"
#include "ExitCodes.h"
#include "Options.h"
#include "presets/Presets.h"

#include <cstdio>

namespace ondrel::render
{
std::string helpText()
{
    std::string text;
    text += "Usage: ondrel-render IN OUT [options]\n"
            "       ondrel-render --demo OUT [options]\n"
            "\n"
            "Runs the Ondrel plug-in's own processor over an audio file, as a host would, and\n"
            "prints a summary of the levels.\n"
            "\n"
            "IN:  a mono or stereo audio file (";
    text += readableFormats();
    text += "), 22050 to 384000 Hz.\n"
            "OUT: a WAV file at IN's rate and of IN's length, by default aligned with it. It\n"
            "     appears complete or not at all; an existing OUT is replaced only with --force.\n"
            "\n"
            "Options:\n"
            "  --set ID=VALUE        set a parameter, in its real unit (repeatable; switches take\n"
            "                        0/1, off/on); see the list below\n"
            "  --preset NAME         use a factory preset's curve (Soft, Shape, Hard)\n"
            "  --state FILE          start from a state the plug-in saved (applied first, then\n"
            "                        --preset, then each --set)\n"
            "  --save-state FILE     also write the state the render used, as the plug-in saves it\n"
            "  --bits 16|24|32       output sample format: 32 is floating point (the default);\n"
            "                        16 and 24 are integers with TPDF dither\n"
            "  --block-size N        process N samples at a time, 1 to 1048576 (default 512)\n"
            "  --no-latency-compensation\n"
            "                        keep the plug-in's delay: OUT starts with the processor's\n"
            "                        latency and the end of the tail is cut off, as in a host\n"
            "                        without delay compensation\n"
            "  --json                print the summary as one JSON object\n"
            "  --force               replace existing output files\n"
            "  --demo OUT            render a built-in test signal (drum hits over a sine sweep,\n"
            "                        hot enough to reach the curve): writes the unprocessed\n"
            "                        signal beside OUT with \"-dry\" before the extension, then OUT\n"
            "  -h, --help            show this text\n"
            "  --version             show the version\n"
            "\n"
            "Parameters (ID, name in the host, range, default):\n";

    char line[160];
    for (const auto& definition : params::definitions)
    {
        const std::string unit = unitOf(definition);
        std::string range;
        std::string fallback;
        if (definition.kind == params::Kind::toggle)
        {
            range = "0 or 1 (off/on)";
            fallback = definition.defaultValue > 0.5f ? "1 (on)" : "0 (off)";
        }
        else
        {
            range = formatValue(static_cast<double>(definition.start)) + " .. " + formatValue(static_cast<double>(definition.end))
                    + (unit.empty() ? "" : " " + unit);
            fallback = formatValue(static_cast<double>(definition.defaultValue));
        }
        std::snprintf(line, sizeof line, "  %-18s %-18s %-17s default %s\n", definition.id, definition.name, range.c_str(),
                      fallback.c_str());
        text += line;
    }

    text += "\nFactory presets (Soft dB, Shape, Hard %):\n";
    for (const auto& preset : presets)
    {
        std::snprintf(line, sizeof line, "  \"%s\"%*s %s, %s, %s\n", preset.name.c_str(),
                      static_cast<int>(16 - preset.name.size()), "", formatValue(static_cast<double>(preset.size)).c_str(),
                      formatValue(static_cast<double>(preset.shape)).c_str(),
                      formatValue(static_cast<double>(preset.crop)).c_str());
        text += line;
    }

    text += "\nSummary: input and output sample peak (dBFS), output true peak (dBTP, 4x oversampled\n"
            "as in ITU-R BS.1770-4 Annex 2), output samples above -0.1 dBFS, length, and speed\n"
            "as a multiple of real time. A progress bar goes to stderr when it is a terminal.\n"
            "\nExit codes:\n";
    for (const auto& exit : exitDescriptions)
    {
        std::snprintf(line, sizeof line, "  %2d  %s\n", static_cast<int>(exit.code), exit.meaning);
        text += line;
    }
    text += "\nExample:\n"
            "  ondrel-render mix.wav mix-clipped.wav --preset \"Smooth 3dB\" --set gain=4.5 --bits 24\n";
    return text;
}
} // namespace ondrel::render
