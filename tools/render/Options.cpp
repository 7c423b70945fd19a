/*
 * Turns the command line into an Options value, or throws a Failure with an exit code and a
 * message. parseArguments passes over the arguments once, checking values as it reads them and
 * collecting the bare words. Only then does it decide what those words mean and which options go
 * together, since that depends on the whole line. Parameter, preset and option names that match
 * nothing go through a nearest-match search, so that the message can offer a likely one. Parsed
 * settings point into params::definitions, so that table has to outlive them.
 */
#include "Options.h"

#include "AudioFiles.h"
#include "ExitCodes.h"
#include "Suggest.h"
#include "presets/Presets.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace ondrel::render
{
namespace
{
std::string lowered(std::string s)
{
    // tolower() is undefined for negative values, which a plain char can hold for non-ASCII bytes,
    // hence the unsigned char.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// A finite decimal number, the whole text, with an optional leading plus sign.
std::optional<double> parseNumber(std::string_view text)
{
    // from_chars accepts a minus sign but no plus, so the plus is taken off first. A second sign
    // is refused here, or "+-3" would be read as -3. A lone "+" leaves empty text, which
    // from_chars rejects.
    if (! text.empty() && text.front() == '+')
    {
        text.remove_prefix(1);
        if (! text.empty() && (text.front() == '+' || text.front() == '-'))
            return std::nullopt;
    }
    double value = 0.0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars stops without an error at the first character it cannot use, so "3x" yields 3
    // with ptr short of end. It also reads "inf" and "nan", which only the isfinite() test keeps
    // out.
    if (ec != std::errc() || ptr != end || ! std::isfinite(value))
        return std::nullopt;
    return value;
}

// Lower case, with spaces and dashes as underscores: "Zero Guard" and "zero-guard" are "zero_guard".
std::string normalised(std::string s)
{
    s = lowered(s);
    std::replace(s.begin(), s.end(), ' ', '_');
    std::replace(s.begin(), s.end(), '-', '_');
    return s;
}

std::string trimmed(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    // At least one other character exists here, so the second search cannot fail. For two blanks,
    // "a b" and one blank, first is 2 and the last is at 4, which gives a length of 3.
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// Returns an entry of params::definitions or throws; argument is the whole ID=VALUE text and
// serves only the message.
const params::Definition& findParameter(const std::string& word, const std::string& argument)
{
    if (const auto* definition = findParameterByIdOrName(word))
        return *definition;

    // Suggest by ID and by the name the window shows, whichever is nearer ("gian" means "gain").
    std::vector<std::string> words;
    // Runs parallel to words: the definition at index n puts its ID at 2n and its name at 2n + 1,
    // and owns both entries. The two lists must grow together, as the index found in one is used
    // in the other.
    std::vector<const params::Definition*> owners;
    for (const auto& definition : params::definitions)
    {
        words.push_back(normalised(definition.id));
        owners.push_back(&definition);
        words.push_back(normalised(definition.name));
        owners.push_back(&definition);
    }
    const auto best = nearest(normalised(word), words);
    // Relies on nearest() handing back one of words unchanged; any other text would give an index
    // past the end of owners.
    const auto index = static_cast<std::size_t>(std::find(words.begin(), words.end(), best) - words.begin());
    const auto& owner = *owners[index];
    throw Failure(Exit::unknownParameter, "unknown parameter '" + word + "' in --set " + argument + " (did you mean '"
                                              + owner.id + "', shown as " + owner.name + "?)");
}

std::string findPreset(const std::string& name)
{
    // The exact name first, then one in any case and with or without its spaces ("smooth3db").
    const auto loose = [](const std::string& s) {
        auto text = lowered(s);
        text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
        return text;
    };
    // Two passes, so that an exact match wins even when a preset earlier in the list matches
    // loosely. Either way the preset's own spelling is returned, not what the user typed.
    for (const auto& preset : presets)
        if (preset.name == name)
            return preset.name;
    for (const auto& preset : presets)
        if (loose(preset.name) == loose(name))
            return preset.name;

    std::vector<std::string> names;
    for (const auto& preset : presets)
        names.push_back(preset.name);
    throw Failure(Exit::unknownPreset, "unknown preset '" + name + "' (did you mean '" + nearest(name, names) + "'?)");
}

// Both bounds are inclusive. from_chars reports a number too large for an int as an error, so
// overflow ends in the same message as "4x", "+4" or an empty text.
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

ParameterSetting parseSetting(const std::string& argument)
{
    // Only the first equals sign separates, so a later one stays in the value. Position 0 would
    // mean an empty name.
    const auto equals = argument.find('=');
    if (equals == std::string::npos || equals == 0)
        throw Failure(Exit::usage, "--set expects ID=VALUE or NAME=VALUE, got '" + argument + "'");

    const auto word = trimmed(argument.substr(0, equals));
    auto text = trimmed(argument.substr(equals + 1));
    const auto& definition = findParameter(word, argument);

    // A switch is settled before the unit and number steps, so it takes only the words below, in
    // any case; "0.5" or an empty value is an error.
    if (definition.kind == params::Kind::toggle)
    {
        const auto value = lowered(text);
        if (value == "1" || value == "on" || value == "true" || value == "yes")
            return { &definition, 1.0f };
        if (value == "0" || value == "off" || value == "false" || value == "no")
            return { &definition, 0.0f };
        throw Failure(Exit::badParameterValue, "--set " + argument + ": " + definition.id + " (" + definition.name
                                                   + ") is a switch: use on or off (1 or 0, true or false)");
    }

    // The value may carry the parameter's unit, with or without a space: "6dB", "6 dB", "50%".
    const std::string unit = params::unitSymbol(definition.unit);
    std::string given;
    // The text has to be longer than the unit, so a bare "dB" stays whole and is reported below as
    // not a number. For "6 dB" the last two characters are cut and the blank left behind is
    // trimmed, leaving "6".
    for (const std::string candidate : { "db", "%" })
        if (const auto lower = lowered(text); lower.size() > candidate.size()
                                              && lower.compare(lower.size() - candidate.size(), candidate.size(), candidate) == 0)
        {
            given = candidate == "db" ? "dB" : "%";
            text = trimmed(text.substr(0, text.size() - candidate.size()));
        }
    // A value without a unit is always accepted here; one with a unit must match the parameter's,
    // so "50%" fails for a parameter in dB.
    if (! given.empty() && given != unit)
        throw Failure(Exit::badParameterValue, "--set " + argument + ": " + definition.id + " (" + definition.name + ") "
                                                   + (unit.empty() ? std::string("has no unit") : "is in " + unit)
                                                   + ", not " + given);

    const auto value = parseNumber(text);
    if (! value)
        throw Failure(Exit::badParameterValue, "--set " + argument + ": '" + text + "' is not a number");

    // Compared as double, before narrowing, so a value just past an end cannot be rounded to float
    // and slip inside. Both ends are allowed.
    if (*value < static_cast<double>(definition.start) || *value > static_cast<double>(definition.end))
        throw Failure(Exit::badParameterValue, "--set " + argument + ": " + definition.id + " (" + definition.name
                                                   + ") must lie in " + formatValue(static_cast<double>(definition.start))
                                                   + " .. " + formatValue(static_cast<double>(definition.end))
                                                   + (unit.empty() ? "" : " " + unit));
    return { &definition, static_cast<float>(*value) };
}

// Compares whole normalised words, with no abbreviations or near matches. Returns null when
// nothing fits; findParameter turns that into a suggestion.
const params::Definition* findParameterByIdOrName(const std::string& word)
{
    const auto wanted = normalised(word);
    for (const auto& definition : params::definitions)
        if (normalised(definition.id) == wanted || normalised(definition.name) == wanted)
            return &definition;
    return nullptr;
}

// Serves suggestions only: parseArguments tests for each option itself, so a new option has to be
// added in both places. The order matters too, as the earlier of two equally near options is
// suggested, unless both begin with the word typed.
const std::vector<std::string>& knownOptions()
{
    static const std::vector<std::string> options { "--set", "--preset", "--state", "--save-state", "--block-size",
                                                    "--bits", "--format", "--output-dir", "--suffix", "--jobs",
                                                    "--no-latency-compensation", "--stream", "--no-meters", "--null",
                                                    "--json", "--force", "--demo", "--help", "--version" };
    return options;
}

std::string suggestOption(const std::string& option)
{
    // For a text of nothing but dashes the search returns npos; min() turns that into the size,
    // which gives an empty string instead of an out-of-range exception.
    const auto bare = [](const std::string& s) { return s.substr(std::min(s.find_first_not_of('-'), s.size())); };
    const auto word = lowered(bare(option));
    if (word.empty())
        return {};

    // An abbreviation means the shortest option it starts; otherwise the nearest by edit
    // distance, where a word whose letters all appear in order in an option ("outdir" in
    // "output-dir"), or the option's words in another order ("state-save"), counts as one edit
    // away. Nothing is suggested when nothing is close.
    const auto words = [](const std::string& s) {
        std::vector<std::string> parts;
        std::stringstream stream(s);
        for (std::string part; std::getline(stream, part, '-');)
            parts.push_back(part);
        // Sorting makes the order of the parts irrelevant: "state-save" and "save-state" both
        // become "save", "state".
        std::sort(parts.begin(), parts.end());
        return parts;
    };
    std::string best;
    // The largest size_t, so the first candidate is always taken and best is set before its size
    // is compared.
    std::size_t bestScore = static_cast<std::size_t>(-1);
    for (const auto& candidate : knownOptions())
    {
        const auto name = bare(candidate);
        std::size_t score = editDistance(word, name);
        if (name.rfind(word, 0) == 0)
            score = 0;
        else if (word.size() >= 3)
        {
            std::size_t matched = 0;
            // A single walk along the option's name, moving on in word at each letter that
            // matches; word is contained in order when matched reaches its size.
            for (const char c : name)
                if (matched < word.size() && c == word[matched])
                    ++matched;
            if (matched == word.size() || words(word) == words(name))
                score = std::min<std::size_t>(score, 1);
        }
        // The size breaks ties only between options that word begins: "st" starts both "--state"
        // and "--stream", and the shorter "--state" wins.
        if (score < bestScore || (score == bestScore && score == 0 && candidate.size() < best.size()))
        {
            best = candidate;
            bestScore = score;
        }
    }
    // Up to two edits are allowed for words of up to eight letters, then a third of the length:
    // three for nine letters, four for twelve.
    return bestScore <= std::max<std::size_t>(2, word.size() / 3) ? best : std::string();
}

std::string formatValue(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.4f", value);
    std::string s = text;
    // Four decimals are always printed for a finite value, so the trimming stops at the point at
    // the latest: "100.0000" becomes "100." and then "100", keeping its own zeros.
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    // A tiny negative value such as -0.00001 prints as "-0.0000" and is trimmed to "-0".
    return s == "-0" ? "0" : s;
}

// Options may stand before, between or after the file names. When an option that holds a single
// value is repeated, the last one counts, while --set adds to a list in the order given.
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
        if (argument.size() < 2 || argument[0] != '-') // "-" alone is stdin or stdout
        {
            positional.push_back(argument);
            continue;
        }

        // "--option=value" and "--option value" are the same, and so are "-j4" and "-j 4".
        std::optional<std::string> attached;
        // Cut at the first equals sign only, so "--set=gain=3" leaves "gain=3" for parseSetting.
        // From here on argument is the bare option, which is what the comparisons and messages
        // below use.
        if (const auto equals = argument.find('='); argument.rfind("--", 0) == 0 && equals != std::string::npos)
        {
            attached = argument.substr(equals + 1);
            argument = argument.substr(0, equals);
        }
        else if (argument.rfind("-j", 0) == 0 && argument.size() > 2)
        {
            attached = argument.substr(2);
            argument.resize(2); // "-j"
        }
        // Moves i past the value when it is a separate argument, so call it only once per option.
        // The next argument is taken as it is, even with a leading dash, and an attached empty
        // value, as in "--suffix=", counts as given.
        const auto value = [&]() -> std::string {
            if (attached)
                return *attached;
            if (i + 1 >= arguments.size())
                throw Failure(Exit::usage, argument + " needs a value");
            return arguments[++i];
        };
        // Every option without a value calls this, so that "--json=1" is refused rather than read
        // as plain "--json".
        const auto flag = [&] {
            if (attached)
                throw Failure(Exit::usage, argument + " takes no value");
        };

        if (argument == "-h" || argument == "--help")
        {
            flag();
            options.mode = Options::Mode::help;
            // Returns at once: later arguments are not looked at and the checks after the loop do
            // not run, so "--help" needs no file names. An error in an earlier argument has
            // already been thrown.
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
            // Compared as text, which also guarantees that stoi() below gets a number it can read.
            if (text != "16" && text != "24" && text != "32")
                throw Failure(Exit::usage, "--bits expects 16, 24 or 32, got '" + text + "'");
            options.bits = std::stoi(text);
        }
        else if (argument == "--format")
        {
            const auto text = value();
            options.format = outputFormatForName("." + text);
            if (! options.format)
                throw Failure(Exit::usage, "--format expects wav, flac or aiff, got '" + text + "'");
        }
        else if (argument == "--output-dir")
        {
            options.outputDirectory = value();
            if (options.outputDirectory->empty())
                throw Failure(Exit::usage, "--output-dir needs a directory");
        }
        else if (argument == "--suffix")
            options.suffix = value();
        else if (argument == "--jobs" || argument == "-j")
            options.jobs = parseInteger(argument, value(), 1, maximumJobs);
        else if (argument == "--no-latency-compensation")
        {
            flag();
            options.compensateLatency = false;
        }
        else if (argument == "--stream")
        {
            flag();
            options.stream = true;
        }
        else if (argument == "--no-meters")
        {
            flag();
            options.meters = false;
        }
        else if (argument == "-n" || argument == "--null")
        {
            flag();
            options.analyseOnly = true;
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
            // Only noted here; the mode is set after the loop, once it is known whether -n,
            // --output-dir or file names came with it.
            demo = true;
            options.output = value();
        }
        else if (argument.rfind("--", 0) != 0 && argument.find_first_of("./") != std::string::npos)
        {
            // Most likely a file whose name starts with a dash.
            throw Failure(Exit::usage, "unknown option '" + argument + "' (for a file of that name, put -- before it or write ./"
                                           + argument + ")");
        }
        else
        {
            const auto suggestion = suggestOption(argument);
            throw Failure(Exit::usage, "unknown option '" + argument + "' ("
                                           + (suggestion.empty() ? std::string() : "did you mean '" + suggestion + "'? ")
                                           + "see --help)");
        }
    }

    // Tested before demo, so that -n together with --demo is refused instead of running as a demo.
    if (options.analyseOnly)
    {
        // Every argument is an input; nothing is written but the summary (and --save-state).
        if (demo || options.outputDirectory)
            throw Failure(Exit::usage, std::string("-n writes no audio file: it takes no ") + (demo ? "--demo" : "--output-dir"));
        if (options.bits || options.format)
            throw Failure(Exit::usage, "-n writes no audio file: --bits and --format do not apply");
        if (positional.empty())
            throw Failure(Exit::usage, "missing IN (see --help)");
        // A single "-" passes; "-" beside another input, or given twice, does not.
        if (std::count(positional.begin(), positional.end(), std::string(standardStream)) > 0 && positional.size() > 1)
            throw Failure(Exit::usage, "stdin (-) can only be rendered on its own");
        if (options.saveStateFile && positional.size() > 1)
            throw Failure(Exit::usage, "--save-state works with one IN, not with several");
        options.inputs = positional;
    }
    else if (demo)
    {
        options.mode = Options::Mode::demo;
        if (! positional.empty())
            throw Failure(Exit::usage, "--demo OUT takes no input file, got '" + positional.front() + "'");
        if (options.outputDirectory)
            throw Failure(Exit::usage, "--demo OUT takes no --output-dir");
    }
    else if (options.outputDirectory)
    {
        // Every argument is an input; each output goes to the directory under the input's name.
        if (positional.empty())
            throw Failure(Exit::usage, "missing IN (see --help)");
        if (std::count(positional.begin(), positional.end(), std::string(standardStream)) > 0 && positional.size() > 1)
            throw Failure(Exit::usage, "stdin (-) can only be rendered on its own");
        options.inputs = positional;
    }
    else
    {
        if (positional.size() < 2)
            throw Failure(Exit::usage, positional.empty() ? "missing IN and OUT (see --help)" : "missing OUT (see --help)");
        if (positional.size() > 2)
            throw Failure(Exit::usage, "unexpected argument '" + positional[2]
                                           + "' (to render several files, give --output-dir DIR)");
        options.inputs = { positional[0] };
        options.output = positional[1];
    }

    // --output-dir counts as several even with one input, so --jobs is accepted there; -n needs at
    // least two.
    const bool several = options.outputDirectory || (options.analyseOnly && options.inputs.size() > 1);
    if (! options.outputDirectory && ! options.suffix.empty())
        throw Failure(Exit::usage, "--suffix goes with --output-dir");
    if (! several && options.jobs > 0)
        throw Failure(Exit::usage, "--jobs goes with --output-dir (or -n with several IN)");
    // Catches an empty OUT from either form, the second file name or the value of --demo.
    if (! options.outputDirectory && ! options.analyseOnly && options.output.empty())
        throw Failure(Exit::usage, "OUT is empty");
    // Looks only at a format given with --format; without one the comparison is false and 32 bits
    // pass this check.
    if (options.bits && *options.bits == 32 && options.format == OutputFormat::flac)
        throw Failure(Exit::usage, "FLAC holds integers only: use --bits 16 or 24");
    if (options.saveStateFile && options.saveStateFile->empty())
        throw Failure(Exit::usage, "--save-state needs a file name");

    return options;
}
} // namespace ondrel::render
