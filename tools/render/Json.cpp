/*
 * Turns values into JSON text and strings them together as the members of an object. Each add
 * method has key() write the separator and the quoted name, then appends the value to the shared
 * body and returns the object, so calls can be chained. Members therefore appear in call order,
 * and a name added twice is written twice. Strings and names alike go through jsonString, which
 * leans on the UTF-8 check to choose between copying and escaping.
 */
#include "Json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace ondrel::render
{
namespace
{
// The length of the well-formed UTF-8 sequence at text[at] (1 to 4), or 0 if the bytes there
// are none: a stray continuation byte, an overlong form, a surrogate, beyond U+10FFFF or cut.
std::size_t utf8SequenceAt(std::string_view text, std::size_t at)
{
    // Reads past the end give 0, which lies in no continuation range, so a sequence cut off by the
    // end of the text fails without a separate length check.
    const auto byte = [&](std::size_t i) { return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u; };
    const auto lead = byte(0);
    if (lead < 0x80)
        return 1;
    const auto continuation = [&](std::size_t i, unsigned low = 0x80, unsigned high = 0xbf) {
        return byte(i) >= low && byte(i) <= high;
    };
    if (lead >= 0xc2 && lead <= 0xdf)
        return continuation(1) ? 2 : 0;
    if (lead >= 0xe0 && lead <= 0xef)
    {
        // After e0 a second byte below a0 would be an overlong form; after ed one above 9f would
        // be a surrogate.
        const auto low = lead == 0xe0 ? 0xa0u : 0x80u, high = lead == 0xed ? 0x9fu : 0xbfu;
        return continuation(1, low, high) && continuation(2) ? 3 : 0;
    }
    if (lead >= 0xf0 && lead <= 0xf4)
    {
        const auto low = lead == 0xf0 ? 0x90u : 0x80u, high = lead == 0xf4 ? 0x8fu : 0xbfu;
        return continuation(1, low, high) && continuation(2) && continuation(3) ? 4 : 0;
    }
    return 0;
}
} // namespace

std::string jsonString(std::string_view text)
{
    std::string out = "\"";
    for (std::size_t at = 0; at < text.size(); ++at)
    {
        const char c = text[at];
        // Length 1 means ASCII, which alone goes on to the switch below.
        if (const auto length = utf8SequenceAt(text, at); length != 1)
        {
            if (length > 1)
            {
                out.append(text.substr(at, length)); // UTF-8 passes through as it is
                // The loop's own ++at takes the last step.
                at += length - 1;
            }
            else
            {
                // A byte that is not UTF-8 (a Latin-1 file name): U+DC00 plus the byte, as
                // Python's "surrogateescape" reads it, so that the bytes can be had back.
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\udc%02x", static_cast<unsigned>(static_cast<unsigned char>(c)));
                out += escaped;
            }
            continue;
        }
        switch (c)
        {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20)
                {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
                    out += escaped;
                }
                else
                    out += c;
        }
    }
    return out + "\"";
}

std::string jsonNumber(double value)
{
    // JSON has no notation for NaN or infinity.
    if (! std::isfinite(value))
        return "null";
    if (value == 0.0)
        return "0"; // and no "-0"
    // Plain decimals where they stay short ("0.000021", not "2.1e-05"), exponents otherwise.
    char text[64];
    // 1e300 needs 301 digits in fixed form, so to_chars reports an error here and the call below
    // writes 1e+300.
    if (const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
        error == std::errc() && end - text <= 24)
        return std::string(text, end);
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc() ? std::string(text, end) : "null";
}

double roundTo(double value, int decimals)
{
    // Left as it is, so that jsonNumber can still write it as null.
    if (! std::isfinite(value))
        return value;
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

void JsonObject::key(std::string_view name)
{
    // A body of one character or none has no member yet, so the first gets no comma.
    if (body.size() > 1)
        body += ", ";
    body += jsonString(name);
    body += ": ";
}

JsonObject& JsonObject::add(std::string_view name, std::string_view text)
{
    key(name);
    body += jsonString(text);
    return *this;
}

JsonObject& JsonObject::add(std::string_view name, double number)
{
    key(name);
    body += jsonNumber(number);
    return *this;
}

JsonObject& JsonObject::add(std::string_view name, std::int64_t number)
{
    key(name);
    body += std::to_string(number);
    return *this;
}

JsonObject& JsonObject::add(std::string_view name, bool value)
{
    key(name);
    body += value ? "true" : "false";
    return *this;
}

JsonObject& JsonObject::addNull(std::string_view name)
{
    key(name);
    body += "null";
    return *this;
}

// The text goes in unquoted and unchecked, so it must already be one complete JSON value.
JsonObject& JsonObject::addRaw(std::string_view name, std::string_view json)
{
    key(name);
    body += json;
    return *this;
}
} // namespace ondrel::render
