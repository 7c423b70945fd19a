/*
 * Checks how the processor's state is saved and loaded: the exact bytes of a save, the round trip,
 * which blobs load, which are refused, and how a load behaves while audio plays. Most load tests
 * frame a text with blobOf or blobOfTree, load it into an instance holding distinct, and compare
 * the eight values bit for bit. Where values alone cannot show the result, the next save is
 * compared as well. The check functions from the fuzz header return a text, and an empty one means
 * that the rules held. The concurrency tests play blocks on an AudioThread, which uses two load
 * counters to tell which values a block should have read.
 */
#include "StateBlob.h"
#include "TestProcessor.h"
#include "../fuzz/StateInvariants.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using ondrel::fuzz::sameBits;
using ondrel::fuzz::saveOf;
using ondrel::fuzz::Values;
using ondrel::fuzz::valuesOf;
using ondrel::test::makeProcessor;

namespace
{
using Bytes = std::vector<unsigned char>;

// Values in parameter table order: gain, shape, size, crop, gain_compensation, trim, digital_clip, out.
// Each is held exactly by its parameter, so that it is written with few digits.
constexpr Values distinct { -12.0f, 0.5f, 6.0f, 25.0f, 1.0f, -1.5f, 0.0f, -3.0f };
// Differs from distinct in all eight entries, so a load that takes over only some of the values
// matches neither array.
constexpr Values other { 12.0f, -0.5f, 9.0f, 75.0f, 0.0f, -0.75f, 1.0f, -1.5f };

// The names index straight into Values, so their order must stay that of the parameter table: crop
// is 3 and picks 25.0 out of distinct.
enum Index { gain, shape, size, crop, gainCompensation, trim, digitalClip, out };

// Entry i goes to the parameter in row i of the definitions, in the parameter's own units and not
// normalised to 0..1.
void setValues(OndrelAudioProcessor& processor, const Values& values)
{
    for (std::size_t i = 0; i < values.size(); ++i)
        ondrel::test::setReal(processor, ondrel::params::definitions[i].id, values[i]);
}

// Hands out a new instance each time, so that what one case leaves behind cannot reach the next.
std::unique_ptr<OndrelAudioProcessor> processorWith(const Values& values)
{
    auto processor = makeProcessor();
    setValues(*processor, values);
    return processor;
}

// The lowest byte goes first whatever the byte order of the machine: 0x21324356 becomes 56 43 32
// 21.
void appendLittleEndian(Bytes& bytes, std::uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<unsigned char>(v >> shift));
}

// A blob around a text: magic number, length field (the text's length unless given), the text and,
// unless left out, the zero byte.
Bytes blobOf(const std::string& text, std::optional<std::uint32_t> lengthField = {}, bool terminator = true)
{
    Bytes bytes;
    appendLittleEndian(bytes, 0x21324356);
    // A given length replaces the real one without touching the text, which is how the tests build
    // blobs whose header disagrees with their content. A given 0 counts as given; only an absent
    // value falls back to the text's size.
    appendLittleEndian(bytes, lengthField.value_or(static_cast<std::uint32_t>(text.size())));
    bytes.insert(bytes.end(), text.begin(), text.end());
    if (terminator)
        bytes.push_back(0);
    return bytes;
}

// The space after the declaration is part of the saved form. The comparisons with savedText depend
// on it.
const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

// Takes the root element alone and puts the same declaration before it that a save has.
Bytes blobOfTree(const std::string& root)
{
    return blobOf(declaration + root);
}

// Copies the bytes, so the result outlives a temporary block such as the one saveOf returns, and
// two saves can be compared with EXPECT_EQ.
Bytes bytesOf(const juce::MemoryBlock& block)
{
    const auto* data = static_cast<const unsigned char*>(block.getData());
    return Bytes(data, data + block.getSize());
}

void load(OndrelAudioProcessor& processor, const Bytes& blob)
{
    processor.setStateInformation(blob.data(), static_cast<int>(blob.size()));
}

// The XML text of a saved blob.
std::string savedText(OndrelAudioProcessor& processor)
{
    // Skips the 8 header bytes and leaves out the closing zero byte as well, hence 9: a blob of
    // 100 bytes gives 91 characters. With fewer than 9 bytes the subtraction would wrap round, so
    // this is meant for complete saves.
    const auto blob = saveOf(processor);
    return std::string(static_cast<const char*>(blob.getData()) + 8, blob.getSize() - 9);
}

// For failure messages only. std::to_string prints six decimals, so two values that differ in
// their last bits can look the same here although sameBits tells them apart.
std::string describe(const Values& values)
{
    std::string s;
    for (std::size_t i = 0; i < values.size(); ++i)
        s += std::string(ondrel::params::definitions[i].id) + "=" + std::to_string(values[i]) + " ";
    return s;
}

// A depth of 2 gives two N elements, one inside the other, and a depth of 0 gives an empty string.
// Placed inside a root element, the result reaches depth + 1 levels in all.
std::string nested(int depth)
{
    std::string open, close;
    for (int i = 0; i < depth; ++i)
    {
        open += "<N>";
        close += "</N>";
    }
    return open + close;
}
} // namespace

