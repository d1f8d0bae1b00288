// Windows-1252 <-> UTF-8 at the layer's edges: every byte must survive a round trip (paths and
// names read from disk come back to the same file), and what Windows-1252 cannot hold becomes "?"
// except where a substitution would silently change a secret.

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
