#include "Options.h"

#include "ExitCodes.h"
#include "Suggest.h"
#include "presets/Presets.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace ondrel::render
{
namespace
{
std::string lowered(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// A finite decimal number, the whole text, with an optional leading plus sign.
std::optional<double> parseNumber(std::string_view text)
{
    if (! text.empty() && text.front() == '+')
    {
        text.remove_prefix(1);
        if (! text.empty() && (text.front() == '+' || text.front() == '-'))
            return std::nullopt;
    }
    double value = 0.0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || ! std::isfinite(value))
        return std::nullopt;
    return value;
}

const params::Definition& findParameter(const std::string& id, const std::string& argument)
{
    if (const auto* definition = params::find(juce::StringRef(id.c_str())))
        return *definition;

    // Suggest by ID, and also by the name a user sees in the host ("soft" means "size").
    std::vector<std::string> words;
    std::vector<const params::Definition*> owners;
    for (const auto& definition : params::definitions)
    {
        words.emplace_back(definition.id);
        owners.push_back(&definition);
        auto name = lowered(definition.name);
        std::replace(name.begin(), name.end(), ' ', '_');
        words.push_back(name);
        owners.push_back(&definition);
    }
    const auto best = nearest(id, words);
    const auto index = static_cast<std::size_t>(std::find(words.begin(), words.end(), best) - words.begin());
    throw Failure(Exit::unknownParameter, "unknown parameter ID '" + id + "' in --set " + argument
                                              + " (did you mean '" + owners[index]->id + "'?)");
}

ParameterSetting parseSetting(const std::string& argument)
{
    const auto equals = argument.find('=');
    if (equals == std::string::npos || equals == 0)
        throw Failure(Exit::usage, "--set expects ID=VALUE, got '" + argument + "'");

    const auto id = argument.substr(0, equals);
    const auto text = argument.substr(equals + 1);
    const auto& definition = findParameter(id, argument);

    if (definition.kind == params::Kind::toggle)
    {
        const auto word = lowered(text);
        if (word == "1" || word == "on" || word == "true" || word == "yes")
            return { &definition, 1.0f };
        if (word == "0" || word == "off" || word == "false" || word == "no")
            return { &definition, 0.0f };
        throw Failure(Exit::badParameterValue,
                      "--set " + argument + ": " + definition.id + " is a switch, use 0 or 1 (off or on)");
    }

    const auto value = parseNumber(text);
    if (! value)
        throw Failure(Exit::badParameterValue, "--set " + argument + ": '" + text + "' is not a number");

    const auto unit = std::string(unitOf(definition));
    if (*value < static_cast<double>(definition.start) || *value > static_cast<double>(definition.end))
        throw Failure(Exit::badParameterValue, "--set " + argument + ": " + definition.id + " must lie in "
                                                   + formatValue(static_cast<double>(definition.start)) + " .. "
                                                   + formatValue(static_cast<double>(definition.end))
                                                   + (unit.empty() ? "" : " " + unit));
    return { &definition, static_cast<float>(*value) };
}

std::string findPreset(const std::string& name)
{
    for (const auto& preset : presets)
        if (preset.name == name)
            return preset.name;
    for (const auto& preset : presets)
        if (lowered(preset.name) == lowered(name))
            return preset.name;

    std::vector<std::string> names;
    for (const auto& preset : presets)
        names.push_back(preset.name);
    throw Failure(Exit::unknownPreset, "unknown preset '" + name + "' (did you mean '" + nearest(name, names) + "'?)");
}

int parseInteger(const std::string& option, const std::string& text, int lowest, int highest)
{
    int value = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value < lowest || value > highest)
        throw Failure(Exit::usage, option + " expects a whole number from " + std::to_string(lowest) + " to "
                                       + std::to_string(highest) + ", got '" + text + "'");
    return value;
}
} // namespace

