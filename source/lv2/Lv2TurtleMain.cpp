// Writes the LV2 bundle's Turtle from the parameter table and the factory presets, at build time:
//
//   ondrel-lv2-turtle BUNDLE_DIR BINARY_NAME MINOR_VERSION MICRO_VERSION
//
// manifest.ttl   what the bundle holds (two plug-ins, the window, the presets)
// ondrel.ttl     the plug-ins: metadata and ports; the window
// presets.ttl    the factory presets, for each plug-in
//
// Defaults and preset values are read from a processor, so they are the exact numbers the
// plug-in holds at start and after choosing the preset in its window.

#include "Lv2Ports.h"
#include "PluginProcessor.h"
#include "presets/Presets.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cctype>
#include <charconv>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

namespace
{
namespace params = ondrel::params;
namespace lv2 = ondrel::lv2;

// One plug-in of the bundle. The channel count decides the audio port numbers, the channel names
// and the mono or stereo wording in plugins().
struct Variant
{
    const char* uri;
    const char* name;
    std::uint32_t channels;
};

// manifest(), plugins() and presetFile() all loop over this table, so the three files describe the
// same URIs.
const Variant variants[] {
    { lv2::stereoUri, "Ondrel", 2 },
    { lv2::monoUri, "Ondrel Mono", 1 },
};

// Written at the top of every file, because a Turtle prefix holds only within the document that
// declares it.
const char* const prefixes = "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
                             "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
                             "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
                             "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                             "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
                             "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
                             "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                             "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                             "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
                             "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                             "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n\n";

// A float as a Turtle decimal: the shortest digits that read back as the same float.
std::string decimal(float value)
{
    // Large enough for any finite float in fixed notation: the largest has 39 digits before the
    // point, and the smallest needs fewer than 50 characters. The result's error code therefore
    // needs no check.
    std::array<char, 64> text {};
    // Fixed notation keeps exponents out, since Turtle reads a number with an exponent as a
    // double, not a decimal. The conversion also ignores the locale, so the point never turns into
    // a comma.
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    // to_chars writes no terminating zero, so the end comes from the returned pointer.
    std::string s(text.data(), result.ptr);
    // A whole number such as 3.0f comes out as "3", which Turtle would read as an integer; this
    // makes it "3.0".
    if (s.find('.') == std::string::npos)
        s += ".0";
    return s;
}

// "Converter 3dB" -> "converter-3db"
std::string slug(const std::string& name)
{
    std::string s;
    // The casts matter because the character functions are undefined for negative char values.
    // Each other character becomes its own dash, so names that differ only in case or punctuation
    // collide: "A+B" and "a b" both give "a-b".
    for (const char c : name)
        s += std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(static_cast<unsigned char>(c))) : '-';
    return s;
}

// Both manifest() and presetFile() take the URI from here. The two must match exactly, or a host
// finds a preset in the manifest without its data.
std::string presetUri(const Variant& variant, const Preset& preset)
{
    return std::string(variant.uri) + "/presets/" + slug(preset.name);
}

std::string unitOf(params::Unit unit)
{
    switch (unit)
    {
    case params::Unit::decibels:
        return "units:db";
    case params::Unit::percent:
        return "units:pc";
    // No unit gives an empty string, which tells plugins() to leave out the unit statement.
    case params::Unit::none:
        break;
    }
    return {};
}

// Hosts read this file first and follow rdfs:seeAlso for the rest. The plug-ins and the window all
// name the same binary.
std::string manifest(const std::string& binary)
{
    std::ostringstream out;
    out << prefixes;
    for (const auto& v : variants)
        out << "<" << v.uri << ">\n    a lv2:Plugin ;\n    lv2:binary <" << binary << "> ;\n    rdfs:seeAlso <ondrel.ttl> .\n\n";
    out << "<" << lv2::uiUri << ">\n    a ui:X11UI ;\n    ui:binary <" << binary << "> ;\n    rdfs:seeAlso <ondrel.ttl> .\n";
    // Presets are listed once per plug-in because lv2:appliesTo ties each URI to one of them: four
    // presets and two plug-ins give eight entries.
    for (const auto& v : variants)
        for (const auto& p : presets)
            out << "\n<" << presetUri(v, p) << ">\n    a pset:Preset ;\n    lv2:appliesTo <" << v.uri
                << "> ;\n    rdfs:seeAlso <presets.ttl> .\n";
    return out.str();
}

