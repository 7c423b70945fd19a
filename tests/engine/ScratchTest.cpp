/*
 * Times how long a state text takes to parse, load and save when it is grown to almost the size
 * limit and built from one repeated construct. Each text is framed as a blob, parsed directly,
 * then loaded through a processor and saved again, and one line of figures is printed. Nothing is
 * asserted, so a slow or refused text shows only in the output.
 */
#include "../fuzz/StateInvariants.h"
#include <gtest/gtest.h>
#include <chrono>
// Frames a text as four fixed bytes, its length in little-endian order, the text and a zero byte.
// A text of 5 bytes gets the length bytes 05 00 00 00 and a blob of 14 bytes.
static std::vector<unsigned char> blob(const std::string& t) { std::vector<unsigned char> b{0x56,0x43,0x32,0x21}; auto n=(uint32_t)t.size(); for(int s=0;s<32;s+=8) b.push_back((unsigned char)(n>>s)); b.insert(b.end(), t.begin(), t.end()); b.push_back(0); return b; }
// The clock starts once the instance exists, so construction is not counted. The time covers the
// direct parse, the load and the save together.
static void timeIt(const char* what, const std::string& text) {
    auto b = blob(text); auto p = ondrel::fuzz::makeInstance();
    auto t0 = std::chrono::steady_clock::now();
    auto tree = ondrel::state::readTree(b.data(), (int) b.size());
    bool ok = tree.isValid() && ondrel::state::prepareForLoad(tree, p->apvts);
    p->setStateInformation(b.data(), (int) b.size());
    juce::MemoryBlock m; p->getStateInformation(m);
    auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now()-t0).count();
    printf("%-40s %6zu bytes accepted=%d %.1f ms saved=%zu\n", what, text.size(), ok, ms, m.getSize());
}
TEST(Scratch, Worst)
{
    // The loops below stop at the first length of L or more, so the 200 bytes leave room for the
    // last piece and the closing markup.
    const size_t L = ondrel::state::maxTextBytes - 200;
    { std::string s = "<P a=\""; while (s.size() < L) s += "&amp;"; s += "\"/>"; timeIt("entity attribute", s); }
    { std::string s = "<P a=\""; while (s.size() < L) s += "a&amp;"; s += "\"/>"; timeIt("entity attribute 2", s); }
    { std::string s = "<P"; int i = 0; while (s.size() < L) s += " a" + std::to_string(i++) + "=''"; s += "/>"; timeIt("distinct attributes", s); }
    { std::string s = "<P"; while (s.size() < L) s += " a=''"; s += "/>"; timeIt("same attribute", s); }
    { std::string s = "<P>"; int i = 0; while (s.size() < L) s += "<t" + std::to_string(i++) + "/>"; s += "</P>"; timeIt("distinct children", s); }
    { std::string s = "<P>"; while (s.size() < L) s += "<PARAM id=\"gain\"/>"; s += "</P>"; timeIt("duplicate ids", s); }
    { std::string s = "<P>"; while (s.size() < L) s += "<a/>"; s += "</P>"; timeIt("children", s); }
    { std::string s = "<P>"; while (s.size() < L) s += "&#233;"; s += "</P>"; timeIt("text refs", s); }
    { std::string s = "<P a=\""; while (s.size() < L) s += "\xc3\xa9"; s += "\"/>"; timeIt("non-ascii attr", s); }
    { std::string s = "<P><PARAM id=\"gain\" value=\"1"; while (s.size() < L) s += "0"; s += "\"/></P>"; timeIt("long number", s); }
    { std::string s = "<P><PARAM id=\"gain\" value=\"0."; while (s.size() < L) s += "0"; s += "1\"/></P>"; timeIt("long fraction", s); }
    { std::string s = "<P>"; while (s.size() < L) s += "<!---->"; s += "</P>"; timeIt("comments", s); }
    { std::string s = "<P>"; while (s.size() < L) s += "</"; s += "</P>"; timeIt("close no >", s); }
}