TEST(StateSave, BlobMatchesTheLayoutByteForByte)
{
    struct Case
    {
        const char* what;
        // Left empty, no parameter is set at all, so the case sees the instance just as it was
        // constructed.
        std::optional<Values> values;
        const char* xml;
    };
    const Case cases[] = {
        { "fresh instance: defaults, children ascending by id", std::nullopt,
          R"(<?xml version="1.0" encoding="UTF-8"?> <PARAMS><PARAM id="crop" value="10.0"/>)"
          R"(<PARAM id="digital_clip" value="1.0"/><PARAM id="gain" value="0.0"/>)"
          R"(<PARAM id="gain_compensation" value="0.0"/><PARAM id="out" value="0.0"/>)"
          R"(<PARAM id="shape" value="0.0"/><PARAM id="size" value="3.340000152587891"/>)"
          R"(<PARAM id="trim" value="0.0"/></PARAMS>)" },
        { "every value changed", distinct,
          R"(<?xml version="1.0" encoding="UTF-8"?> <PARAMS><PARAM id="crop" value="25.0"/>)"
          R"(<PARAM id="digital_clip" value="0.0"/><PARAM id="gain" value="-12.0"/>)"
          R"(<PARAM id="gain_compensation" value="1.0"/><PARAM id="out" value="-3.0"/>)"
          R"(<PARAM id="shape" value="0.5"/><PARAM id="size" value="6.0"/>)"
          R"(<PARAM id="trim" value="-1.5"/></PARAMS>)" },
    };

    for (const auto& c : cases)
    {
        auto processor = makeProcessor();
        if (c.values)
            setValues(*processor, *c.values);

        const std::string xml = c.xml;
        // The expected blob is put together here without blobOf, so an error in that helper cannot
        // cancel out against the same error in the processor.
        Bytes expected { 0x56, 0x43, 0x32, 0x21 };
        appendLittleEndian(expected, static_cast<std::uint32_t>(xml.size()));
        expected.insert(expected.end(), xml.begin(), xml.end());
        expected.push_back(0);

        // Children come in ascending order of id and not in table order, and a float is written
        // with enough digits to read back to the same bits: the default size 3.34f appears as
        // 3.340000152587891.
        const auto saved = bytesOf(saveOf(*processor));
        EXPECT_EQ(saved, expected) << c.what << "\n" << savedText(*processor);
        EXPECT_EQ(ondrel::fuzz::checkLayout(saveOf(*processor)), "") << c.what;
    }
}

// Runs 24 states: four fixed ones and twenty seeded ones. Each is set on one instance, saved, and
// loaded into a second one that has only its defaults, so every value that matches must have come
// from the blob or equal the default.
TEST(StateRoundTrip, AFreshInstanceGetsEveryValueBackExactly)
{
    std::vector<std::pair<std::string, std::function<void(OndrelAudioProcessor&)>>> states = {
        { "defaults", [](OndrelAudioProcessor&) {} },
        { "distinct values", [](OndrelAudioProcessor& p) { setValues(p, distinct); } },
        { "all at the start of their range",
          [](OndrelAudioProcessor& p) {
              // Host values are normalised, so 0 is the start of each parameter's range and 1, in
              // the next state, its end.
              for (auto* parameter : p.getParameters())
                  parameter->setValueNotifyingHost(0.0f);
          } },
        { "all at the end of their range",
          [](OndrelAudioProcessor& p) {
              for (auto* parameter : p.getParameters())
                  parameter->setValueNotifyingHost(1.0f);
          } },
    };
    // The lambda copies the seed because it runs after this loop has ended. A fixed seed gives the
    // same values in every run, so a failing state can be repeated from its name.
    for (int seed = 1; seed <= 20; ++seed)
        states.emplace_back("random normalised values, seed " + std::to_string(seed), [seed](OndrelAudioProcessor& p) {
            juce::Random random(seed);
            for (auto* parameter : p.getParameters())
                parameter->setValueNotifyingHost(random.nextFloat());
        });

    for (const auto& [what, setUp] : states)
    {
        auto a = makeProcessor();
        setUp(*a);
        const auto saved = saveOf(*a);

        auto b = makeProcessor();
        b->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));

        EXPECT_TRUE(sameBits(valuesOf(*b), valuesOf(*a))) << what << "\nsaved:  " << describe(valuesOf(*a))
                                                          << "\nloaded: " << describe(valuesOf(*b));
        // Saving what was just loaded must give the same bytes again, which also covers the order
        // of the children and the way numbers are written.
        EXPECT_EQ(bytesOf(saveOf(*b)), bytesOf(saved)) << what;
    }
}