// Wraps the statements in a blank node. The body must not end in a separator.
std::string port(const std::string& body) { return "[\n        " + body + "\n    ]"; }

// The processor must still hold its initial values, since whatever it holds now is written as the
// port defaults.
std::string plugins(const OndrelAudioProcessor& fresh, int minorVersion, int microVersion)
{
    std::ostringstream out;
    out << prefixes;
    out << "<https://ondrel.invalid/#maintainer>\n    a foaf:Person ;\n    foaf:name \"Ondrel\" ;\n"
           "    foaf:mbox <mailto:dev@ondrel.invalid> ;\n    foaf:homepage <https://ondrel.invalid> .\n";

    for (const auto& v : variants)
    {
        out << "\n<" << v.uri << ">\n"
            << "    a lv2:Plugin , lv2:WaveshaperPlugin , doap:Project ;\n"
            << "    doap:name \"" << v.name << "\" ;\n"
            << "    rdfs:comment \"Waveshaping clipper: a soft knee into a hard ceiling, eight times oversampled ("
            << (v.channels == 1 ? "mono" : "stereo") << ")\" ;\n"
            << "    doap:license <https://spdx.org/licenses/GPL-3.0-or-later> ;\n"
            << "    doap:maintainer <https://ondrel.invalid/#maintainer> ;\n"
            << "    lv2:minorVersion " << minorVersion << " ;\n"
            << "    lv2:microVersion " << microVersion << " ;\n"
            << "    lv2:optionalFeature lv2:hardRTCapable , urid:map , opts:options , bufsz:boundedBlockLength ;\n"
            << "    ui:ui <" << lv2::uiUri << "> ;\n"
            << "    lv2:port ";

        std::vector<std::string> ports;
        for (std::uint32_t i = 0; i < lv2::parameterPorts; ++i)
        {
            // The table position is also the port index, so reordering the table renumbers the
            // ports.
            const auto& d = params::definitions[i];
            const float start = fresh.apvts.getRawParameterValue(d.id)->load();
            std::ostringstream p;
            p << "a lv2:InputPort , lv2:ControlPort ;\n        lv2:index " << i << " ;\n        lv2:symbol \"" << d.id
              << "\" ;\n        lv2:name \"" << d.name << "\" ;\n";
            // Toggles are written as integers 0 and 1, with isOn() deciding the default; the
            // others keep their real range as decimals.
            if (d.kind == params::Kind::toggle)
                p << "        lv2:portProperty lv2:toggled , lv2:integer ;\n        lv2:default " << (params::isOn(start) ? 1 : 0)
                  << " ;\n        lv2:minimum 0 ;\n        lv2:maximum 1";
            else
                p << "        lv2:default " << decimal(start) << " ;\n        lv2:minimum " << decimal(d.start)
                  << " ;\n        lv2:maximum " << decimal(d.end);
            // The separator is written in front of the unit, so a port without one still ends
            // cleanly.
            if (const auto unit = unitOf(d.unit); ! unit.empty())
                p << " ;\n        units:unit " << unit;
            ports.push_back(p.str());
        }

        ports.push_back("a lv2:InputPort , lv2:ControlPort ;\n        lv2:index " + std::to_string(lv2::enabledPort)
                        + " ;\n        lv2:symbol \"enabled\" ;\n        lv2:name \"Enabled\" ;\n"
                          "        lv2:designation lv2:enabled ;\n        lv2:portProperty lv2:toggled , lv2:integer ;\n"
                          "        lv2:default 1 ;\n        lv2:minimum 0 ;\n        lv2:maximum 1");
        // An output port, so it carries no default.
        ports.push_back("a lv2:OutputPort , lv2:ControlPort ;\n        lv2:index " + std::to_string(lv2::latencyPort)
                        + " ;\n        lv2:symbol \"latency\" ;\n        lv2:name \"Latency\" ;\n"
                          "        lv2:designation lv2:latency ;\n        lv2:portProperty lv2:reportsLatency , lv2:integer ;\n"
                          "        lv2:minimum 0 ;\n        lv2:maximum "
                        + std::to_string(OndrelAudioProcessor::latencySamples) + " ;\n        units:unit units:frame");

        struct Side
        {
            const char* symbol;
            const char* name;
            const char* designation;
        };
        const Side stereo[] { { "left", "Left", "pg:left" }, { "right", "Right", "pg:right" } };
        const Side mono[] { { "center", "Center", "pg:center" } };
        const Side* sides = v.channels == 1 ? mono : stereo;
        // Inputs come first, then outputs, which keeps the list in index order. Stereo gets inputs
        // 10 and 11 and outputs 12 and 13; mono gets input 10 and output 11.
        for (int direction = 0; direction < 2; ++direction)
            for (std::uint32_t ch = 0; ch < v.channels; ++ch)
            {
                const bool input = direction == 0;
                const auto index = input ? lv2::audioInputPort(ch) : lv2::audioOutputPort(v.channels, ch);
                ports.push_back(std::string("a lv2:AudioPort , ") + (input ? "lv2:InputPort" : "lv2:OutputPort")
                                + " ;\n        lv2:index " + std::to_string(index) + " ;\n        lv2:symbol \""
                                + (input ? "in_" : "out_") + sides[ch].symbol + "\" ;\n        lv2:name \"" + sides[ch].name
                                + (input ? " In" : " Out") + "\" ;\n        lv2:designation " + sides[ch].designation);
            }

        // The ports form one comma-separated object list for the single lv2:port predicate opened
        // above; the final dot closes the plug-in's block.
        for (size_t i = 0; i < ports.size(); ++i)
            out << (i == 0 ? "" : " , ") << port(ports[i]);
        out << " .\n";
    }

    // Instance access is required, so the window can only open in the process that runs the
    // plug-in.
    out << "\n<" << lv2::uiUri << ">\n"
        << "    a ui:X11UI ;\n"
        << "    lv2:requiredFeature ui:idleInterface , ui:parent , <http://lv2plug.in/ns/ext/instance-access> ;\n"
        << "    lv2:optionalFeature ui:noUserResize , ui:resize , ui:touch ;\n"
        << "    lv2:extensionData ui:idleInterface .\n";
    return out.str();
}

