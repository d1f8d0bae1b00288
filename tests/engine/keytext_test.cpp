// The key-text parser: which texts become keys, which failure each refused text gives, and that
// the caller's length and the bytes beyond the key are never touched when they must not be.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "engine/cryptengine.h"

namespace {

std::string Repeat(const std::string& unit, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += unit;
    return out;
}

// These strings and the table below are initialised from top to bottom, and each builds on the
// ones before it, so their order matters.
const std::string Hex32 = "000102030405060708090A0B0C0D0E0F";
const std::string Hex64 = Hex32 + "F0E1D2C3B4A5968778695A4B3C2D1E0F";

struct KeyCase {
    const char* name;
    std::string text;
    ResultCode expected;
    std::string keyHex;  // expected key bytes, upper-case hex; empty when refused
};

// The refused texts pin the order of the checks. 64 digits and a Z are a bad digit, 65 digits
// alone are a bad length, and 65 digits and a Z are too long, because a 66th character is refused
// before its value is looked at.
const KeyCase kKeyCases[] = {
    {"32 digits", Hex32, rcKeyParsed, Hex32},
    {"48 digits", Hex32 + "FFEEDDCCBBAA9988", rcKeyParsed, Hex32 + "FFEEDDCCBBAA9988"},
    {"64 digits", Hex64, rcKeyParsed, Hex64},
    {"lower case gives the same bytes", "0a1b2c3d4e5f60718293a4b5c6d7e8f9", rcKeyParsed, "0A1B2C3D4E5F60718293A4B5C6D7E8F9"},
    {"mixed case", "aAbBcCdDeEfF00112233445566778899", rcKeyParsed, "AABBCCDDEEFF00112233445566778899"},
    {"empty", "", rcKeyBadLength, ""},
    {"31 digits", Repeat("A", 31), rcKeyBadLength, ""},
    {"33 digits", Repeat("A", 33), rcKeyBadLength, ""},
    {"40 digits (a whole SHA-1 text)", Repeat("A", 40), rcKeyBadLength, ""},
    {"63 digits", Repeat("A", 63), rcKeyBadLength, ""},
    {"65 digits is a bad length, not too long", Repeat("A", 65), rcKeyBadLength, ""},
    {"66 digits", Repeat("A", 66), rcKeyTooLong, ""},
    {"100 digits", Repeat("A", 100), rcKeyTooLong, ""},
    {"65 digits then a non-digit: the 66th is not examined", Repeat("A", 65) + "Z", rcKeyTooLong, ""},
    {"65 digits then a byte above 127", Repeat("A", 65) + "\xE9", rcKeyTooLong, ""},
    {"64 digits then a non-digit", Repeat("A", 64) + "Z", rcKeyBadDigit, ""},
    {"blank inside", Hex32.substr(0, 16) + " " + Hex32.substr(16), rcKeyBadDigit, ""},
    {"leading blank", " " + Hex32, rcKeyBadDigit, ""},
    {"trailing line end", Hex32 + "\n", rcKeyBadDigit, ""},
    {"0x prefix", "0x" + Hex32.substr(2), rcKeyBadDigit, ""},
    {"letter after F", Repeat("A", 10) + "G" + Repeat("A", 21), rcKeyBadDigit, ""},
    {"sign", "-" + Repeat("1", 31), rcKeyBadDigit, ""},
    {"byte above 127", Repeat("A", 10) + "\xC9" + Repeat("A", 21), rcKeyBadDigit, ""},
    {"byte 0xFF", "\xFF" + Repeat("A", 31), rcKeyBadDigit, ""},
};

// Writes the high half of each byte first, so 0xA5 becomes "A5", matching the upper-case keyHex
// column.
std::string ToHex(const std::uint8_t* bytes, int count) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0x0F];
    }
    return out;
}

TEST(ParseHexKey, AcceptsAndRefusesKeyTexts) {
    for (const KeyCase& c : kKeyCases) {
        SCOPED_TRACE(c.name);
        // Eight guard bytes after the 32 the parser may write, so an overrun shows.
        std::uint8_t buffer[40];
        std::memset(buffer, 0xA5, sizeof buffer);
        // No accepted key has length -1, so a refusal that writes to the length is noticed.
        int length = -1;
        EXPECT_EQ(Engine.ParseHexKey(c.text.c_str(), buffer, length), c.expected);
        // This holds for refused texts too. The first 32 bytes are not compared after a refusal,
        // so the parser may have written part of a key there.
        for (std::size_t i = 32; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 0xA5) << "byte " << i;
        if (c.expected == rcKeyParsed) {
            // Two digits make one byte: the 48-digit text must give length 24.
            EXPECT_EQ(length, static_cast<int>(c.keyHex.size() / 2));
            EXPECT_EQ(ToHex(buffer, length), c.keyHex);
        } else {
            EXPECT_EQ(length, -1) << "the length must be left as it was";
        }
    }
}

TEST(ResetCounters, ZeroesTheCountersAndKeepsTheLists) {
    CryptEngine engine{};
    // Made-up addresses that the test compares but does not follow. They show that the reset
    // leaves both pointers as they were, without needing real lists.
    auto* files = reinterpret_cast<TStringList*>(0x1000);
    auto* dirs = reinterpret_cast<TStringList*>(0x2000);
    engine.FileList = files;
    engine.EmptyDirList = dirs;
    engine.FileCount = 3;
    // The low 32 bits of this value are all zero, so a reset that cleared just that half would
    // leave the total unchanged and fail the check below.
    engine.TotalBytes = std::int64_t{5} << 32;
    engine.EmptyDirCount = 7;
    engine.ResetCounters();
    EXPECT_EQ(engine.FileCount, 0);
    EXPECT_EQ(engine.TotalBytes, 0);
    EXPECT_EQ(engine.EmptyDirCount, 0);
    EXPECT_EQ(engine.FileList, files);
    EXPECT_EQ(engine.EmptyDirList, dirs);
}

}  // namespace
