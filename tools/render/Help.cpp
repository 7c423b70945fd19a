/*
 * Builds the text the renderer shows for its help option, as one string, and prints nothing
 * itself. Long fixed passages alternate with parts generated from the tables the rest of the
 * program uses: the parameter definitions, the factory presets and the exit code descriptions. A
 * row added to one of those tables therefore shows up here without an edit, while the prose around
 * them has to be kept in step by hand. Control runs straight from top to bottom, so the order of
 * the appends is the order on the screen. A small helper supplies the sample assignments quoted
 * under --set.
 */
#include "Help.h"

#include "ExitCodes.h"
#include "Options.h"
#include "presets/Presets.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace ondrel::render
{
namespace
{
// "gain=4.5, Soft=6dB, "zero guard=off", Hard=50%": an ID, names and units as users write them.
std::string examples()
{
    // The name is copied because the transform below works in place and must not touch the table.
    // The result of find is used without a check here and below, so the IDs passed to it must stay
    // in the parameter table.
    std::string zeroGuard = params::find(params::digitalClip)->name;
    // The lambda takes an unsigned char because std::tolower is undefined for negative values
    // other than EOF, which a plain char can hold. The lower-case spelling demonstrates that --set
    // ignores case.
    std::transform(zeroGuard.begin(), zeroGuard.end(), zeroGuard.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    // Starting with a std::string makes each following + a string concatenation. The first sample
    // uses an ID and the others use window names, to show both forms. The quotes enclose the whole
    // assignment because the name has a space in it, which a shell would otherwise split into two
    // arguments.
    return std::string(params::gain) + "=4.5, " + params::find(params::size)->name + "=6dB, \"" + zeroGuard + "=off\", "
           + params::find(params::crop)->name + "=50%";
}
} // namespace

// The text contains literal percent signs, such as the one in "Hard=50%", so a caller must print
// it as data and not pass it as a printf format. It ends with a newline.
std::string helpText()
{
    std::string text;
    // The limits and defaults in this passage are typed in, not read from constants: 22050 to
    // 384000 Hz, 512 samples, exit 5. Changing one in the code means changing it here too; the
    // sample rate range is also repeated in the exit code table.
    text += "Usage: ondrel-render IN OUT [options]\n"
            "       ondrel-render IN... --output-dir DIR [options]\n"
            "       ondrel-render IN... -n [options]\n"
            "       ondrel-render --demo OUT [options]\n"
            "\n"
            "Runs the Ondrel plug-in's own processor over audio files, as a host would, and\n"
            "prints a summary of the levels and the loudness.\n"
            "\n"
            "IN:  a mono or stereo audio file, 22050 to 384000 Hz, in any format libsndfile\n"
            "     reads: WAV (PCM, 32- and 64-bit float, mu-law, A-law, IMA and MS ADPCM, GSM),\n"
            "     RF64, W64, BWF, AIFF and AIFF-C, FLAC, Ogg Vorbis and Opus, MP3, CAF (PCM,\n"
            "     float, ALAC) and more. An MP3 without a Xing header is decoded to its end.\n"
            "     \"-\" reads stdin; a fifo is read like stdin. On a pipe: WAV, RF64, W64, AIFF,\n"
            "     AIFF-C, CAF (not ALAC), FLAC, Ogg, MP3 and AU; size fields a writer on a pipe\n"
            "     leaves unknown (sox, ffmpeg) mean \"to the end\". A stream that starts as none\n"
            "     of these, a file whose audio ends before its size fields say, or a FLAC file\n"
            "     whose audio does not match its MD5 signature, is refused (exit 5); size\n"
            "     fields that disagree without cutting audio are a warning on stderr.\n"
            "OUT: WAV, FLAC or AIFF by its extension (.wav, .flac, .aif(f/c)), at IN's rate and\n"
            "     of IN's length, by default aligned with it. It appears complete or not at all;\n"
            "     an existing OUT is replaced only with --force. \"-\" writes to stdout (WAV, or\n"
            "     --format); the summary then goes to stderr, and nothing reaches stdout unless\n"
            "     the whole render succeeded. A fifo or a device as OUT is written the same way.\n"
            "\n"
            "Options:\n"
            "  --set NAME=VALUE      set a parameter by its ID or the name the window shows, in\n"
            "                        any case (";
    // The literal is split inside a parenthesis: the samples follow "any case (" and the next
    // append closes it. Nothing wraps the line, so longer parameter names make it wider.
    text += examples();
    text += ");\n"
            "                        the unit may follow the number; switches take on/off,\n"
            "                        true/false, yes/no or 1/0 (repeatable; see the list below)\n"
            "  --preset NAME         use a factory preset's curve (see the list below)\n"
            "  --state FILE          start from a state the plug-in saved (applied first, then\n"
            "                        --preset, then each --set)\n"
            "  --save-state FILE     also write the state the render used, as the plug-in saves it\n"
            "  --bits 16|24|32       output sample format: 32 is floating point (the default for\n"
            "                        WAV and AIFF); 16 and 24 are integers with TPDF dither, each\n"
            "                        channel its own (24 is the default for FLAC, which has no float)\n"
            "  --format wav|flac|aiff\n"
            "                        the container for stdout, for --output-dir and for an OUT\n"
            "                        without one of the extensions above\n"
            "  --output-dir DIR      render every IN into DIR (made if missing) under its own\n"
            "                        name; the extension stays if it is .wav, .flac or .aif(f/c),\n"
            "                        otherwise it becomes .wav (or --format's)\n"
            "  --suffix TEXT         with --output-dir: add TEXT to each name before the extension\n"
            "  -j, --jobs N          with --output-dir, or -n and several IN: render N files at\n"
            "                        once, each on its own processor (default: one per core;\n"
            "                        -j4 and --jobs=4 work too)\n"
            "  --block-size N        process N samples at a time, 1 to 1048576 (default 512)\n"
            "  --no-latency-compensation\n"
            "                        keep the plug-in's delay: OUT starts with the processor's\n"
            "                        latency and the end of the tail is cut off, as in a host\n"
            "                        without delay compensation\n"
            "  --stream              with IN and OUT both \"-\": render stdin to stdout as it\n"
            "                        arrives, in bounded memory and no disk, at any length (WAV\n"
            "                        or RF64 of integer or float samples in, WAV out). Output\n"
            "                        goes out as it is made: a stream cut short exits 5 after\n"
            "                        what came before it. With -n and IN \"-\": measure stdin as\n"
            "                        it arrives\n"
            "  -n, --null            measure only: render every IN and print its summary, but\n"
            "                        write no audio file (no OUT; --bits and --format do not apply)\n"
            "  --no-meters           measure only the sample peaks and the samples over -0.1 dBFS:\n"
            "                        no true peak and no loudness, for speed\n"
            "  --json                print the summary as JSON: one object, or with several files\n"
            "                        one object a line per file and a last one with the total\n"
            "  --force               replace existing output files; a replaced file's permissions\n"
            "                        (and, run as root, its owner and group) are kept, but OUT is\n"
            "                        a new file: other hard links to the old one keep the old audio\n"
            "  --demo OUT            render a built-in test signal (drum hits over a sine sweep,\n"
            "                        hot enough to reach the curve): writes the unprocessed\n"
            "                        signal beside OUT with \"-dry\" before the extension, then OUT\n"
            "  -h, --help            show this text\n"
            "  --version             show the version\n"
            "  --                    end of the options: every later argument is a file name,\n"
            "                        even one that starts with a dash (-x.wav)\n"
            "\n"
            "Parameters (ID, name in the window, range, default):\n";

    // Shared by the three loops below; each snprintf starts again at the front and terminates the
    // string. A row over 159 characters would be cut and lose its newline, so the next row would
    // run on from it.
    char line[160];
    for (const auto& definition : params::definitions)
    {
        const std::string unit = params::unitSymbol(definition.unit);
        std::string range;
        std::string fallback;
        // A switch is listed in words, which --set accepts as well, instead of as numeric bounds.
        if (definition.kind == params::Kind::toggle)
        {
            range = "off or on";
            fallback = params::isOn(definition.defaultValue) ? "on" : "off";
        }
        else
        {
            // The unit and its leading space are added only when there is a unit: bounds that
            // print as 0 and 12 give "0 .. 12 dB" with dB, and "0 .. 12" without one.
            range = formatValue(static_cast<double>(definition.start)) + " .. " + formatValue(static_cast<double>(definition.end))
                    + (unit.empty() ? "" : " " + unit);
            // No unit here, since the range column already carries it.
            fallback = formatValue(static_cast<double>(definition.defaultValue));
        }
        // The widths are minimums: a longer ID, name or range is not cut but pushes the later
        // columns to the right.
        std::snprintf(line, sizeof line, "  %-18s %-18s %-17s default %s\n", definition.id, definition.name, range.c_str(),
                      fallback.c_str());
        text += line;
    }

    // These column titles are fixed text and must match the order of the values printed below:
    // size, shape, crop.
    text += "\nFactory presets (Soft dB, Shape, Hard %):\n";
    for (const auto& preset : presets)
    {
        // The padding is printed apart from the name so that the closing quote sits right after
        // it. "%*s" with an empty string yields only spaces: a 10-character name such as "Smooth
        // 3dB" gets 16 - 10 = 6. Names of up to 16 characters keep the values aligned. The
        // temporary strings from formatValue live until the call ends, so their c_str() pointers
        // stay valid.
        std::snprintf(line, sizeof line, "  \"%s\"%*s %s, %s, %s\n", preset.name.c_str(),
                      static_cast<int>(16 - preset.name.size()), "", formatValue(static_cast<double>(preset.size)).c_str(),
                      formatValue(static_cast<double>(preset.shape)).c_str(),
                      formatValue(static_cast<double>(preset.crop)).c_str());
        text += line;
    }

    // The -0.1 dBFS threshold is also quoted under --no-meters; the two must agree.
    text += "\nSummary: input and output sample peak (dBFS), output true peak (dBTP, 4x oversampled\n"
            "as in ITU-R BS.1770-4 Annex 2), output samples above -0.1 dBFS, input and output\n"
            "integrated loudness (LUFS), loudness range (LU) and short-term maximum (LUFS, for\n"
            "files of 3 s or more) after EBU R128 / ITU-R BS.1770-4 (mono counts as dual mono),\n"
            "the count of input samples that are not finite (NaN or infinite, read as 0; also\n"
            "one line on stderr), length, speed as a multiple of real time, and what the render\n"
            "used: every parameter's value, the preset and the state file. A progress bar goes\n"
            "to stderr when it is a terminal. With several files: one line per file, failures\n"
            "on stderr, a total and the parameters; a bad file fails alone and the exit code is\n"
            "the highest of the files' codes. Ctrl-C leaves no partial file; a file finished\n"
            "before it stays.\n"
            "\nExit codes:\n";
    for (const auto& exit : exitDescriptions)
    {
        // An enum class does not convert to int by itself, hence the cast for %2d. The width of 2
        // aligns codes 0 to 16. Rows follow the table's order; nothing sorts them by code.
        std::snprintf(line, sizeof line, "  %2d  %s\n", static_cast<int>(exit.code), exit.meaning);
        text += line;
    }
    // The preset names in these examples are literals, so renaming a preset means editing them
    // here.
    text += "\nExamples:\n"
            "  ondrel-render mix.wav mix-clipped.wav --preset \"Smooth 3dB\" --set ";
    text += std::string(params::gain) + "=4.5dB --bits 24\n"
            "  ondrel-render stems/*.flac --output-dir clipped --suffix -clip --set ";
    // This name goes in without quotes, so one containing a space would need them for the example
    // to work in a shell.
    text += std::string(params::find(params::size)->name) + "=6dB\n"
            "  sox in.wav -t wav - | ondrel-render - - --format flac > out.flac\n"
            "  ondrel-render mix.wav -n --preset=\"Smooth 6dB\" --json\n";
    return text;
}
} // namespace ondrel::render
