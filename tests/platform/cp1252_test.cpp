// Windows-1252 <-> UTF-8 at the layer's edges: every byte must survive a round trip (paths and
// names read from disk come back to the same file), and what Windows-1252 cannot hold becomes "?"
// except where a substitution would silently change a secret.

#include <string>

#include <gtest/gtest.h>

#include "platform/rtl/cp1252.h"

namespace {

TEST(Cp1252, EveryByteSurvivesARoundTrip) {
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        const AnsiString one(std::string(1, static_cast<char>(b)));
        const std::string utf8 = AnsiToUtf8(one);
        EXPECT_EQ(Utf8ToAnsi(utf8), one);
        AnsiString exact;
        EXPECT_TRUE(Utf8ToAnsiExact(utf8, exact));
        EXPECT_EQ(exact, one);
    }
}

TEST(Cp1252, MapsTheFrenchTextsAndTheHighControlRange) {
    struct Case { const char* name; const char* ansi; const char* utf8; };
    const Case kCases[] = {
        {"e acute", "D\xe9" "chiffrer", "D\xc3\xa9" "chiffrer"},
        {"a grave", "\xe0", "\xc3\xa0"},
        {"euro sign", "\x80", "\xe2\x82\xac"},
        {"right single quote", "\x92", "\xe2\x80\x99"},
        {"undefined 0x81 keeps its C1 control", "\x81", "\xc2\x81"},
        {"undefined 0x9D keeps its C1 control", "\x9d", "\xc2\x9d"},
        {"y diaeresis at 0x9F", "\x9f", "\xc5\xb8"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AnsiToUtf8(c.ansi), std::string(c.utf8));
        EXPECT_EQ(Utf8ToAnsi(c.utf8), AnsiString(c.ansi));
    }
}

// The key is the digest of the password's Windows-1252 bytes, so one wrong code point in the
// 0x80..0x9F block would silently change the key of every password holding that character; the
// round trip above cannot see it, since both directions read the same table. Written from the
// published Windows-1252 chart; the five undefined bytes keep the C1 control of the same value.
TEST(Cp1252, HighBlockFollowsThePublishedChart) {
    struct Row { unsigned char byte; char32_t codePoint; };
    static const Row kChart[32] = {
        {0x80, 0x20AC}, {0x81, 0x0081}, {0x82, 0x201A}, {0x83, 0x0192},
        {0x84, 0x201E}, {0x85, 0x2026}, {0x86, 0x2020}, {0x87, 0x2021},
        {0x88, 0x02C6}, {0x89, 0x2030}, {0x8A, 0x0160}, {0x8B, 0x2039},
        {0x8C, 0x0152}, {0x8D, 0x008D}, {0x8E, 0x017D}, {0x8F, 0x008F},
        {0x90, 0x0090}, {0x91, 0x2018}, {0x92, 0x2019}, {0x93, 0x201C},
        {0x94, 0x201D}, {0x95, 0x2022}, {0x96, 0x2013}, {0x97, 0x2014},
        {0x98, 0x02DC}, {0x99, 0x2122}, {0x9A, 0x0161}, {0x9B, 0x203A},
        {0x9C, 0x0153}, {0x9D, 0x009D}, {0x9E, 0x017E}, {0x9F, 0x0178},
    };
    // UTF-8 written out here rather than through the layer, so the layer's encoder is checked too.
    const auto utf8Of = [](char32_t cp) {
        std::string out;
        if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
        } else {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        }
        out += static_cast<char>(0x80 | (cp & 0x3F));
        return out;
    };
    for (const Row& r : kChart) {
        SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << int(r.byte));
        const AnsiString ansi(std::string(1, static_cast<char>(r.byte)));
        EXPECT_EQ(AnsiToUtf8(ansi), utf8Of(r.codePoint));
        AnsiString exact;
        EXPECT_TRUE(Utf8ToAnsiExact(utf8Of(r.codePoint), exact));
        EXPECT_EQ(exact, ansi);
    }
}

TEST(Cp1252, UnrepresentableOrMalformedInputBecomesQuestionMark) {
    struct Case { const char* name; const char* utf8; const char* ansi; };
    const Case kCases[] = {
        {"CJK character", "a\xe4\xb8\xad" "b", "a?b"},
        {"emoji (four bytes)", "\xf0\x9f\x94\x91", "?"},
        {"lone continuation byte", "a\x80" "b", "a?b"},
        {"truncated sequence at the end", "a\xc3", "a?"},
        {"overlong slash", "\xc0\xaf", "??"},
        {"UTF-16 surrogate", "\xed\xa0\x80", "???"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8ToAnsi(c.utf8), AnsiString(c.ansi));
        AnsiString exact("untouched");
        EXPECT_FALSE(Utf8ToAnsiExact(c.utf8, exact));
        EXPECT_TRUE(exact.IsEmpty());
    }
}

}  // namespace
