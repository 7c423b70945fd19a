/*
 * Turns the snapshot tool's command line into one Options value, or into an error message.
 * parseArguments walks the arguments once and hands the values of --set and --preset to
 * parseParameter and parsePreset, which check them against the plug-in's own parameter and preset
 * tables. The first mistake ends the parsing. Settings are collected in the order given and only
 * recorded here; nothing in this code touches a processor.
 */
#include "Options.h"

#include "Parameters.h"
#include "presets/Presets.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace ondrel::snapshot
{
namespace
{
// strtod alone is too lenient. The end pointer must reach the end of the text, so "4.5dB" is
// refused rather than read as 4.5; errno is cleared first because strtod sets it on overflow but
// never resets it; and isfinite turns away "inf" and "nan", which strtod accepts.
std::optional<double> parseNumber(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Changes only the ASCII letters A to Z, whatever the locale; other bytes, such as those of UTF-8
// characters, pass unchanged.
std::string lowerCase(std::string text)
{
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string number(float value)
{
    return juce::String(value).toStdString();
}

std::string parameterList()
{
    std::string list;
    for (const auto& definition : params::definitions)
        list += (list.empty() ? "" : ", ") + std::string(definition.id);
    return list;
}

std::string presetList()
{
    std::string list;
    for (const auto& preset : presets)
        list += (list.empty() ? "\"" : ", \"") + preset.name + "\"";
    return list;
}

// "id=value" in real units; switches also take on/off and true/false.
std::optional<Setting> parseParameter(const std::string& assignment, std::string& error)
{
    // The first '=' splits the text: "gain=4.5" gives the ID "gain" and the value "4.5", and a
    // further '=' would belong to the value.
    const auto equals = assignment.find('=');
    if (equals == std::string::npos)
    {
        error = "--set takes ID=VALUE, not '" + assignment + "'; the IDs are " + parameterList();
        return std::nullopt;
    }
    const auto id = assignment.substr(0, equals);
    const auto text = assignment.substr(equals + 1);
    const auto* definition = params::find(id);
    if (definition == nullptr)
    {
        error = "unknown parameter '" + id + "'; the parameters are " + parameterList();
        return std::nullopt;
    }

    Setting setting;
    setting.parameterId = definition->id;
    if (definition->kind == params::Kind::toggle)
    {
        const auto word = lowerCase(text);
        if (word == "1" || word == "on" || word == "true")
            setting.value = 1.0f;
        else if (word == "0" || word == "off" || word == "false")
            setting.value = 0.0f;
        else
        {
            error = id + " is a switch: '" + text + "' is not one of 0, 1, off, on, false, true";
            return std::nullopt;
        }
        return setting;
    }

    const auto value = parseNumber(text);
    if (!value)
    {
        error = "'" + text + "' is not a number (in --set " + assignment + ")";
        return std::nullopt;
    }
    // Both ends are allowed and anything beyond is refused, not clamped. The test is made on the
    // double, before the value is narrowed to float.
    if (*value < definition->start || *value > definition->end)
    {
        error = id + "=" + text + " is out of range: " + id + " takes " + number(definition->start) + " to " +
                number(definition->end);
        return std::nullopt;
    }
    setting.value = static_cast<float>(*value);
    return setting;
}

// Upper and lower case make no difference, and the first match wins. The setting carries the
// preset's index only; its parameterId and value keep their defaults, so kind must be looked at
// before either is used.
std::optional<Setting> parsePreset(const std::string& name, std::string& error)
{
    for (std::size_t i = 0; i < presets.size(); ++i)
        if (lowerCase(presets[i].name) == lowerCase(name))
        {
            Setting setting;
            setting.kind = Setting::Kind::preset;
            setting.presetIndex = i;
            return setting;
        }
    error = "unknown preset '" + name + "'; the presets are " + presetList();
    return std::nullopt;
}
} // namespace

Parsed parseArguments(const std::vector<std::string>& arguments)
{
    Options options;
    std::string error;
    // The message is taken by value, so fail(error) works on a copy and does not move error into
    // itself.
    const auto fail = [&error](std::string message) {
        error = std::move(message);
        return Parsed { std::nullopt, error };
    };

    for (std::size_t i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        const auto takesValue = argument == "--set" || argument == "--preset" || argument == "--scale"
                                || argument == "--seconds" || argument == "--pictures";
        // An option's value is fetched here, before the options are told apart below, and ++i
        // keeps it from being read as an argument of its own. Whatever follows is taken, even with
        // a leading dash, so "--seconds -1" reaches the range check, while "--set" at the very end
        // is an error.
        if (takesValue && i + 1 >= arguments.size())
            return fail(argument + " needs a value");
        const std::string value = takesValue ? arguments[++i] : std::string();

        if (argument == "--help" || argument == "-h")
            options.help = true;
        else if (argument == "--version")
            options.version = true;
        else if (argument == "--set")
        {
            auto setting = parseParameter(value, error);
            if (!setting)
                return fail(error);
            options.settings.push_back(*setting);
        }
        else if (argument == "--preset")
        {
            auto setting = parsePreset(value, error);
            if (!setting)
                return fail(error);
            options.settings.push_back(*setting);
        }
        else if (argument == "--scale")
        {
            // Compared as text: "2.0" is refused too.
            if (value != "1" && value != "2")
                return fail("--scale takes 1 or 2, not '" + value + "'");
            options.scale = value == "1" ? 1.0f : 2.0f;
        }
        else if (argument == "--seconds")
        {
            const auto seconds = parseNumber(value);
            if (!seconds || *seconds < 0.0 || *seconds > maximumSeconds)
                return fail("--seconds takes a number from 0 to " + number(static_cast<float>(maximumSeconds)) +
                            ", not '" + value + "'");
            options.seconds = *seconds;
        }
        else if (argument == "--show-output")
            options.showOutput = true;
        else if (argument == "--pictures")
            options.pictures = value;
        else if (argument.size() > 1 && argument[0] == '-')
            return fail("unknown option '" + argument + "'");
        else if (options.output.empty())
            options.output = argument;
        else
            return fail("one output file only ('" + options.output + "', then '" + argument + "')");
    }

    // These two tests wait until the loop is done because options may come in any order. --help
    // and --version lift the need for an output file, but not the first test, and a mistake met in
    // the loop is reported even when --help is given.
    if (!options.pictures.empty() && !options.output.empty())
        return fail("--pictures writes into its directory: no output file as well ('" + options.output + "')");
    if (!options.help && !options.version && options.pictures.empty() && options.output.empty())
        return fail("no output file given");
    return { options, {} };
}

// The IDs, preset names and longest duration come from the same tables and constant that the
// parser checks, so the text follows when they change.
std::string usage()
{
    return "usage: ondrel-snapshot [options] OUTPUT.png\n"
           "       ondrel-snapshot --pictures DIRECTORY\n"
           "\n"
           "Draws the plug-in window to a PNG after feeding the processor a few seconds of a built-in\n"
           "test signal, so the level meter has a history.\n"
           "\n"
           "  --set ID=VALUE   set a parameter, in its own units (dB, %, -1..1; switches 0/1 or off/on)\n"
           "                   IDs: " + parameterList() + "\n"
           "  --preset NAME    set Soft, Shape and Hard from a factory preset:\n"
           "                   " + presetList() + "\n"
           "                   settings are made in the order given\n"
           "  --scale 1|2      pixels per window pixel (default 1: 900 x 475)\n"
           "  --seconds S      seconds of test signal, 0 to " + number(static_cast<float>(maximumSeconds)) +
           " (default 5; played in real time)\n"
           "  --show-output    the meter shows the output level instead of the input\n"
           "  --pictures DIR   instead of the window, write pictures of its parts in their states\n"
           "                   (knobs, header, menu, tooltip, meter and plot settings) into DIR\n"
           "  --help           this text\n"
           "  --version        the program's version\n";
}
} // namespace ondrel::snapshot
