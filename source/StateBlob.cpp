#include "StateBlob.h"

#include "Parameters.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <set>
#include <vector>

namespace ondrel::state
{
namespace
{
constexpr std::uint32_t magicNumber = 0x21324356;
const juce::Identifier idProperty { "id" };
const juce::Identifier valueProperty { "value" };
const juce::Identifier parameterType { "PARAM" };

// Longer than any number the framework writes for a float ("-1.401298464324817e-45" is 22).
constexpr int longestValueText = 32;

std::uint32_t readLittleEndian32(const unsigned char* bytes) noexcept
{
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8)
           | (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

// The whitespace the framework's parser skips: space and 9 to 13.
bool isSpace(char c) noexcept
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The characters the framework's parser takes as part of a name, below 128 (above 127 it asks the
// C library, whose answer depends on the locale; such names are refused here).
bool isNameChar(char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
           || c == ':' || c == '.';
}

bool isDigit(char c) noexcept
{
    return c >= '0' && c <= '9';
}

char asciiLower(char c) noexcept
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

int hexDigitValue(char c) noexcept
{
    if (isDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// At the '&' at `pos`: one of the predefined entities (in any case, as the parser compares them)
// or a character reference to a Unicode scalar value other than zero. Gives the character it
// stands for and moves `pos` past the ';', or gives nothing.
std::optional<std::uint32_t> readReference(std::string_view text, std::size_t& pos) noexcept
{
    ++pos;

    constexpr std::pair<std::string_view, std::uint32_t> entities[] = {
        { "amp;", '&' }, { "lt;", '<' }, { "gt;", '>' }, { "quot;", '"' }, { "apos;", '\'' },
    };
    for (const auto& [entity, character] : entities)
    {
        const auto candidate = text.substr(pos, entity.size());
        const bool same = candidate.size() == entity.size()
                          && std::equal(candidate.begin(), candidate.end(), entity.begin(),
                                        [](char a, char b) { return asciiLower(a) == b; });
        if (same)
        {
            pos += entity.size();
            return character;
        }
    }

    if (pos >= text.size() || text[pos] != '#')
        return std::nullopt;
    ++pos;

    const bool hex = pos < text.size() && (text[pos] == 'x' || text[pos] == 'X');
    if (hex)
        ++pos;

    const std::uint32_t base = hex ? 16 : 10;
    const int maxDigits = hex ? 6 : 7;
    std::uint32_t code = 0;
    int digits = 0;

    while (pos < text.size() && text[pos] != ';')
    {
        const int digit = hex ? hexDigitValue(text[pos]) : (isDigit(text[pos]) ? text[pos] - '0' : -1);
        if (digit < 0 || ++digits > maxDigits)
            return std::nullopt;
        code = code * base + static_cast<std::uint32_t>(digit);
        ++pos;
    }

    if (pos >= text.size() || digits == 0)
        return std::nullopt;
    ++pos; // the ';'

    if (code == 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
        return std::nullopt;
    return code;
}

// A cursor over the text for hasAcceptableStructure. Every step moves forward, so the check is
// linear in the length of the text.
class StructureScanner
{
public:
    explicit StructureScanner(std::string_view textToScan) noexcept : text(textToScan) {}

    bool run() noexcept
    {
        if (! skipProlog() || ! readStartTag())
            return false;
        if (depth == 0)
            return true; // an empty root element

        while (pos < text.size())
        {
            const char c = text[pos];

            if (c == '&')
            {
                if (! skipReference())
                    return false;
                continue;
            }

            if (c != '<')
            {
                ++pos;
                continue;
            }

            if (startsWith("<!--"))
            {
                if (! skipPast(4, "-->"))
                    return false;
            }
            else if (startsWith("<![CDATA["))
            {
                if (! skipPast(9, "]]>"))
                    return false;
            }
            else if (startsWith("<?"))
            {
                // Inside an element the parser loops forever on a processing instruction that is
                // followed by text: it skips the instruction, sees the text, steps back to read
                // the text and stops at the instruction again.
                return false;
            }
            else if (startsWith("</"))
            {
                // Like the parser, any closing tag closes the innermost open element. One without
                // a '>' closes all of them: the parser then returns the root as it stands.
                const auto close = text.find('>', pos);
                if (close == std::string_view::npos)
                    return true;
                pos = close + 1;
                if (--depth == 0)
                    return true;
            }
            else if (startsWith("<!"))
            {
                return false; // a declaration, or markup the parser does not know
            }
            else if (! readStartTag())
            {
                return false;
            }
            else if (depth == 0)
            {
                return true;
            }
        }

        return false; // elements left open
    }

private:
    std::string_view text;
    std::size_t pos = 0;
    int depth = 0;

    bool startsWith(std::string_view s) const noexcept { return text.substr(pos, s.size()) == s; }

    // Moves past the first `terminator` found after the opening of `openingLength` characters.
    bool skipPast(std::size_t openingLength, std::string_view terminator) noexcept
    {
        const auto found = text.find(terminator, pos + openingLength);
        if (found == std::string_view::npos)
            return false;
        pos = found + terminator.size();
        return true;
    }

    void skipSpaces() noexcept
    {
        while (pos < text.size() && isSpace(text[pos]))
            ++pos;
    }

    bool skipName() noexcept
    {
        const auto start = pos;
        while (pos < text.size() && isNameChar(text[pos]))
            ++pos;
        return pos > start;
    }

    bool skipProlog() noexcept
    {
        for (;;)
        {
            skipSpaces();
            if (startsWith("<!--"))
            {
                if (! skipPast(4, "-->"))
                    return false;
            }
            else if (startsWith("<?"))
            {
                if (! skipPast(2, "?>"))
                    return false;
            }
            else
            {
                return pos + 1 < text.size() && text[pos] == '<' && isNameChar(text[pos + 1]);
            }
        }
    }

    bool skipReference() noexcept { return readReference(text, pos).has_value(); }

    // The framework reads an attribute named "base64:<name>" with a value "<size>.<characters>"
    // as binary data: it allocates <size> bytes, whatever the number is, and decodes the
    // characters into them. A size that is negative, or larger than the characters can fill,
    // would have it allocate without bound. So in such a value, before the first '.' (written
    // as it is or as a reference), there must be the size in plain decimal digits, as the
    // framework writes it, and no more than the characters after the '.' can fill. A value
    // without a '.' is not read as binary.
    static bool isSoundBinaryValue(std::string_view value) noexcept
    {
        std::size_t dot = 0;
        for (std::size_t i = 0; i < value.size() && dot == 0;)
        {
            const auto at = i;
            if (value[i] == '.')
                dot = at + 1;
            else if (value[i] != '&')
                ++i;
            else if (readReference(value, i) == std::optional<std::uint32_t>('.'))
                dot = at + 1;
        }
        if (dot == 0)
            return true;

        const auto digits = value.substr(0, dot - 1);
        if (digits.empty() || digits.size() > 9 || ! std::all_of(digits.begin(), digits.end(), isDigit))
            return false;

        std::size_t size = 0;
        for (char d : digits)
            size = size * 10 + static_cast<std::size_t>(d - '0');
        // Each character after the '.' gives at most six bits.
        return size <= ((value.size() - dot) * 6 + 7) / 8;
    }

    bool skipQuotedValue() noexcept
    {
        const char quote = text[pos++];

        while (pos < text.size())
        {
            const char c = text[pos];

            if (c == quote)
            {
                ++pos;
                return true;
            }

            if (c == '<')
                return false;

            if (c == '&')
            {
                if (! skipReference())
                    return false;
            }
            else
            {
                ++pos;
            }
        }

        return false;
    }

    // At '<' followed by a name: the tag up to and including its '>' or "/>". An element that
    // stays open raises the depth.
    bool readStartTag() noexcept
    {
        ++pos;
        if (! skipName())
            return false;

        for (int attributes = 0;; ++attributes)
        {
            skipSpaces();
            if (pos >= text.size())
                return false;

            const char c = text[pos];

            if (c == '>')
            {
                ++pos;
                return ++depth <= maxDepth;
            }

            if (c == '/')
            {
                if (pos + 1 >= text.size() || text[pos + 1] != '>')
                    return false;
                pos += 2;
                return depth < maxDepth;
            }

            const auto nameStart = pos;
            if (attributes == maxAttributes || ! skipName())
                return false;
            const bool binary = text.substr(nameStart, pos - nameStart).substr(0, 7) == "base64:";
            skipSpaces();
            if (pos >= text.size() || text[pos] != '=')
                return false;
            ++pos;
            skipSpaces();
            if (pos >= text.size() || (text[pos] != '"' && text[pos] != '\''))
                return false;
            const auto valueStart = pos + 1;
            if (! skipQuotedValue())
                return false;
            if (binary && ! isSoundBinaryValue(text.substr(valueStart, pos - 1 - valueStart)))
                return false;
        }
    }
};

// Keeps the first property of each name in every element of the tree.
void dropRepeatedProperties(juce::ValueTree tree)
{
    std::vector<juce::Identifier> names;
    names.reserve(static_cast<std::size_t>(tree.getNumProperties()));
    std::set<const char*> seen;

    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName(i);
        // Identifiers are pooled, so equal names share one character pointer.
        if (seen.insert(name.getCharPointer().getAddress()).second)
            names.push_back(name);
    }

    if (static_cast<int>(names.size()) != tree.getNumProperties())
    {
        // getProperty returns the first property of a name.
        std::vector<juce::var> values;
        values.reserve(names.size());
        for (const auto& name : names)
            values.push_back(tree.getProperty(name));

        tree.removeAllProperties(nullptr);
        for (std::size_t i = 0; i < names.size(); ++i)
            tree.setProperty(names[i], values[i], nullptr);
    }

    for (auto child : tree)
        dropRepeatedProperties(child);
}

// The index in the parameter table of the parameter a child belongs to, matched by "id" exactly
// as the store matches it, or -1.
int parameterIndexOf(const juce::ValueTree& child)
{
    const auto id = child.getProperty(idProperty).toString();
    for (std::size_t i = 0; i < params::definitions.size(); ++i)
        if (id == params::definitions[i].id)
            return static_cast<int>(i);
    return -1;
}

// An upper bound of the length of the text a save writes once the tree is loaded: the tree as it
// is, with every parameter's value counted at its longest. The bound does not depend on the
// values, so loading our own save gives the same bound again.
std::size_t savedTextBound(const juce::ValueTree& tree)
{
    auto copy = tree.createCopy();
    const auto placeholder = juce::String::repeatedString("0", longestValueText);

    for (auto child : copy)
        if (parameterIndexOf(child) >= 0)
            child.setProperty(valueProperty, placeholder, nullptr);

    return copy.toXmlString(juce::XmlElement::TextFormat().singleLine()).getNumBytesAsUTF8();
}

float currentValue(juce::AudioProcessorValueTreeState& store, const params::Definition& definition)
{
    return store.getRawParameterValue(definition.id)->load();
}

// The raw value a parameter holds after the store has set it from `value`: the store normalises
// the value into the parameter, which keeps it in its own form, and reads the raw value back from
// the parameter's normalised value. Applying the same round trip twice gives that value; applied
// to a value a parameter already holds, it changes nothing.
float valueOnceSet(juce::AudioProcessorValueTreeState& store, const params::Definition& definition, float value)
{
    const auto* parameter = store.getParameter(definition.id);
    auto roundTrip = [parameter](float v) { return parameter->convertFrom0to1(parameter->convertTo0to1(v)); };
    return roundTrip(roundTrip(value));
}

// The parameters in the order in which the store appends children it misses: ascending by id.
std::array<const params::Definition*, params::definitions.size()> specsInStoreOrder()
{
    std::array<const params::Definition*, params::definitions.size()> order {};
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = &params::definitions[i];
    std::sort(order.begin(), order.end(),
              [](const params::Definition* a, const params::Definition* b) { return std::strcmp(a->id, b->id) < 0; });
    return order;
}

// The decimal exponent of the leading significant digit of a number written as
// digits "." digits "e" exponent.
std::int64_t leadingExponent(std::string_view integerDigits, std::string_view fractionDigits, std::int64_t exponent)
{
    const auto firstInteger = integerDigits.find_first_not_of('0');
    if (firstInteger != std::string_view::npos)
        return exponent + static_cast<std::int64_t>(integerDigits.size() - firstInteger) - 1;
    const auto firstFraction = fractionDigits.find_first_not_of('0');
    if (firstFraction == std::string_view::npos)
        return std::numeric_limits<std::int64_t>::min(); // zero
    return exponent - static_cast<std::int64_t>(firstFraction) - 1;
}

std::optional<double> readDecimal(std::string_view text)
{
    while (! text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (! text.empty() && isSpace(text.back()))
        text.remove_suffix(1);

    bool negative = false;
    if (! text.empty() && (text.front() == '+' || text.front() == '-'))
    {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }

    std::size_t pos = 0;
    auto digitsFrom = [&text, &pos] {
        const auto start = pos;
        while (pos < text.size() && isDigit(text[pos]))
            ++pos;
        return text.substr(start, pos - start);
    };

    const auto integerDigits = digitsFrom();
    std::string_view fractionDigits;
    if (pos < text.size() && text[pos] == '.')
    {
        ++pos;
        fractionDigits = digitsFrom();
    }
    if (integerDigits.empty() && fractionDigits.empty())
        return std::nullopt;

    std::int64_t exponent = 0;
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E'))
    {
        ++pos;
        bool negativeExponent = false;
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
            negativeExponent = text[pos++] == '-';
        const auto exponentDigits = digitsFrom();
        if (exponentDigits.empty())
            return std::nullopt;
        for (char d : exponentDigits)
            exponent = std::min<std::int64_t>(exponent * 10 + (d - '0'), 1'000'000'000);
        if (negativeExponent)
            exponent = -exponent;
    }
    if (pos != text.size())
        return std::nullopt;

    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range)
    {
        // Too small for a double is zero; too large is not a finite number.
        if (leadingExponent(integerDigits, fractionDigits, exponent) >= 0)
            return std::nullopt;
        value = 0.0;
    }
    else if (error != std::errc() || end != text.data() + text.size())
    {
        return std::nullopt;
    }

    if (! std::isfinite(value))
        return std::nullopt;
    return negative ? -value : value;
}
} // namespace

bool isStrictUtf8(std::string_view text) noexcept
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t length = text.size();
    std::size_t i = 0;

    while (i < length)
    {
        const unsigned lead = bytes[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        std::size_t extra = 0;
        std::uint32_t code = 0;
        std::uint32_t smallest = 0;

        if (lead >= 0xc2 && lead <= 0xdf)
        {
            extra = 1;
            code = lead & 0x1fu;
            smallest = 0x80;
        }
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            extra = 2;
            code = lead & 0x0fu;
            smallest = 0x800;
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            extra = 3;
            code = lead & 0x07u;
            smallest = 0x10000;
        }
        else
        {
            return false; // a continuation byte, an overlong lead (0xc0, 0xc1) or 0xf5 and above
        }

        if (length - i <= extra)
            return false; // cut short by the end of the text

        for (std::size_t k = 1; k <= extra; ++k)
        {
            const unsigned next = bytes[i + k];
            if ((next & 0xc0u) != 0x80u)
                return false;
            code = (code << 6) | (next & 0x3fu);
        }

        if (code < smallest || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;

        i += extra + 1;
    }

    return true;
}

bool hasAcceptableStructure(std::string_view text) noexcept
{
    return StructureScanner(text).run();
}

std::optional<std::string_view> findText(const void* data, int sizeInBytes) noexcept
{
    if (data == nullptr || sizeInBytes <= 8)
        return std::nullopt;

    const auto* bytes = static_cast<const unsigned char*>(data);
    if (readLittleEndian32(bytes) != magicNumber)
        return std::nullopt;

    const auto declaredLength = static_cast<std::int32_t>(readLittleEndian32(bytes + 4));
    if (declaredLength <= 0)
        return std::nullopt;

    const auto available = std::min(static_cast<std::size_t>(declaredLength), static_cast<std::size_t>(sizeInBytes) - 8);
    // Only the first maxTextBytes + 1 bytes need looking at: a longer text is refused anyway.
    const auto searched = std::min(available, maxTextBytes + 1);
    const auto* text = reinterpret_cast<const char*>(bytes + 8);
    const auto* zero = static_cast<const char*>(std::memchr(text, 0, searched));
    const auto length = zero != nullptr ? static_cast<std::size_t>(zero - text) : searched;

    if (length == 0 || length > maxTextBytes)
        return std::nullopt;

    const std::string_view view(text, length);
    if (! isStrictUtf8(view) || ! hasAcceptableStructure(view))
        return std::nullopt;

    return view;
}

juce::ValueTree readTree(const void* data, int sizeInBytes)
{
    const auto text = findText(data, sizeInBytes);
    if (! text)
        return {};

    // The framework's wrapper, limited to the checked bytes: the header is the blob's own and the
    // size passed ends the text where the checks ended it.
    const auto xml = juce::AudioProcessor::getXmlFromBinary(data, static_cast<int>(8 + text->size()));
    if (xml == nullptr)
        return {};

    auto tree = juce::ValueTree::fromXml(*xml);
    if (tree.isValid())
        dropRepeatedProperties(tree);
    return tree;
}

std::optional<double> readNumber(const juce::var& value)
{
    if (value.isString())
        return readDecimal(value.toString().toStdString());

    if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
    {
        const auto number = static_cast<double>(value);
        if (std::isfinite(number))
            return number;
    }

    return std::nullopt;
}

bool prepareForLoad(juce::ValueTree& tree, juce::AudioProcessorValueTreeState& store)
{
    std::array<bool, params::definitions.size()> claimed {};
    std::vector<juce::ValueTree> kept;
    kept.reserve(static_cast<std::size_t>(tree.getNumChildren()));

    for (auto child : tree)
    {
        const int index = parameterIndexOf(child);
        if (index < 0)
        {
            kept.push_back(child);
            continue;
        }

        auto& wasClaimed = claimed[static_cast<std::size_t>(index)];
        if (wasClaimed)
            continue; // a later child with the same id: dropped
        wasClaimed = true;
        kept.push_back(child);

        const auto& definition = params::definitions[static_cast<std::size_t>(index)];
        float value = params::heldDefault(definition);
        if (child.hasProperty(valueProperty))
        {
            const auto number = readNumber(child.getProperty(valueProperty));
            value = number ? params::legalValue(definition, *number) : currentValue(store, definition);
        }
        child.setProperty(valueProperty, static_cast<double>(valueOnceSet(store, definition, value)), nullptr);
    }

    if (static_cast<int>(kept.size()) != tree.getNumChildren())
    {
        tree.removeAllChildren(nullptr);
        for (auto& child : kept)
            tree.appendChild(child, nullptr);
    }

    for (const auto* definition : specsInStoreOrder())
    {
        if (claimed[static_cast<std::size_t>(definition - params::definitions.data())])
            continue;
        juce::ValueTree child(parameterType);
        child.setProperty(idProperty, juce::String(definition->id), nullptr);
        child.setProperty(valueProperty, static_cast<double>(currentValue(store, *definition)), nullptr);
        tree.appendChild(child, nullptr);
    }

    return savedTextBound(tree) <= maxTextBytes;
}
} // namespace ondrel::state
