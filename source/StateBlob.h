#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstddef>
#include <optional>
#include <string_view>

// Saved state as the host stores it: the framework's XML-in-binary blob holding the parameter
// store's tree. This file decides which blobs are acceptable and what a loaded tree must look like
// before the store gets it; the processor only calls in here.
//
// A blob comes from outside the program and is checked before any of it is parsed:
// - header: more than 8 bytes, the magic number, a length field that is positive as a signed
//   32-bit integer;
// - text: the bytes from offset 8, at most the length field and the bytes present, up to the first
//   zero byte; it must be non-empty and at most maxTextBytes long;
// - encoding: the text must be well-formed UTF-8 (shortest forms, no surrogates, nothing above
//   U+10FFFF). The framework's XML parser steps over the bytes of a multi-byte sequence without
//   looking at them, so a sequence cut short by the end of the text would make it read past the end;
// - structure: one element, nested at most maxDepth deep, without a document type declaration and
//   with references only to the five predefined entities and to characters (see
//   hasAcceptableStructure). This keeps the parser's recursion bounded and its work linear.
namespace ondrel::state
{
// Our own saves are a few hundred bytes, two levels deep, with two attributes in an element.
// These limits leave a lot of room for unknown children while keeping the time and stack that
// the framework's parser and tree need small (some of their work grows with the square of the
// number of attributes in an element).
inline constexpr std::size_t maxTextBytes = 64 * 1024;
inline constexpr int maxDepth = 32;
inline constexpr int maxAttributes = 256;

// True when the bytes are well-formed UTF-8 (RFC 3629).
bool isStrictUtf8(std::string_view text) noexcept;

// True when the text is an XML document of this shape: whitespace, comments and processing
// instructions (the XML declaration among them), then one element, which holds no processing
// instructions (the parser can loop forever on one). Elements are nested at most maxDepth deep
// and have at most maxAttributes attributes; tag and attribute names use the letters, digits and
// "_-:." that the framework's parser reads as names; every attribute value is quoted and holds no
// '<'; every '&' in text or in an attribute value starts "&amp;", "&lt;", "&gt;", "&quot;",
// "&apos;" or a decimal or hexadecimal character reference to a Unicode scalar value other than
// zero; an attribute that the framework reads as binary (named "base64:...") is written as the
// framework writes it and declares no more bytes than its characters hold; comments and CDATA
// sections are closed. Whatever follows the element is ignored, as the parser ignores it.
bool hasAcceptableStructure(std::string_view text) noexcept;

// The XML text a blob holds, or nothing if the blob fails the checks above. The view points into
// the blob.
std::optional<std::string_view> findText(const void* data, int sizeInBytes) noexcept;

// The tree a blob holds, or an invalid tree if the blob is not acceptable. In every element of
// the tree an attribute name appears once: the first attribute of a name is kept, later ones are
// dropped (the framework would read the first and write the last).
juce::ValueTree readTree(const void* data, int sizeInBytes);

// A parameter value as a number: a decimal number with an optional sign, fraction and exponent,
// with surrounding whitespace allowed, or a numeric var. Nothing for anything else, including
// "nan", "inf" and numbers too large for a double ("1e999"); numbers too small for a double read
// as zero.
std::optional<double> readNumber(const juce::var& value);

// Makes a loaded tree ready for the store's replaceState. The rules, for the tree's children:
// - A child belongs to the parameter its "id" names, whatever its tag. The first child with a
//   parameter's id is the parameter's child; later children with the same id are removed (the
//   store would bind the last one and save the first one unchanged).
// - A child without a "value" sets the parameter to its default.
// - A "value" that is not a finite number (see readNumber) counts as missing for the parameter:
//   the parameter keeps its current value. The rest of the tree loads normally.
// - A finite "value" is clamped to the parameter's range (params::legalValue, the rule every
//   value from outside follows).
// - Children with no id or an id that names no parameter are kept as they are.
// - A parameter without a child keeps its current value; it gets a child "PARAM" with its id and
//   that value, appended in the order in which the store would append it (ascending by id). (The
//   store itself would append a child without a value, which resets the parameter to its default
//   as soon as the child is added, and then leaves the value out of the next save.)
// Every "value" written is the exact raw value the parameter will hold once the store has set it,
// so that the tree the store keeps and the next save agree with the parameters.
// Returns false if the tree would not be acceptable once loaded, because its saved form could
// exceed maxTextBytes; the store must then be left alone.
bool prepareForLoad(juce::ValueTree& tree, juce::AudioProcessorValueTreeState& store);
} // namespace ondrel::state
