// AES block cipher: known answers, key-length and mode rules, buffer sharing, re-keying.

#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crypto/aes.h"

namespace {

using Block = std::array<std::uint8_t, 16>;

std::vector<std::uint8_t> FromHex(const std::string& hex) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

Block BlockFromHex(const std::string& hex) {
    Block b{};
    const auto bytes = FromHex(hex);
    std::memcpy(b.data(), bytes.data(), b.size());
    return b;
}

std::string ToHex(const std::uint8_t* p, std::size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// Keys 00 01 02 ... of the given length, as FIPS-197 Appendix C uses.
std::vector<std::uint8_t> CountingKey(std::size_t length) {
    std::vector<std::uint8_t> key(length);
    for (std::size_t i = 0; i < length; ++i) key[i] = static_cast<std::uint8_t>(i);
    return key;
}

struct VectorCase {
    const char* name;
    const char* key;
    const char* plain;
    const char* cipher;
    std::uint32_t rounds;
};

// Order: key, plaintext, ciphertext. The 16-, 24- and 32-byte rows are FIPS-197 Appendix C. The
// 20- and 28-byte rows come from an independent byte-oriented Rijndael (four-word block, general
// key schedule: the extra SubWord at i mod Nk = 4 only when Nk > 6) written for these tests.
const VectorCase kVectors[] = {
    {"FIPS-197 C.1 AES-128", "000102030405060708090a0b0c0d0e0f",
     "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a", 10},
    {"FIPS-197 C.2 AES-192", "000102030405060708090a0b0c0d0e0f1011121314151617",
     "00112233445566778899aabbccddeeff", "dda97ca4864cdfe06eaf70a0ec0d7191", 12},
    {"FIPS-197 C.3 AES-256", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089", 14},
    {"Rijndael 160-bit key", "000102030405060708090a0b0c0d0e0f10111213",
     "00112233445566778899aabbccddeeff", "8c92fbee297745ecdef3ce7bd6771a97", 11},
    {"Rijndael 224-bit key", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b",
     "00112233445566778899aabbccddeeff", "73ba76e0120cf3f29b6a564a3448e900", 13},
};

void PrintTo(const VectorCase& c, std::ostream* os) { *os << c.name; }

class AesVectors : public ::testing::TestWithParam<VectorCase> {};

// Keyed one direction at a time, as the engine keys its context, so that each schedule is built on
// its own path.
TEST_P(AesVectors, EncryptAndDecryptMatchKnownAnswers) {
    const VectorCase& c = GetParam();
    const auto key = FromHex(c.key);
    const Block plain = BlockFromHex(c.plain);
    const Block cipher = BlockFromHex(c.cipher);

    AesContext enc{};
    ASSERT_EQ(AesSetKey(enc, key.data(), static_cast<std::uint32_t>(key.size()), AesModeEncrypt), 1);
    EXPECT_EQ(enc.Rounds, c.rounds);
    Block out{};
    ASSERT_EQ(AesEncryptBlock(enc, plain.data(), out.data()), 1);
    EXPECT_EQ(ToHex(out.data(), 16), c.cipher);

    AesContext dec{};
    ASSERT_EQ(AesSetKey(dec, key.data(), static_cast<std::uint32_t>(key.size()), AesModeDecrypt), 1);
    ASSERT_EQ(AesDecryptBlock(dec, cipher.data(), out.data()), 1);
    EXPECT_EQ(ToHex(out.data(), 16), c.plain);

    // Both directions on one context give the same answers.
    AesContext both{};
    ASSERT_EQ(AesSetKey(both, key.data(), static_cast<std::uint32_t>(key.size()), 3), 1);
    Block there{}, back{};
    ASSERT_EQ(AesEncryptBlock(both, plain.data(), there.data()), 1);
    ASSERT_EQ(AesDecryptBlock(both, there.data(), back.data()), 1);
    EXPECT_EQ(there, cipher);
    EXPECT_EQ(back, plain);
}

INSTANTIATE_TEST_SUITE_P(Aes, AesVectors, ::testing::ValuesIn(kVectors),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             for (auto& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

// Many blocks through every key length: decryption undoes encryption, and the state of one block
// never leaks into the next call.
TEST(Aes, EveryKeyLengthRoundTripsVariedBlocks) {
    for (std::uint32_t length : {16u, 20u, 24u, 28u, 32u}) {
        SCOPED_TRACE(length);
        auto key = CountingKey(length);
        for (auto& k : key) k = static_cast<std::uint8_t>(k * 37 + 11);
        AesContext ctx{};
        ASSERT_EQ(AesSetKey(ctx, key.data(), length, 3), 1);
        EXPECT_EQ(ctx.Rounds, length / 4 + 6);
        std::uint32_t seed = 12345;  // fixed, so a failure replays
        for (int n = 0; n < 200; ++n) {
            Block plain{}, cipher{}, back{};
            for (auto& b : plain) b = static_cast<std::uint8_t>((seed = seed * 1103515245 + 12345) >> 24);
            ASSERT_EQ(AesEncryptBlock(ctx, plain.data(), cipher.data()), 1);
            ASSERT_NE(cipher, plain);
            ASSERT_EQ(AesDecryptBlock(ctx, cipher.data(), back.data()), 1);
            ASSERT_EQ(back, plain) << "block " << n;
        }
    }
}

// What a context allows, read through the block operations. A refusal must leave the output
// exactly as it was; an allowed direction must give the right bytes, which are compared with a
// context keyed in both directions with the same key (null: not compared).
struct Directions {
    bool encrypts;
    bool decrypts;
};

Directions Probe(const AesContext& ctx, const AesContext* reference) {
    const Block in = BlockFromHex("00112233445566778899aabbccddeeff");
    Block out, expect{};
    Directions d{};
    out.fill(0xA5);
    d.encrypts = AesEncryptBlock(ctx, in.data(), out.data()) == 1;
    if (!d.encrypts) {
        for (auto b : out) EXPECT_EQ(b, 0xA5) << "refused encryption wrote to its output";
    } else if (reference) {
        EXPECT_EQ(AesEncryptBlock(*reference, in.data(), expect.data()), 1);
        EXPECT_EQ(out, expect) << "wrong encryption";
    }
    out.fill(0xA5);
    d.decrypts = AesDecryptBlock(ctx, in.data(), out.data()) == 1;
    if (!d.decrypts) {
        for (auto b : out) EXPECT_EQ(b, 0xA5) << "refused decryption wrote to its output";
    } else if (reference) {
        EXPECT_EQ(AesDecryptBlock(*reference, in.data(), expect.data()), 1);
        EXPECT_EQ(out, expect) << "wrong decryption";
    }
    return d;
}

std::uint32_t Query(AesContext& ctx) {
    const std::uint8_t unused[1] = {0};
    return static_cast<std::uint32_t>(AesSetKey(ctx, unused, 0, 0));
}

struct KeyRuleCase {
    const char* name;
    std::uint32_t priorLength;  // 0: a zero-filled context that was never keyed
    std::uint8_t priorMode;
    std::uint32_t length;
    std::uint8_t mode;
    int result;
    bool encrypts;
    bool decrypts;
    std::uint32_t queryAfter;
};

const KeyRuleCase kKeyRules[] = {
    // name                               prior len mode   len         mode  res  enc    dec    query
    {"encrypt only",                         0,  0,        16,         1,    1,   true,  false, 16},
    {"decrypt only",                         0,  0,        24,         2,    1,   false, true,  24},
    {"both directions",                      0,  0,        32,         3,    1,   true,  true,  32},
    {"mode 5 acts as 1",                     0,  0,        20,         5,    1,   true,  false, 20},
    {"mode 6 acts as 2",                     0,  0,        28,         6,    1,   false, true,  28},
    {"mode 7 acts as 3",                     0,  0,        16,         7,    1,   true,  true,  16},
    {"mode 0xFF acts as 3",                  0,  0,        16,         0xFF, 1,   true,  true,  16},
    {"mode 0 refused",                       24, 3,        16,         0,    0,   false, false, 24},
    {"mode 4 refused",                       24, 3,        16,         4,    0,   false, false, 24},
    {"mode 8 refused",                       24, 3,        16,         8,    0,   false, false, 24},
    {"17-byte re-key refused",               16, 3,        17,         1,    0,   false, false, 16},
    {"length negative as signed refused",    16, 3,        0xFFFFFFF0, 1,    0,   false, false, 16},
    {"length 2^31 + 16 refused",             16, 3,        0x80000010, 1,    0,   false, false, 16},
    {"query keeps encrypt state",            24, 1,        0,          3,    24,  true,  false, 24},
    {"query keeps decrypt state",            24, 2,        0,          0,    24,  false, true,  24},
    {"query of a never-keyed context",       0,  0,        0,          1,    0,   false, false, 0},
    {"re-key narrows both to encrypt",       16, 3,        16,         1,    1,   true,  false, 16},
    {"re-key turns decrypt into encrypt",    32, 2,        24,         1,    1,   true,  false, 24},
};

TEST(Aes, KeyLengthModeQueryAndReKeyRules) {
    const auto key = CountingKey(32);
    for (const auto& c : kKeyRules) {
        SCOPED_TRACE(c.name);
        AesContext ctx{};
        if (c.priorLength != 0) {
            ASSERT_EQ(AesSetKey(ctx, key.data(), c.priorLength, c.priorMode), 1);
        }
        EXPECT_EQ(AesSetKey(ctx, key.data(), c.length, c.mode), c.result);
        AesContext reference{};
        if (c.queryAfter != 0) {
            ASSERT_EQ(AesSetKey(reference, key.data(), c.queryAfter, 3), 1);
        }
        const Directions d = Probe(ctx, &reference);
        EXPECT_EQ(d.encrypts, c.encrypts);
        EXPECT_EQ(d.decrypts, c.decrypts);
        EXPECT_EQ(Query(ctx), c.queryAfter);
    }
}

TEST(Aes, RefusesEveryLengthButTheFiveKeySizes) {
    const auto key = CountingKey(32);
    std::vector<std::uint32_t> lengths;
    for (std::uint32_t n = 1; n <= 40; ++n) lengths.push_back(n);
    for (std::uint32_t n : {48u, 64u, 256u, 65536u + 16u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu})
        lengths.push_back(n);
    for (std::uint32_t n : lengths) {
        SCOPED_TRACE(n);
        AesContext ctx{};
        ASSERT_EQ(AesSetKey(ctx, key.data(), 16, 3), 1);
        const bool valid = n == 16 || n == 20 || n == 24 || n == 28 || n == 32;
        EXPECT_EQ(AesSetKey(ctx, key.data(), n, 3), valid ? 1 : 0);
        const Directions d = Probe(ctx, nullptr);
        EXPECT_EQ(d.encrypts, valid);
        EXPECT_EQ(d.decrypts, valid);
        EXPECT_EQ(Query(ctx), valid ? n : 16u);
    }
}

// Only the two direction bits belong to the key; a reset clears the whole byte but keeps the
// key length the query reports.
TEST(Aes, ResetAndModeBitsBeyondTheDirections) {
    const auto key = CountingKey(32);
    AesContext ctx{};
    ctx.Mode = 0xF0;
    ASSERT_EQ(AesSetKey(ctx, key.data(), 24, 6), 1);
    EXPECT_EQ(ctx.Mode, 0xF2);
    EXPECT_EQ(AesSetKey(ctx, key.data(), 17, 1), 0);
    EXPECT_EQ(ctx.Mode, 0xF0);
    ASSERT_EQ(AesSetKey(ctx, key.data(), 24, 3), 1);
    EXPECT_EQ(ctx.Mode, 0xF3);

    EXPECT_EQ(AesResetContext(ctx), 1);
    EXPECT_EQ(ctx.Mode, 0);
    const Directions d = Probe(ctx, nullptr);
    EXPECT_FALSE(d.encrypts);
    EXPECT_FALSE(d.decrypts);
    EXPECT_EQ(Query(ctx), 24u);
}

// Keying again with any length gives exactly what a fresh context keyed that way gives: nothing of
// the longer schedule or the earlier rounds count survives.
TEST(Aes, ReKeyingWithAnotherLengthEqualsAFreshContext) {
    const Block plain = BlockFromHex("0f1e2d3c4b5a69788796a5b4c3d2e1f0");
    auto keyA = CountingKey(32);
    auto keyB = CountingKey(32);
    for (auto& b : keyB) b = static_cast<std::uint8_t>(0xFF - b * 3);
    for (std::uint32_t first : {16u, 20u, 24u, 28u, 32u}) {
        for (std::uint32_t second : {16u, 20u, 24u, 28u, 32u}) {
            SCOPED_TRACE(std::to_string(first) + " then " + std::to_string(second));
            AesContext reused{}, fresh{};
            ASSERT_EQ(AesSetKey(reused, keyA.data(), first, 3), 1);
            ASSERT_EQ(AesSetKey(reused, keyB.data(), second, 3), 1);
            ASSERT_EQ(AesSetKey(fresh, keyB.data(), second, 3), 1);
            Block a{}, b{};
            ASSERT_EQ(AesEncryptBlock(reused, plain.data(), a.data()), 1);
            ASSERT_EQ(AesEncryptBlock(fresh, plain.data(), b.data()), 1);
            EXPECT_EQ(a, b);
            ASSERT_EQ(AesDecryptBlock(reused, plain.data(), a.data()), 1);
            ASSERT_EQ(AesDecryptBlock(fresh, plain.data(), b.data()), 1);
            EXPECT_EQ(a, b);
        }
    }
}

// Input and output in one buffer, or overlapping at any offset either way, give the bytes that
// separate buffers give.
TEST(Aes, SharedAndOverlappingBuffers) {
    const auto key = CountingKey(32);
    for (std::uint32_t length : {16u, 32u}) {
        AesContext ctx{};
        ASSERT_EQ(AesSetKey(ctx, key.data(), length, 3), 1);
        std::uint8_t source[16];
        for (int i = 0; i < 16; ++i) source[i] = static_cast<std::uint8_t>(i * 29 + 3);
        std::uint8_t expectEnc[16], expectDec[16];
        ASSERT_EQ(AesEncryptBlock(ctx, source, expectEnc), 1);
        ASSERT_EQ(AesDecryptBlock(ctx, source, expectDec), 1);

        for (int inAt = 0; inAt < 16; ++inAt) {
            for (int outAt = 0; outAt < 16; ++outAt) {
                if (inAt != 0 && outAt != 0) continue;  // one side at the start, the other shifted
                SCOPED_TRACE("key " + std::to_string(length) + " in at " + std::to_string(inAt) +
                             ", out at " + std::to_string(outAt));
                std::uint8_t buffer[32];
                std::memcpy(buffer + inAt, source, 16);
                ASSERT_EQ(AesEncryptBlock(ctx, buffer + inAt, buffer + outAt), 1);
                EXPECT_EQ(ToHex(buffer + outAt, 16), ToHex(expectEnc, 16));
                std::memcpy(buffer + inAt, source, 16);
                ASSERT_EQ(AesDecryptBlock(ctx, buffer + inAt, buffer + outAt), 1);
                EXPECT_EQ(ToHex(buffer + outAt, 16), ToHex(expectDec, 16));
            }
        }
    }
}

}  // namespace