// Loads of trees that are accepted, into an instance holding `distinct`.
TEST(StateLoad, TreeRules)
{
    // Starts from distinct and replaces the entries named, so a case states only what its blob
    // changes, and everything else must have kept its value. For example, crop set to 50 gives
    // distinct with 25 replaced.
    auto with = [](std::initializer_list<std::pair<Index, float>> changes) {
        Values v = distinct;
        for (auto [index, value] : changes)
            v[static_cast<std::size_t>(index)] = value;
        return v;
    };

    struct Case
    {
        // Printed when the case fails; it plays no part in the load.
        std::string what;
        std::string root;
        Values expected;
        std::string saved = {}; // the root element of the next save, where it matters
    };
    // The expected saves follow one pattern: children found in the blob stay in front in the
    // blob's order, and parameters it did not mention are added behind them, ascending by id. In
    // the second case gain, size, digital_clip and crop keep their places, and gain_compensation,
    // out, shape and trim follow. Text, comments and CDATA inside the root are not saved again,
    // whereas unknown elements are.
    std::vector<Case> cases = {
        { "all eight children",
          R"(<PARAMS><PARAM id="gain" value="12"/><PARAM id="shape" value="-0.5"/><PARAM id="size" value="9"/>)"
          R"(<PARAM id="crop" value="75"/><PARAM id="gain_compensation" value="0"/><PARAM id="trim" value="-0.75"/>)"
          R"(<PARAM id="digital_clip" value="1"/><PARAM id="out" value="-1.5"/></PARAMS>)",
          other },
        { "a child without value sets the default, a missing child keeps the current value",
          R"(<PARAMS><PARAM id="gain"/><PARAM id="size"/><PARAM id="digital_clip"/><PARAM id="crop" value="50"/></PARAMS>)",
          with({ { gain, 0.0f }, { size, valuesOf(*makeProcessor())[size] }, { digitalClip, 1.0f }, { crop, 50.0f } }),
          R"(<PARAMS><PARAM id="gain" value="0.0"/><PARAM id="size" value="3.340000152587891"/>)"
          R"(<PARAM id="digital_clip" value="1.0"/><PARAM id="crop" value="50.0"/>)"
          R"(<PARAM id="gain_compensation" value="1.0"/><PARAM id="out" value="-3.0"/>)"
          R"(<PARAM id="shape" value="0.5"/><PARAM id="trim" value="-1.5"/></PARAMS>)" },
        { "any root tag is accepted and saved again", R"(<Whatever><PARAM id="shape" value="-0.25"/></Whatever>)",
          with({ { shape, -0.25f } }),
          R"(<Whatever><PARAM id="shape" value="-0.25"/><PARAM id="crop" value="25.0"/>)"
          R"(<PARAM id="digital_clip" value="0.0"/><PARAM id="gain" value="-12.0"/>)"
          R"(<PARAM id="gain_compensation" value="1.0"/><PARAM id="out" value="-3.0"/>)"
          R"(<PARAM id="size" value="6.0"/><PARAM id="trim" value="-1.5"/></Whatever>)" },
        { "children are matched by id whatever their tag", R"(<PARAMS><KNOB id="size" value="9"/></PARAMS>)",
          with({ { size, 9.0f } }) },
        { "values outside the range load as the nearest end",
          R"(<PARAMS><PARAM id="gain" value="100"/><PARAM id="out" value="5"/><PARAM id="trim" value="-1e300"/>)"
          R"(<PARAM id="crop" value="1e300"/><PARAM id="shape" value="-7"/><PARAM id="digital_clip" value="2"/>)"
          R"(<PARAM id="gain_compensation" value="-1"/></PARAMS>)",
          with({ { gain, 24.0f },
                 { out, 0.0f },
                 { trim, -3.0f },
                 { crop, 100.0f },
                 { shape, -1.0f },
                 { digitalClip, 1.0f },
                 { gainCompensation, 0.0f } }) },
        { "numbers in other spellings",
          R"(<PARAMS><PARAM id="gain" value=" +6 "/><PARAM id="shape" value=".25"/><PARAM id="size" value="3."/>)"
          R"(<PARAM id="crop" value="5E1"/><PARAM id="trim" value="-1e-999"/><PARAM id="out" value="-1.&#53;"/></PARAMS>)",
          with({ { gain, 6.0f }, { shape, 0.25f }, { size, 3.0f }, { crop, 50.0f }, { trim, 0.0f }, { out, -1.5f } }) },
        { "switches read a value above one half as on",
          R"(<PARAMS><PARAM id="gain_compensation" value="0.3"/><PARAM id="digital_clip" value="0.7"/></PARAMS>)",
          with({ { gainCompensation, 0.0f }, { digitalClip, 1.0f } }) },
        { "the first child with an id wins, later ones are dropped",
          R"(<PARAMS><PARAM id="gain" value="6"/><PARAM id="crop" value="50"/><PARAM id="gain" value="-6"/>)"
          R"(<OTHER id="gain"/></PARAMS>)",
          with({ { gain, 6.0f }, { crop, 50.0f } }),
          R"(<PARAMS><PARAM id="gain" value="6.0"/><PARAM id="crop" value="50.0"/>)"
          R"(<PARAM id="digital_clip" value="0.0"/><PARAM id="gain_compensation" value="1.0"/>)"
          R"(<PARAM id="out" value="-3.0"/><PARAM id="shape" value="0.5"/><PARAM id="size" value="6.0"/>)"
          R"(<PARAM id="trim" value="-1.5"/></PARAMS>)" },
        { "the first attribute of a name wins",
          R"(<PARAMS><PARAM id="gain" value="6" value="-6"/><PARAM id="size" id="crop" value="1.5"/></PARAMS>)",
          with({ { gain, 6.0f }, { size, 1.5f } }) },
        { "unknown children are kept in place and saved again",
          R"(<PARAMS><EXTRA note="keep &amp; &#233;"><DEEP a='1'/></EXTRA><PARAM id="gain" value="6"/>)"
          R"(<PARAM id="volume" value="3"/><PARAM value="2"/>text<!-- c --><![CDATA[x]]></PARAMS>)",
          with({ { gain, 6.0f } }),
          R"(<PARAMS><EXTRA note="keep &amp; &#233;"><DEEP a="1"/></EXTRA><PARAM id="gain" value="6.0"/>)"
          R"(<PARAM id="volume" value="3"/><PARAM value="2"/><PARAM id="crop" value="25.0"/>)"
          R"(<PARAM id="digital_clip" value="0.0"/><PARAM id="gain_compensation" value="1.0"/>)"
          R"(<PARAM id="out" value="-3.0"/><PARAM id="shape" value="0.5"/><PARAM id="size" value="6.0"/>)"
          R"(<PARAM id="trim" value="-1.5"/></PARAMS>)" },
        { "an empty root keeps every value", "<PARAMS/>", distinct },
    };

    // A value that is not a finite number counts as missing for its parameter: the parameter
    // keeps its current value, the rest of the blob loads.
    for (const char* text : { "nan", "NaN", "-nan", "inf", "-inf", "Infinity", "1e999", "-1e999", "1e2147483648",
                              "abc", "", " ", "12abc", "0x10", "1e", "--1", "1,5", "true", "1 2", "base64 value" })
        cases.push_back({ std::string("not a finite number: \"") + text + "\"",
                          std::string(R"(<PARAMS><PARAM id="gain" value=")") + text
                              + R"("/><PARAM id="crop" value="50"/></PARAMS>)",
                          with({ { crop, 50.0f } }) });
    // The framework reads "base64:" attributes in its own encoding as binary properties.
    const auto binary = juce::MemoryBlock("6", 1).toBase64Encoding().toStdString();
    // The property holds the single byte that spells 6, but as binary data it does not count as a
    // number. Gain therefore keeps -12 while crop still becomes 50.
    cases.push_back({ "a binary value",
                      R"(<PARAMS><PARAM id="gain" base64:value=")" + binary + R"("/><PARAM id="crop" value="50"/></PARAMS>)",
                      with({ { crop, 50.0f } }) });
    // The attribute mixes a non-ASCII letter with a control character, both written as references,
    // and both must come out of the next save as the same references.
    cases.push_back({ "a \"base64:\" attribute without a '.' is text, and saved again as text",
                      R"(<PARAMS><PARAM id="gain" value="6"/><X base64:x="1&#233;2&#14;"/></PARAMS>)",
                      with({ { gain, 6.0f } }),
                      R"(<PARAMS><PARAM id="gain" value="6.0"/><X base64:x="1&#233;2&#14;"/><PARAM id="crop" value="25.0"/>)"
                      R"(<PARAM id="digital_clip" value="0.0"/><PARAM id="gain_compensation" value="1.0"/>)"
                      R"(<PARAM id="out" value="-3.0"/><PARAM id="shape" value="0.5"/><PARAM id="size" value="6.0"/>)"
                      R"(<PARAM id="trim" value="-1.5"/></PARAMS>)" });
    // Without a '.' the attribute keeps its full name, so the gain child has no value attribute at
    // all. It therefore takes the default 0, unlike the binary case above, where gain keeps its
    // current value.
    cases.push_back({ "a \"base64:\" attribute that is not the framework's encoding is just another attribute",
                      R"(<PARAMS><PARAM id="gain" base64:value="AAAA"/><PARAM id="crop" value="50"/></PARAMS>)",
                      with({ { gain, 0.0f }, { crop, 50.0f } }) });

    for (const auto& c : cases)
    {
        const auto blob = blobOfTree(c.root);
        // Starting from distinct makes a kept value distinguishable from a default: a gain that
        // was left alone reads -12, and one that was reset reads 0.
        auto processor = processorWith(distinct);
        load(*processor, blob);

        EXPECT_TRUE(sameBits(valuesOf(*processor), c.expected))
            << c.what << "\nexpected: " << describe(c.expected) << "\nloaded:   " << describe(valuesOf(*processor));
        EXPECT_EQ(ondrel::fuzz::checkValues(*processor), "") << c.what;
        // Cases that give no expected save are checked by their values alone.
        if (! c.saved.empty())
        {
            EXPECT_EQ(savedText(*processor), declaration + c.saved) << c.what;
        }

        EXPECT_EQ(ondrel::fuzz::checkLoad(blob.data(), static_cast<int>(blob.size())), "") << c.what;
    }
}

