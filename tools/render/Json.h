#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ondrel::render
{
// One JSON object on one line, written by hand so that every number is exactly what we give it:
// the shortest decimal that reads back as the same double (std::to_chars), whatever the
// framework's own JSON writer would round it to.
class JsonObject
{
public:
    JsonObject& add(std::string_view key, std::string_view text);
    JsonObject& add(std::string_view key, const char* text) { return add(key, std::string_view(text)); }
    JsonObject& add(std::string_view key, double number); // NaN and infinities become null
    JsonObject& add(std::string_view key, std::int64_t number);
    JsonObject& add(std::string_view key, int number) { return add(key, static_cast<std::int64_t>(number)); }
    JsonObject& add(std::string_view key, bool value);
    JsonObject& addNull(std::string_view key);
    JsonObject& addRaw(std::string_view key, std::string_view json); // an already written value

    std::string text() const { return body + "}"; }

private:
    void key(std::string_view name);

    std::string body = "{";
};

// A JSON string literal, quotes included.
std::string jsonString(std::string_view text);
// The shortest decimal that reads back as this double, without an exponent unless that would
// take more than 24 characters; "null" for NaN and infinities.
std::string jsonNumber(double value);
// value rounded to a number of decimals (half away from zero), for figures that mean no more.
double roundTo(double value, int decimals);
} // namespace ondrel::render
