// AnsiString keeps the class library's 1-based, clipping string arithmetic that the engine's path
// and manifest code is written against; an off-by-one here shifts every root name and extension.

#include <gtest/gtest.h>

#include "platform/rtl/ansistring.h"
#include "platform/rtl/exceptions.h"

namespace {

// An index below one is raised to 1 without shortening the count, so (0, 2) on "abc" gives "ab",
// not "a". A start past the end, or a count of zero or less, gives an empty string.
TEST(AnsiString, SubStringIsOneBasedAndClipsAtBothEnds) {
    struct Case { const char* name; const char* text; int index; int count; const char* expected; };
    const Case kCases[] = {
        {"from the first byte", "photos.edf", 1, 6, "photos"},
        {"last four bytes", "photos.edf", 7, 4, ".edf"},
        {"count past the end", "photos.edf", 8, 100, "edf"},
        {"index past the end", "abc", 4, 1, ""},
        {"index below one counts from one", "abc", 0, 2, "ab"},
        {"zero count", "abc", 2, 0, ""},
        {"negative count", "abc", 2, -1, ""},
        {"empty text", "", 1, 5, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AnsiString(c.text).SubString(c.index, c.count), AnsiString(c.expected));
    }
}

TEST(AnsiString, LastDelimiterAndPosGiveOneBasedPositions) {
    EXPECT_EQ(AnsiString("D:\\data\\photos").LastDelimiter("\\"), 8);
    EXPECT_EQ(AnsiString("/home/u/photos").LastDelimiter("/"), 8);
    // Positions start at 1, which leaves 0 free to mean "not found".
    EXPECT_EQ(AnsiString("photos").LastDelimiter("\\/"), 0);
    // The argument is a set of single characters, not a substring: the last match of either one is
    // the backslash at 4. Pos below looks for its whole argument and gives the first match.
    EXPECT_EQ(AnsiString("a/b\\c").LastDelimiter("\\/"), 4);
    EXPECT_EQ(AnsiString("x==y==z").Pos("=="), 2);
    EXPECT_EQ(AnsiString("xyz").Pos("=="), 0);
}

TEST(AnsiString, OneBasedIndexingAndLength) {
    AnsiString s("abc");
    EXPECT_EQ(s[1], 'a');
    EXPECT_EQ(s[3], 'c');
    s[2] = 'X';
    EXPECT_EQ(s, AnsiString("aXc"));
    s.SetLength(1);
    EXPECT_EQ(s.Length(), 1);
    // A negative length empties the string, as zero would.
    s.SetLength(-4);
    EXPECT_TRUE(s.IsEmpty());
}

TEST(AnsiString, KeepsEmbeddedZeroAndHighBytes) {
    // The explicit count of 3 is needed: built from the bare literal, the string would end at the
    // zero byte.
    const AnsiString s(std::string("a\0\xe9", 3));
    EXPECT_EQ(s.Length(), 3);
    EXPECT_EQ(static_cast<unsigned char>(s[3]), 0xE9);
    EXPECT_EQ(AnsiString("caf\xe9").UpperCase(), AnsiString("CAF\xe9"));  // only ASCII folds
}

TEST(StrToInt, AcceptsDecimalIntegersAndRefusesEverythingElse) {
    struct Good { const char* text; int value; };
    // Blanks around the number and one leading sign are accepted. The lowest int is written as a
    // subtraction because 2147483648 does not fit an int literal.
    const Good kGood[] = {{"0", 0}, {"5", 5}, {"-20", -20}, {"+7", 7}, {" 12 ", 12},
                          {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1}};
    for (const Good& g : kGood) {
        SCOPED_TRACE(g.text);
        EXPECT_EQ(StrToInt(g.text), g.value);
        EXPECT_EQ(AnsiString(g.text).ToInt(), g.value);
    }
    // 2147483648 is one past the highest int, so it must throw rather than wrap to a negative
    // value.
    const char* kBad[] = {"", " ", "abc", "12a", "1.5", "0x10", "+-5", "--5", "2147483648", "99999999999"};
    for (const char* text : kBad) {
        SCOPED_TRACE(text);
        EXPECT_THROW(StrToInt(text), EConvertError);
    }
}

TEST(IntToStr, WritesPlainDecimal) {
    EXPECT_EQ(IntToStr(0), AnsiString("0"));
    EXPECT_EQ(IntToStr(-8003), AnsiString("-8003"));
    // This is 2 to the power 32; an argument cut to 32 bits would print "0".
    EXPECT_EQ(IntToStr(4294967296LL), AnsiString("4294967296"));
}

}  // namespace