// Changes the processor it is given: afterwards it still holds the last preset's values.
std::string presetFile(OndrelAudioProcessor& processor)
{
    std::ostringstream out;
    out << prefixes;
    for (const auto& p : presets)
    {
        // What choosing the preset in the window leaves the three parameters at.
        const std::pair<const char*, float> values[] { { params::size, p.size }, { params::shape, p.shape }, { params::crop, p.crop } };
        // Built once per preset and used for both plug-ins, whose parameter ports share the same
        // symbols.
        std::string portValues;
        for (const auto& [id, value] : values)
        {
            auto* parameter = processor.apvts.getParameter(id);
            // The value goes through the parameter's 0 to 1 range and is read back below, so any
            // snapping or limiting by that range shows in the file.
            parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
            portValues += std::string(portValues.empty() ? "" : " , ") + "[\n        lv2:symbol \"" + id
                        + "\" ;\n        pset:value " + decimal(processor.apvts.getRawParameterValue(id)->load()) + "\n    ]";
        }
        for (const auto& v : variants)
            out << "<" << presetUri(v, p) << ">\n    a pset:Preset ;\n    lv2:appliesTo <" << v.uri << "> ;\n    rdfs:label \""
                << p.name << "\" ;\n    lv2:port " << portValues << " .\n\n";
    }
    return out.str();
}

bool writeFile(const std::string& path, const std::string& text)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    // Closing before the test flushes the buffer, so an error that appears only on the final
    // write, such as a full disk, is still caught.
    file.close();
    if (! file)
        std::cerr << "ondrel-lv2-turtle: cannot write " << path << "\n";
    return static_cast<bool>(file);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 5)
    {
        std::cerr << "usage: ondrel-lv2-turtle BUNDLE_DIR BINARY_NAME MINOR_VERSION MICRO_VERSION\n";
        return 2;
    }
    const std::string dir = argv[1];
    // Must be declared before the processors: locals are destroyed in reverse order, so the
    // framework outlives them.
    const juce::ScopedJuceInitialiser_GUI framework;
    // Two instances, because presetFile() alters its processor while plugins() needs untouched
    // defaults.
    OndrelAudioProcessor fresh, forPresets;
    // Files are written left to right and the first failure skips the rest.
    const bool ok = writeFile(dir + "/manifest.ttl", manifest(argv[2]))
                 && writeFile(dir + "/ondrel.ttl", plugins(fresh, std::atoi(argv[3]), std::atoi(argv[4])))
                 && writeFile(dir + "/presets.ttl", presetFile(forPresets));
    // Exit code 1 means a file could not be written; 2 above means wrong arguments.
    return ok ? 0 : 1;
}