const char* unitOf(const params::Definition& definition)
{
    const std::string id = definition.id;
    if (id == params::gain || id == params::size || id == params::trim || id == params::out)
        return "dB";
    if (id == params::crop)
        return "%";
    return "";
}

std::string formatValue(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.4f", value);
    std::string s = text;
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    return s == "-0" ? "0" : s;
}

Options parseArguments(const std::vector<std::string>& arguments)
{
    Options options;
    std::vector<std::string> positional;
    bool demo = false;

    for (std::size_t i = 0; i < arguments.size(); ++i)
    {
        auto argument = arguments[i];
        if (argument == "--")
        {
            // Everything after "--" is a file name, even when it starts with a dash.
            positional.insert(positional.end(), arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1, arguments.end());
            break;
        }
        if (argument.size() < 2 || argument[0] != '-')
        {
            positional.push_back(argument);
            continue;
        }

        // "--option=value" and "--option value" are the same.
        std::optional<std::string> attached;
        if (const auto equals = argument.find('='); argument.rfind("--", 0) == 0 && equals != std::string::npos)
        {
            attached = argument.substr(equals + 1);
            argument = argument.substr(0, equals);
        }
        const auto value = [&]() -> std::string {
            if (attached)
                return *attached;
            if (i + 1 >= arguments.size())
                throw Failure(Exit::usage, argument + " needs a value");
            return arguments[++i];
        };
        const auto flag = [&] {
            if (attached)
                throw Failure(Exit::usage, argument + " takes no value");
        };

        if (argument == "-h" || argument == "--help")
        {
            flag();
            options.mode = Options::Mode::help;
            return options;
        }
        if (argument == "--version")
        {
            flag();
            options.mode = Options::Mode::version;
            return options;
        }
        if (argument == "--set")
            options.settings.push_back(parseSetting(value()));
        else if (argument == "--preset")
            options.preset = findPreset(value());
        else if (argument == "--state")
            options.stateFile = value();
        else if (argument == "--save-state")
            options.saveStateFile = value();
        else if (argument == "--block-size")
            options.blockSize = parseInteger(argument, value(), 1, maximumBlockSize);
        else if (argument == "--bits")
        {
            const auto text = value();
            if (text != "16" && text != "24" && text != "32")
                throw Failure(Exit::usage, "--bits expects 16, 24 or 32, got '" + text + "'");
            options.bits = std::stoi(text);
        }
        else if (argument == "--no-latency-compensation")
        {
            flag();
            options.compensateLatency = false;
        }
        else if (argument == "--json")
        {
            flag();
            options.json = true;
        }
        else if (argument == "--force")
        {
            flag();
            options.force = true;
        }
        else if (argument == "--demo")
        {
            demo = true;
            options.output = value();
        }
        else
        {
            const std::vector<std::string> known { "--set", "--preset", "--state", "--save-state", "--block-size",
                                                   "--bits", "--no-latency-compensation", "--json", "--force",
                                                   "--demo", "--help", "--version" };
            throw Failure(Exit::usage, "unknown option '" + argument + "' (did you mean '" + nearest(argument, known)
                                           + "'? see --help)");
        }
    }

    if (demo)
    {
        options.mode = Options::Mode::demo;
        if (! positional.empty())
            throw Failure(Exit::usage, "--demo OUT takes no input file, got '" + positional.front() + "'");
    }
    else
    {
        if (positional.size() < 2)
            throw Failure(Exit::usage, positional.empty() ? "missing IN and OUT (see --help)" : "missing OUT (see --help)");
        if (positional.size() > 2)
            throw Failure(Exit::usage, "unexpected argument '" + positional[2] + "'");
        options.input = positional[0];
        options.output = positional[1];
    }

    if (options.output.empty())
        throw Failure(Exit::usage, "OUT is empty");
    if (options.saveStateFile && options.saveStateFile->empty())
        throw Failure(Exit::usage, "--save-state needs a file name");

    return options;
}
} // namespace ondrel::render
