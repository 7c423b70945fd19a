/*
 * Builds JSON text by appending to one string. Each member goes through key, which writes the
 * separator and the quoted name, then the value follows and the object is returned so that calls
 * can be chained. The free functions turn strings and doubles into JSON literals and need no
 * object. The closing brace is never stored in the body, so members can still be added after the
 * text has been read.
 */
#include "Json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace ondrel::render
{
std::string jsonString(std::string_view text)
{
    std::string out = "\"";
    for (const char c : text)
    {
        switch (c)
        {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                // The cast matters where char is signed: the bytes of a multi-byte UTF-8 character
                // would be negative there and be taken for control characters.
                if (static_cast<unsigned char>(c) < 0x20)
                {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
                    out += escaped;
                }
                else
                    out += c; // UTF-8 passes through as it is
        }
    }
    return out + "\"";
}

std::string jsonNumber(double value)
{
    if (! std::isfinite(value))
        return "null";
    if (value == 0.0)
        return "0"; // and no "-0"
    // Plain decimals where they stay short ("0.000021", not "2.1e-05"), exponents otherwise.
    char text[64];
    // 1e-30 would take 32 characters here, so it falls through to the exponent form; 1e300 does
    // not even fit the buffer and does the same.
    if (const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
        error == std::errc() && end - text <= 24)
        return std::string(text, end);
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc() ? std::string(text, end) : "null";
}

double roundTo(double value, int decimals)
{
    if (! std::isfinite(value))
        return value;
    // 0.125 to 2 decimals becomes 12.5, then 13, then 0.13.
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

void JsonObject::key(std::string_view name)
{
    // A body longer than its opening brace already holds a member. Repeated names are not
    // detected.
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

// The value goes in unchecked and unescaped, so malformed JSON here spoils the whole object.
JsonObject& JsonObject::addRaw(std::string_view name, std::string_view json)
{
    key(name);
    body += json;
    return *this;
}
} // namespace ondrel::render