// Blobs that are not acceptable leave the instance exactly as it was.
TEST(StateLoad, UnacceptableBlobsChangeNothing)
{
    const std::string valid = declaration + R"(<PARAMS><PARAM id="gain" value="6"/></PARAMS>)";
    // Overwrites the first bytes of its own copy, so the blob must be at least as long as the
    // magic number given. The rest of the blob stays acceptable, which leaves the magic number as
    // the only reason to refuse it.
    auto withMagic = [](Bytes b, std::initializer_list<unsigned char> magic) {
        std::copy(magic.begin(), magic.end(), b.begin());
        return b;
    };
    // Cuts the blob without correcting its length field, so the header still declares the full
    // text.
    auto truncated = [](Bytes b, std::size_t size) {
        b.resize(size);
        return b;
    };
    // Crop stands before the faulty gain on purpose of the check: if a load took over children
    // before it met the fault, crop would change from 25 to 50. The value is inserted without any
    // escaping, so raw bytes and markup reach the parser as they are.
    auto inGain = [](const std::string& value) {
        return blobOfTree(R"(<PARAMS><PARAM id="crop" value="50"/><PARAM id="gain" value=")" + value + R"("/></PARAMS>)");
    };

    struct Case
    {
        std::string what;
        Bytes blob;
    };
    // The depth cases count the root as a level, so maxDepth elements inside it are one too many.
    // Each nested element takes 7 characters: five thousand levels need about 35,000 bytes and
    // have to fail on depth alone, while a hundred thousand levels need about 700,000. A length of
    // 0x80000000 is negative when read as a signed 32-bit number.
    const std::vector<Case> cases = {
        { "empty", {} },
        { "eight bytes: header only", truncated(blobOf(valid), 8) },
        { "nine bytes: header and a zero", blobOf("", 1) },
        { "wrong magic number", withMagic(blobOf(valid), { 0x56, 0x43, 0x32, 0x22 }) },
        { "magic number big-endian", withMagic(blobOf(valid), { 0x21, 0x32, 0x43, 0x56 }) },
        { "zero length", blobOf(valid, 0) },
        { "negative length", blobOf(valid, 0x80000000u) },
        { "length -1", blobOf(valid, 0xffffffffu) },
        { "declared length past the end and the rest missing", truncated(blobOf(valid), valid.size() / 2) },
        { "text starting with a zero byte", blobOf(std::string(1, '\0') + valid) },
        { "embedded zero byte inside the element", blobOf(declaration + "<PARAMS><PARAM id=\"gain\"" + std::string(1, '\0')
                                                          + " value=\"6\"/></PARAMS>") },
        { "not XML", blobOf("gain = 6") },
        { "JSON", blobOf(R"({"gain": 6})") },
        { "declaration only", blobOf(declaration) },
        { "comment only", blobOf("<!-- PARAMS -->") },
        { "whitespace only", blobOf(" \n\t ") },
        { "root left open", blobOf(declaration + R"(<PARAMS><PARAM id="gain" value="6"/>)") },
        { "text before the root", blobOf("x<PARAMS/>") },
        { "nesting one level too deep", blobOfTree(R"(<PARAMS><PARAM id="gain" value="6"/>)"
                                                   + nested(ondrel::state::maxDepth) + "</PARAMS>") },
        { "nesting five thousand deep, within the size limit", blobOfTree(R"(<PARAMS><PARAM id="gain" value="6"/>)"
                                                                          + nested(5000) + "</PARAMS>") },
        { "nesting a hundred thousand deep", blobOfTree(R"(<PARAMS><PARAM id="gain" value="6"/>)" + nested(100000)
                                                        + "</PARAMS>") },
        { "opening tags only, a million deep", blobOf([] {
              // Produces three million characters without a single closing tag.
              std::string s;
              for (int i = 0; i < 1'000'000; ++i)
                  s += "<a>";
              return s;
          }()) },
        { "a huge attribute", blobOfTree(R"(<PARAMS><PARAM id="gain" value="6" big=")" + std::string(1 << 20, 'x')
                                         + R"("/></PARAMS>)") },
        { "a huge attribute made of entities",
          blobOfTree(R"(<PARAMS><PARAM id="gain" value="6" big=")" + [] {
              // Each piece is 6 characters in the blob and 2 once decoded, so 200,000 of them make
              // 1.2 million characters of text.
              std::string s;
              for (int i = 0; i < 200'000; ++i)
                  s += "a&amp;";
              return s;
          }() + R"("/></PARAMS>)") },
        { "a text longer than the limit", blobOfTree(R"(<PARAMS><PARAM id="gain" value="6"/></PARAMS>)"
                                                     + std::string(ondrel::state::maxTextBytes, ' ')) },
        { "UTF-8 cut short at the end", blobOf(valid + "\xf0\x9f\x98") },
        { "UTF-8 lead byte at the end of an attribute", inGain("6\xe2") },
        { "lone continuation byte", inGain("6\x80") },
        { "overlong encoding", inGain("6\xc0\xaf") },
        { "overlong zero", inGain("6\xc0\x80") },
        { "encoded surrogate", inGain("6\xed\xa0\x80") },
        { "beyond U+10FFFF", inGain("6\xf4\x90\x80\x80") },
        { "byte 0xff", inGain("6\xff") },
        { "document type with an entity",
          blobOf(R"(<!DOCTYPE PARAMS [<!ENTITY g "6">]><PARAMS><PARAM id="gain" value="&g;"/></PARAMS>)") },
        { "undefined entity", inGain("&g;") },
        { "entity in the text that looks like markup", blobOfTree(R"(<PARAMS>&<PARAM id="gain" value="6"/>;</PARAMS>)") },
        { "reference to character zero", inGain("&#0;") },
        { "reference to a surrogate", inGain("&#xD800;") },
        { "reference beyond U+10FFFF", inGain("&#x110000;") },
        { "empty hexadecimal reference", inGain("&#x;") },
        { "reference left open at the end", blobOf(declaration + "<PARAMS>&#x") },
        { "'<' in an attribute value", inGain("<6") },
        { "attribute without quotes", blobOfTree(R"(<PARAMS><PARAM id="gain" value=6/></PARAMS>)") },
        { "comment left open", blobOfTree(R"(<PARAMS><!-- <PARAM id="gain" value="6"/></PARAMS>)") },
        { "CDATA left open", blobOfTree(R"(<PARAMS><![CDATA[ <PARAM id="gain" value="6"/></PARAMS>)") },
        { "processing instruction inside the element, followed by text",
          blobOfTree(R"(<PARAMS><PARAM id="gain" value="6"/><?pi?>text</PARAMS>)") },
        { "processing instruction left open", blobOf(R"(<?xml version="1.0" <PARAMS><PARAM id="gain" value="6"/></PARAMS>)") },
        { "more attributes in an element than allowed", blobOfTree(R"(<PARAMS><PARAM id="gain" value="6")" + [] {
              // The element already has id and value, so these attributes bring it to
              // maxAttributes + 2. Their names all differ, so none of them is a repeat of another.
              std::string s;
              for (int i = 0; i < ondrel::state::maxAttributes; ++i)
                  s += " a" + std::to_string(i) + "=''";
              return s;
          }() + "/></PARAMS>") },
        { "binary attribute with a negative size", blobOfTree(R"(<PARAMS><PARAM id="gain" value="6" base64:x="-12.5"/></PARAMS>)") },
        { "binary attribute larger than its characters",
          blobOfTree(R"(<PARAMS><PARAM id="gain" value="6" base64:x="2000000000.AAAA"/></PARAMS>)") },
        { "binary attribute with its '.' written as a reference",
          blobOfTree(R"(<PARAMS><PARAM id="gain" value="6" base64:x="-12&#46;5"/></PARAMS>)") },
        { "binary attribute with a size out of int range",
          blobOfTree(R"(<PARAMS><PARAM id="gain" value="6"/><X base64:x="-2147483648.A"/></PARAMS>)") },
        { "name with a non-ASCII letter", blobOfTree("<PAR\xc3\x84MS><PARAM id=\"gain\" value=\"6\"/></PAR\xc3\x84MS>") },
        { "space after '<'", blobOfTree(R"(< PARAMS><PARAM id="gain" value="6"/></PARAMS>)") },
    };

    for (const auto& c : cases)
    {
        auto processor = processorWith(distinct);
        // The whole save is kept as well as the values, because a change to the root tag or an
        // added unknown child would not show in the eight values.
        const auto before = bytesOf(saveOf(*processor));

        // An empty vector may still return a non-null pointer, so the empty case passes null
        // explicitly.
        processor->setStateInformation(c.blob.empty() ? nullptr : c.blob.data(), static_cast<int>(c.blob.size()));

        EXPECT_TRUE(sameBits(valuesOf(*processor), distinct)) << c.what << "\nnow: " << describe(valuesOf(*processor));
        EXPECT_EQ(bytesOf(saveOf(*processor)), before) << c.what;
    }

    // A null pointer with a size, and a non-null pointer with size zero.
    auto processor = processorWith(distinct);
    // The size claims 100 bytes that do not exist, so the load has to notice the null pointer
    // before it reads.
    processor->setStateInformation(nullptr, 100);
    const unsigned char byte = 0x56;
    // The byte is the first one of a proper header, but with a size of 0 it must not count as
    // content.
    processor->setStateInformation(&byte, 0);
    EXPECT_TRUE(sameBits(valuesOf(*processor), distinct));
}

// Damage that the layout allows: the text is cut where the blob says, and is used if it parses.
TEST(StateLoad, DamageTheLayoutToleratesStillLoads)
{
    // Sets gain only. After each load below, gain must be 6 and crop still 25, which shows that
    // the blob was used and that a parameter it does not mention was left alone.
    const std::string root = R"(<PARAMS><PARAM id="gain" value="6"/></PARAMS>)";
    const std::string valid = declaration + root;

    struct Case
    {
        std::string what;
        Bytes blob;
    };
    // The declared length and the end of the blob both limit the text, and the nearer one counts:
    // a length 100 too large, or the largest positive int, ends at the last byte present. A length
    // that is too short hides what follows, so the stray bytes after the element are not parsed.
    // One nested level fewer than in the refused case, maxDepth - 1 plus the root, is just within
    // the limit.
    const std::vector<Case> cases = {
        { "declared length past the end", blobOf(valid, static_cast<std::uint32_t>(valid.size() + 100)) },
        { "declared length past the end, no terminator", blobOf(valid, 0x7fffffffu, false) },
        { "no terminating zero", blobOf(valid, {}, false) },
        { "zero byte after the element, then garbage", blobOf(valid + std::string(1, '\0') + "\xff\xfe garbage") },
        { "declared length ends the text after the element", blobOf(valid + "<<<\xff", static_cast<std::uint32_t>(valid.size())) },
        { "text after the element", blobOf(valid + " trailing <words> & more") },
        { "no declaration", blobOf(root) },
        { "comments and processing instructions around", blobOf("<!-- a --><?pi x?>\n" + root + "<!-- b -->") },
        { "closing tag cut short closes everything", blobOf(declaration + R"(<PARAMS><PARAM id="gain" value="6"/></PAR)") },
        { "nesting as deep as allowed", blobOfTree(R"(<PARAMS><PARAM id="gain" value="6"/>)"
                                                   + nested(ondrel::state::maxDepth - 1) + "</PARAMS>") },
        { "a large attribute of entities within the limit",
          blobOfTree(R"(<PARAMS><PARAM id="gain" value="6" big=")" + [] {
              // Comes to 24,000 characters, against 1.2 million in the refused case.
              std::string s;
              for (int i = 0; i < 4'000; ++i)
                  s += "a&amp;";
              return s;
          }() + R"("/></PARAMS>)") },
    };

    for (const auto& c : cases)
    {
        auto processor = processorWith(distinct);
        load(*processor, c.blob);
        EXPECT_EQ(ondrel::test::raw(*processor, "gain"), 6.0f) << c.what;
        EXPECT_EQ(ondrel::test::raw(*processor, "crop"), 25.0f) << c.what;
        // Runs the fuzz target's load rules on the same blob, beyond the two values looked at
        // here.
        EXPECT_EQ(ondrel::fuzz::checkLoad(c.blob.data(), static_cast<int>(c.blob.size())), "") << c.what;
    }
}

// Texts close to the size limit, built to make the framework's parser and tree do the most work.
// Whether each is loaded or refused, the rules hold; the ones whose saved form could grow past the
// limit are refused, so that every save can be loaded again.
TEST(StateLoad, TextsNearTheSizeLimitKeepTheRules)
{
    // The 200 bytes cover what is added after the loop has measured the head: the declaration of
    // 39 characters, the tail, the closing tag, and the overshoot of the last piece, at most 17
    // characters for the longest one.
    const auto size = ondrel::state::maxTextBytes - 200;
    // The root tag tells in the next save whether the text was loaded.
    auto fill = [size](std::string head, const std::function<std::string(int)>& piece, const std::string& tail) {
        // The root tag is left open here, so a head can begin with an attribute or with the
        // closing bracket of the tag.
        head = "<LOADED" + head;
        // The index lets a piece differ each time, which gives the tags t0, t1, t2 and so on.
        for (int i = 0; head.size() < size; ++i)
            head += piece(i);
        return declaration + head + tail + "</LOADED>";
    };

    struct Case
    {
        const char* what;
        std::string text;
        bool loads;
    };
    // What decides is the size of the next save, not that of the text itself. Distinct children
    // are kept, and the parameter children come on top, which needs more than the 200 bytes left
    // over. Text, comments and repeated ids are dropped on saving, and a long number is saved as
    // the parameter's short value, so those texts shrink and load.
    const Case cases[] = {
        { "an attribute of entities, which saves longer than the limit",
          fill(R"( a=")", [](int) { return "&amp;"; }, R"(">)"), false },
        { "an attribute of non-ASCII characters, which saves five times longer",
          fill(R"( a=")", [](int) { return "\xc3\xa9"; }, R"(">)"), false },
        { "text of character references", fill(">", [](int) { return "&#233;"; }, ""), true },
        { "many children with distinct tags", fill(">", [](int i) { return "<t" + std::to_string(i) + "/>"; }, ""), false },
        { "many children with the same id", fill(">", [](int) { return R"(<PARAM id="gain"/>)"; }, ""), true },
        { "a number with thousands of digits", fill(R"(><PARAM id="gain" value="1)", [](int) { return "0"; }, R"("/>)"), true },
        { "a fraction with thousands of zeros", fill(R"(><PARAM id="gain" value="0.)", [](int) { return "0"; }, R"(1"/>)"), true },
        { "comments", fill(">", [](int) { return "<!---->"; }, ""), true },
    };

    for (const auto& c : cases)
    {
        const auto blob = blobOf(c.text);
        auto processor = processorWith(distinct);
        load(*processor, blob);
        // The root tag has to serve as the sign because several of these texts, such as the one
        // made of comments, change no parameter value even when they load. Before the load the
        // root tag is PARAMS.
        EXPECT_EQ(savedText(*processor).find("<LOADED>") != std::string::npos, c.loads) << c.what;
        EXPECT_EQ(ondrel::fuzz::checkLoad(blob.data(), static_cast<int>(blob.size())), "") << c.what;
    }
}

// A save cut off at any byte, with the length field left as it was or made to match, loads
// either completely or not at all.
TEST(StateLoad, BlobTruncatedAtEveryByteLoadsAllOrNothing)
{
    // The source holds other, which differs from the target's values in every entry, so a partly
    // applied load would match neither set.
    auto source = processorWith(other);
    const auto full = bytesOf(saveOf(*source));

    auto processor = processorWith(distinct);
    // Counts over both passes. At least three sizes must load: the whole blob in each pass, and in
    // the first pass also the blob that lacks only its zero byte.
    int complete = 0;

    // The sizes run from 0 up to and including the full size, so the uncut blob is tried too.
    for (const bool matchLength : { false, true })
        for (std::size_t size = 0; size <= full.size(); ++size)
        {
            Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(size));
            // Of the bytes left, 8 are the header and the last one takes the place of the zero
            // byte, so the text length is size - 9. A cut of 109 bytes declares 100, written as 64
            // 00 00 00. Below 9 the subtraction would wrap round.
            if (matchLength && size >= 9)
                for (int i = 0; i < 4; ++i)
                    cut[4 + static_cast<std::size_t>(i)] = static_cast<unsigned char>((size - 9) >> (8 * i));

            // The instance is used again for every size, so its values are put back first;
            // otherwise a complete load at one size would make the next refused blob look loaded.
            setValues(*processor, distinct);
            processor->setStateInformation(cut.data(), static_cast<int>(cut.size()));

            const auto now = valuesOf(*processor);
            const bool unchanged = sameBits(now, distinct);
            const bool loaded = sameBits(now, other);
            EXPECT_TRUE(unchanged || loaded) << "size " << size << ": " << describe(now);
            complete += loaded ? 1 : 0;
        }

    // The whole blob, and the blob without its zero byte, load completely (a closing tag cut short
    // closes the element, so a few sizes just below also load).
    EXPECT_GE(complete, 3);
    // After all the cut blobs the same instance must still take a complete one.
    setValues(*processor, distinct);
    load(*processor, full);
    EXPECT_TRUE(sameBits(valuesOf(*processor), other));
}

// The fault this guards against: a "nan" gain reached the parameter, and from there the gain
// smoothing, which never recovers from a NaN.
TEST(StateLoad, NonFiniteValuesNeverReachTheAudio)
{
    std::string root = "<PARAMS>";
    // Gives every parameter a non-finite value, so no child in the blob has anything usable to
    // load.
    for (const auto& definition : ondrel::params::definitions)
        root += std::string(R"(<PARAM id=")") + definition.id + R"(" value="nan"/>)";
    root += "</PARAMS>";

    for (const char* text : { "nan", "inf", "-inf", "1e999" })
    {
        std::string r = root;
        // The search goes on behind the inserted text. When the replacement is itself nan,
        // searching from the same place would find it again without end.
        for (std::size_t at = r.find("nan"); at != std::string::npos; at = r.find("nan", at + std::strlen(text)))
            r.replace(at, 3, text);

        auto processor = processorWith(distinct);
        // Prepared before the load, so the load meets an instance that is ready to play, and the
        // blocks below start from whatever it left in the parameters.
        processor->prepareToPlay(48000.0, 256);
        load(*processor, blobOfTree(r));
        EXPECT_TRUE(sameBits(valuesOf(*processor), distinct)) << text;

        juce::AudioBuffer<float> buffer(2, 256);
        juce::MidiBuffer midi;
        // Twenty blocks of 256 samples are 5,120 samples, about 107 ms at 48 kHz, which gives a
        // bad value time to pass through the smoothing.
        for (int block = 0; block < 20; ++block)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample(ch, i, 0.5f * std::sin(0.05f * static_cast<float>(block * 256 + i)));
            processor->processBlock(buffer, midi);
            // The buffer is processed in place, so it now holds the output. The assertion ends the
            // test at the first bad sample instead of reporting thousands.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    ASSERT_TRUE(std::isfinite(buffer.getSample(ch, i))) << text << " block " << block;
        }
    }
}

namespace
{
// Plays blocks on a thread of its own, as a host's audio thread does, and checks every block: the
// eight values it reads are finite and in range, its output is finite, and when no load has
// started since the last one finished, the values are exactly those of that load.
class AudioThread
{
public:
    // The parameter pointers are looked up before the thread starts, because run reads them at
    // once. The processor must outlive this object, and the function is called on the audio
    // thread, so what it returns has to stay valid and unchanged while blocks play.
    AudioThread(OndrelAudioProcessor& p, std::function<const Values*(std::uint64_t)> expectedForLoad)
        : processor(p), expectedFor(std::move(expectedForLoad))
    {
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = processor.apvts.getRawParameterValue(ondrel::params::definitions[i].id);
        thread = std::thread([this] { run(); });
    }

    // Destroying a std::thread that is still joinable ends the program, and run uses the other
    // members, so the thread is joined before they go.
    ~AudioThread() { stop(); }

    // May be called more than once: after the first join the thread is no longer joinable, so the
    // destructor's call does nothing further.
    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

    // Waits (for at most a generous while, so that a stuck audio thread fails the test rather than
    // hanging it) until `count` more blocks have been played.
    bool waitForBlocks(std::uint64_t count)
    {
        // A block already being played counts as the first one. If 10 blocks are done and count is
        // 2, the target is 12; block 11 may have begun before this call, but block 12 starts after
        // it.
        const auto target = blocks.load() + count;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (blocks.load() < target)
        {
            if (std::chrono::steady_clock::now() > giveUp)
                return false;
            std::this_thread::yield();
        }
        return true;
    }

    // The loading thread sets loadsStarted before a load and loadsFinished after it. Equal
    // counters mean that no load is under way, and their value is the number of the last one.
    std::atomic<std::uint64_t> loadsStarted { 0 }, loadsFinished { 0 };
    std::atomic<std::uint64_t> blocks { 0 }, blocksCheckedAgainstALoad { 0 };

    // Returns a copy made under the lock, since the audio thread may be reporting at the same
    // moment.
    std::string firstProblem()
    {
        const std::lock_guard<std::mutex> lock(problemMutex);
        return problem;
    }

private:
    OndrelAudioProcessor& processor;
    // Maps the number of the last finished load to the values a block must then see. A null result
    // means that there is nothing to compare.
    std::function<const Values*(std::uint64_t)> expectedFor;
    std::array<std::atomic<float>*, ondrel::params::definitions.size()> values {};
    std::atomic<bool> running { true };
    std::thread thread;
    std::mutex problemMutex;
    std::string problem;

    // Keeps the first problem and drops later ones, so the message shows where things first went
    // wrong.
    void report(const std::string& what)
    {
        const std::lock_guard<std::mutex> lock(problemMutex);
        if (problem.empty())
            problem = what;
    }

    void run()
    {
        constexpr int blockSize = 64;
        juce::AudioBuffer<float> buffer(2, blockSize);
        juce::MidiBuffer midi;
        std::uint64_t n = 0;

        while (running)
        {
            // The counters are read before the values, and loadsStarted once more after them. With
            // 3 finished, 3 started and still 3 started at the end, the values belong to load 3.
            // If load 4 begins in between, the last read gives 4 and the block is not compared,
            // since its values may be a mixture.
            const auto finished = loadsFinished.load();
            const auto started = loadsStarted.load();
            Values seen {};
            for (std::size_t i = 0; i < seen.size(); ++i)
                seen[i] = values[i]->load();
            const bool quiet = started == finished && loadsStarted.load() == started;

            // The block number enters the phase, so the sine runs on without a jump from one block
            // to the next.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample(ch, i, 0.9f * std::sin(0.01f * static_cast<float>(n * blockSize + static_cast<std::uint64_t>(i))));
            processor.processBlock(buffer, midi);
            ++n;

            // Holds for every block, even in the middle of a load: the values may then come from
            // two states, but each one by itself must be finite and within its range.
            for (std::size_t i = 0; i < seen.size(); ++i)
            {
                const auto& definition = ondrel::params::definitions[i];
                if (! std::isfinite(seen[i]) || seen[i] < definition.start || seen[i] > definition.end)
                    report(std::string("block read ") + definition.id + " = " + std::to_string(seen[i]));
            }
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    if (! std::isfinite(buffer.getSample(ch, i)))
                        report("block output not finite");

            // Only a quiet block is compared, and only if the function knows the values for that
            // load.
            if (const Values* expected = quiet ? expectedFor(finished) : nullptr)
            {
                ++blocksCheckedAgainstALoad;
                if (! sameBits(seen, *expected))
                    report("block after load " + std::to_string(finished) + " read " + describe(seen));
            }

            // Counted after the checks, so once waitForBlocks returns, the blocks it waited for
            // have been checked as well as played.
            blocks.fetch_add(1);
        }
    }
};
} // namespace

// Loads while the audio thread plays blocks: every block reads values that are finite and in
// range, and the first block that starts after a load has finished plays with the loaded values.
TEST(StateConcurrency, LoadsWhileProcessingTakeEffectFromTheNextBlock)
{
    auto processor = processorWith(distinct);
    processor->prepareToPlay(48000.0, 64);

    // Both blobs come from instances of their own and are made before the audio thread starts, so
    // the processor under test is only loaded and played.
    const auto blobA = bytesOf(saveOf(*processorWith(other)));
    const auto blobB = bytesOf(saveOf(*processorWith(distinct)));

    // Must agree with the choice of blob in the loop below: odd loads bring other, even ones
    // distinct. Before the first load there is nothing to compare.
    AudioThread audio(*processor, [](std::uint64_t load) -> const Values* {
        if (load == 0)
            return nullptr;
        return load % 2 == 1 ? &other : &distinct;
    });

    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
    std::uint64_t loads = 0;
    bool audioKeptUp = true;

    while (std::chrono::steady_clock::now() < until && audioKeptUp)
    {
        ++loads;
        // The order of these three steps matters. If loadsStarted were raised after the load had
        // begun, a block could take half-loaded values for finished ones and report a false
        // problem.
        audio.loadsStarted = loads;
        load(*processor, loads % 2 == 1 ? blobA : blobB);
        audio.loadsFinished = loads;
        // The second of the two blocks begins after loadsFinished was set and before the next
        // load, so it is certain to be compared.
        audioKeptUp = audio.waitForBlocks(2);
    }
    // Joins the thread before the results are read, so no block can still add a problem or raise a
    // counter.
    audio.stop();

    EXPECT_TRUE(audioKeptUp) << "the audio thread stopped playing";
    EXPECT_EQ(audio.firstProblem(), "");
    // Makes sure that comparisons took place at all. After 100 loads more than 50 blocks must have
    // been compared; without this, a run that compared nothing would pass.
    EXPECT_GT(audio.blocksCheckedAgainstALoad.load(), loads / 2);
}

// A load holds the store's lock while it sets the parameters. The audio thread never takes that
// lock, so it keeps playing while a load is stopped half-way inside it.
TEST(StateConcurrency, AudioThreadIsNotBlockedByALoadInProgress)
{
    auto processor = processorWith(distinct);
    processor->prepareToPlay(48000.0, 64);
    const auto blob = bytesOf(saveOf(*processorWith(other)));

    // This test is about progress, so no values are compared. The checks for finite values and
    // ranges still run on every block.
    AudioThread audio(*processor, [](std::uint64_t) -> const Values* { return nullptr; });

    struct Stall final : juce::AudioProcessorValueTreeState::Listener
    {
        AudioThread& audio;
        bool stalled = false, audioKeptPlaying = false;
        explicit Stall(AudioThread& a) : audio(a) {}
        void parameterChanged(const juce::String&, float) override
        {
            // Only the first change stalls the load; later calls return at once.
            if (stalled)
                return;
            stalled = true;
            // Runs inside the load, on the loading thread. If the audio thread had to wait for
            // that load, neither could go on, and the wait would give up after 20 seconds and
            // return false.
            audioKeptPlaying = audio.waitForBlocks(50);
        }
    } stall(audio);

    // Gain changes from -12 to 12 in this load, so the listener is certain to have a change to
    // hear about.
    processor->apvts.addParameterListener("gain", &stall);
    audio.loadsStarted = 1;
    load(*processor, blob);
    audio.loadsFinished = 1;
    // The listener is a local object and goes out of scope before the processor does, so it has to
    // be taken off the store first.
    processor->apvts.removeParameterListener("gain", &stall);
    audio.stop();

    // If the listener had not been called, the load would not have been stopped and the next check
    // would say nothing about blocking.
    EXPECT_TRUE(stall.stalled);
    EXPECT_TRUE(stall.audioKeptPlaying) << "the audio thread waited for the load";
    EXPECT_EQ(audio.firstProblem(), "");
    // The stalled load must still be completed in full once the listener returns.
    EXPECT_TRUE(sameBits(valuesOf(*processor), other));
}

// The seeds of the fuzz target keep the rules that the fuzz target checks.
TEST(StateCorpus, SeedsKeepTheInvariants)
{
    // The directory comes from a macro that the build has to define.
    const juce::File corpus(ONDREL_STATE_CORPUS_DIR);
    // Looks only at files directly in the directory; subdirectories are not searched.
    const auto seeds = corpus.findChildFiles(juce::File::findFiles, false);
    // A missing or empty directory fails here, where the loop below would otherwise pass without
    // checking a single seed.
    ASSERT_FALSE(seeds.isEmpty()) << corpus.getFullPathName();

    for (const auto& seed : seeds)
    {
        juce::MemoryBlock data;
        ASSERT_TRUE(seed.loadFileAsData(data));
        // Hands over the complete file, unframed, as a fuzz input.
        EXPECT_EQ(ondrel::fuzz::checkInput(static_cast<const std::uint8_t*>(data.getData()), data.getSize()), "")
            << seed.getFileName();
    }
}
