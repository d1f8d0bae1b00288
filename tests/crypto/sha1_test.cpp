// SHA-1 hasher: FIPS 180-1 / RFC 3174 digests, padding boundaries, incremental input, statuses,
// and file digests.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "crypto/sha1.h"
#include "tests/support/scratch_dir.h"

namespace {

const std::uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

std::string Hex(const std::uint8_t digest[20]) {
    char text[41];
    for (int i = 0; i < 20; ++i) std::snprintf(text + 2 * i, 3, "%02X", digest[i]);
    return text;
}

// The digest of message fed through the core operations in pieces of at most `piece` bytes.
std::string DigestInPieces(const std::string& message, std::size_t piece) {
    Sha1State state;
    EXPECT_EQ(Hasher.Reset(&state), 0);
    for (std::size_t at = 0; at < message.size(); at += piece) {
        const std::size_t n = std::min(piece, message.size() - at);
        EXPECT_EQ(Hasher.Input(&state, Bytes(message) + at, static_cast<std::uint32_t>(n)), 0);
    }
    std::uint8_t digest[20];
    EXPECT_EQ(Hasher.Result(&state, digest), 0);
    return Hex(digest);
}

struct DigestCase {
    const char* name;
    std::string message;
    const char* digest;
};

// FIPS 180-1 Appendices A and B, RFC 3174 test 4 (an exact multiple of 512 bits), and the padding
// boundaries around 55 and 64 bytes; the boundary digests were computed with Python's hashlib.
const DigestCase kDigests[] = {
    {"empty", "", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
    {"abc (FIPS 180-1 A)", "abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
    {"448 bits (FIPS 180-1 B)", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
    {"RFC 3174 test 4, 640 bytes",
     [] {
         std::string s;
         for (int i = 0; i < 80; ++i) s += "01234567";
         return s;
     }(),
     "DEA356A2CDDD90C7A7ECEDC5EBB563934F460452"},
    {"55 a: length fits the first block", std::string(55, 'a'), "C1C8BBDC22796E28C0E15163D20899B65621D65A"},
    {"56 a: length needs a second block", std::string(56, 'a'), "C2DB330F6083854C99D4B5BFB6E8F29F201BE699"},
    {"63 a: marker is the last byte", std::string(63, 'a'), "03F09F5B158A7A8CDAD920BDDC29B81C18A551F5"},
    {"64 a: one whole block", std::string(64, 'a'), "0098BA824B5C16427BD7A1122A5A442A25EC644D"},
    {"119 a", std::string(119, 'a'), "EE971065AAA017E0632A8CA6C77BB3BF8B1DFC56"},
    {"120 a", std::string(120, 'a'), "F34C1488385346A55709BA056DDD08280DD4C6D6"},
};

TEST(Sha1, KnownDigestsThroughTextAndCoreOperations) {
    for (const auto& c : kDigests) {
        SCOPED_TRACE(c.name);
        std::memset(Hasher.HexText, 'x', sizeof Hasher.HexText);
        ASSERT_EQ(Hasher.HashTextHex(c.message.c_str()), 1);
        EXPECT_STREQ(Hasher.HexText, c.digest);
        EXPECT_EQ(DigestInPieces(c.message, 64), c.digest);
        EXPECT_EQ(DigestInPieces(c.message, 1), c.digest);
    }
}

// FIPS 180-1 Appendix C, fed in the irregular pieces a caller would use.
TEST(Sha1, MillionA) {
    const std::string message(1000000, 'a');
    EXPECT_EQ(DigestInPieces(message, 1000), "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F");
    EXPECT_EQ(DigestInPieces(message, 65536 + 7), "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F");
}

// Splitting the input anywhere, into two calls or three, gives the one-call digest: the block
// index, the pending bytes and the length survive every boundary.
TEST(Sha1, EverySplitPointGivesTheSameDigest) {
    const std::string message = PatternBytes(200, 7);
    Sha1State whole;
    std::uint8_t expect[20];
    ASSERT_EQ(Hasher.Reset(&whole), 0);
    ASSERT_EQ(Hasher.Input(&whole, Bytes(message), 200), 0);
    ASSERT_EQ(Hasher.Result(&whole, expect), 0);

    for (std::size_t i = 0; i <= message.size(); ++i) {
        for (std::size_t j = i; j <= message.size(); j += 13) {
            Sha1State state;
            ASSERT_EQ(Hasher.Reset(&state), 0);
            ASSERT_EQ(Hasher.Input(&state, Bytes(message), static_cast<std::uint32_t>(i)), 0);
            ASSERT_EQ(Hasher.Input(&state, Bytes(message) + i, static_cast<std::uint32_t>(j - i)), 0);
            ASSERT_EQ(Hasher.Input(&state, Bytes(message) + j, static_cast<std::uint32_t>(200 - j)), 0);
            std::uint8_t digest[20];
            ASSERT_EQ(Hasher.Result(&state, digest), 0);
            ASSERT_EQ(Hex(digest), Hex(expect)) << "split at " << i << " and " << j;
        }
    }
}

TEST(Sha1, StatusesOfTheCoreOperations) {
    const std::uint8_t data[3] = {'a', 'b', 'c'};
    std::uint8_t digest[20];
    Sha1State state;

    // Null pointers; a count of 0 wins over everything, even a null state.
    EXPECT_EQ(Hasher.Reset(nullptr), 1);
    EXPECT_EQ(Hasher.Input(nullptr, data, 0), 0);
    EXPECT_EQ(Hasher.Input(nullptr, data, 3), 1);
    ASSERT_EQ(Hasher.Reset(&state), 0);
    EXPECT_EQ(Hasher.Input(&state, nullptr, 3), 1);
    EXPECT_EQ(Hasher.Result(nullptr, digest), 1);
    EXPECT_EQ(Hasher.Result(&state, nullptr), 1);

    // Two results in a row give the same digest; empty input after the result is harmless.
    ASSERT_EQ(Hasher.Input(&state, data, 3), 0);
    ASSERT_EQ(Hasher.Result(&state, digest), 0);
    EXPECT_EQ(Hex(digest), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    EXPECT_EQ(Hasher.Input(&state, data, 0), 0);
    std::uint8_t again[20];
    std::memset(again, 0, sizeof again);
    EXPECT_EQ(Hasher.Result(&state, again), 0);
    EXPECT_EQ(Hex(again), Hex(digest));

    // Input after the result: 3, sticky for every later call until Reset.
    EXPECT_EQ(Hasher.Input(&state, data, 1), 3);
    EXPECT_EQ(Hasher.Input(&state, data, 1), 3);
    std::memset(again, 0x5A, sizeof again);
    EXPECT_EQ(Hasher.Result(&state, again), 3);
    for (auto b : again) EXPECT_EQ(b, 0x5A) << "a failed Result wrote its digest";

    ASSERT_EQ(Hasher.Reset(&state), 0);
    ASSERT_EQ(Hasher.Input(&state, data, 3), 0);
    ASSERT_EQ(Hasher.Result(&state, digest), 0);
    EXPECT_EQ(Hex(digest), "A9993E364706816ABA3E25717850C26C9CD0D89D");
}

// A message may hold at most 2^64 - 1 bits. The byte that would reach 2^64 marks the state
// corrupted; the call that took it still returns 0 and the next call reports 1. Starting 1024 bits
// short, 128 more bytes reach the limit, so whole-block shortcuts must stop there too.
TEST(Sha1, BitLengthOverflowIsStickyFromTheNextCall) {
    const std::string data(200, 'z');
    Sha1State state;
    ASSERT_EQ(Hasher.Reset(&state), 0);
    state.LengthHigh = 0xFFFFFFFF;
    state.LengthLow = 0xFFFFFC00;
    EXPECT_EQ(Hasher.Input(&state, Bytes(data), 200), 0);
    EXPECT_EQ(state.Corrupted, 1);
    EXPECT_EQ(state.LengthHigh, 0u);
    EXPECT_EQ(state.LengthLow, 0u);
    EXPECT_EQ(Hasher.Input(&state, Bytes(data), 1), 1);
    std::uint8_t digest[20];
    EXPECT_EQ(Hasher.Result(&state, digest), 1);
    EXPECT_EQ(Hasher.HashTextHex("abc"), 1) << "a corrupted local state must not affect the next digest";

    // One byte short of the limit is still a valid message.
    ASSERT_EQ(Hasher.Reset(&state), 0);
    state.LengthHigh = 0xFFFFFFFF;
    state.LengthLow = 0xFFFFFC00;
    EXPECT_EQ(Hasher.Input(&state, Bytes(data), 127), 0);
    EXPECT_EQ(state.Corrupted, 0);
    EXPECT_EQ(Hasher.Result(&state, digest), 0);
}

TEST(Sha1, TextDigestFillsAllOfHexText) {
    std::memset(Hasher.HexText, 'x', sizeof Hasher.HexText);
    // Bytes above 0x7F are hashed as they are (Windows-1252 "é" is 0xE9).
    ASSERT_EQ(Hasher.HashTextHex("caf\xE9"), 1);
    EXPECT_EQ(std::strlen(Hasher.HexText), 40u);
    EXPECT_EQ(Hasher.HexText[40], '\0');
    for (int i = 0; i < 40; ++i) {
        const char ch = Hasher.HexText[i];
        EXPECT_TRUE((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F')) << "digit " << i << ": " << ch;
    }
    Sha1State state;
    std::uint8_t digest[20];
    Hasher.Reset(&state);
    Hasher.Input(&state, reinterpret_cast<const std::uint8_t*>("caf\xE9"), 4);
    Hasher.Result(&state, digest);
    EXPECT_EQ(Hasher.HexText, Hex(digest));

    // A failed digest leaves HexText reading as an empty text.
    EXPECT_EQ(Hasher.HashTextHex(nullptr), 0);
    EXPECT_STREQ(Hasher.HexText, "");
}

struct FileCase {
    const char* name;
    std::size_t size;
    const char* digest;
};

// Content byte i is i mod 251; digests computed with Python's hashlib. The multiples of 65536
// end with a read of 0 bytes after a full buffer.
const FileCase kFiles[] = {
    {"empty", 0, "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
    {"one byte", 1, "5BA93C9DB0CFF93F52B521D7420E43F6EDA2784F"},
    {"one byte short of the buffer", 65535, "FCDCBC0A3C69ABBB021AFA4A13EC39C4AD11CDB8"},
    {"exactly one buffer", 65536, "FEFB71740A82B94A2DA3BCD2FD72FC64A7FB8666"},
    {"one buffer and a block", 65600, "3B3E42F2B2758AA2471ED2923A28FB51F8A7DB88"},
    {"exactly two buffers", 131072, "564E3CEA4A332298880258B2896477CE725866E4"},
};

TEST(Sha1, FileDigests) {
    ScratchDir dir;
    for (const auto& c : kFiles) {
        SCOPED_TRACE(c.name);
        std::string content(c.size, '\0');
        for (std::size_t i = 0; i < c.size; ++i) content[i] = static_cast<char>(i % 251);
        const std::string path = dir / "member.bin";
        WriteFileBytes(path, content);
        char buffer[41];
        std::memset(buffer, 'x', sizeof buffer);
        ASSERT_EQ(Hasher.HashFileHex(buffer, AnsiString(path)), 1);
        EXPECT_STREQ(buffer, c.digest);
    }
}

TEST(Sha1, FileThatDoesNotOpenLeavesTheBufferAlone) {
    ScratchDir dir;
    std::filesystem::create_directory(dir / "folder");
    // A missing file, an empty path and a directory: none opens as a file to digest.
    for (const std::string& path : {dir / "missing.bin", std::string(), dir / "folder"}) {
        SCOPED_TRACE(path);
        char buffer[41] = "previous digest stays exactly as it was";
        EXPECT_EQ(Hasher.HashFileHex(buffer, AnsiString(path)), -100);
        EXPECT_STREQ(buffer, "previous digest stays exactly as it was");
    }
}

// A read error ends the file as its end would: the digest covers what was read before it (here
// nothing: reading /proc/self/mem at offset 0 fails with EIO), and the call still succeeds.
TEST(Sha1, ReadErrorEndsTheDigest) {
    char buffer[41] = {};
    ASSERT_EQ(Hasher.HashFileHex(buffer, AnsiString("/proc/self/mem")), 1);
    EXPECT_STREQ(buffer, "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
}

}  // namespace
