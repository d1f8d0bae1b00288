// The AES tables are data; this rebuilds every entry from the field arithmetic of FIPS-197, so a
// single mistyped word fails.

#include <cstdint>

#include <gtest/gtest.h>

#include "crypto/aes_tables.h"

namespace {

// Rebuilds the expected table words from byte arithmetic and compares them with the shipped
// arrays. XTime feeds Mul, Mul drives both the inverse search in SBoxes and the column words F and
// G, and Rotl turns each word into the variant for table k. The generator is checked against fixed
// S-box values before its output judges any table.
std::uint8_t XTime(std::uint8_t a) {
    return static_cast<std::uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1B : 0x00));
}

// Shift-and-add with XOR as addition: a doubles as each bit of b is consumed, so Mul(3, y) is y ^
// XTime(y).
std::uint8_t Mul(std::uint8_t a, std::uint8_t b) {
    std::uint8_t r = 0;
    for (; b; b >>= 1, a = XTime(a))
        if (b & 1) r ^= a;
    return r;
}

// The S-box from its definition: the multiplicative inverse in GF(2^8), then the affine map.
struct SBoxes {
    std::uint8_t fwd[256];
    std::uint8_t inv[256];
    SBoxes() {
        for (int x = 0; x < 256; ++x) {
            // Zero has no inverse, so b stays 0 and fwd[0] becomes 0x63.
            std::uint8_t b = 0;
            for (int y = 1; y < 256 && x != 0; ++y)
                if (Mul(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y)) == 1)
                    b = static_cast<std::uint8_t>(y);
            std::uint8_t s = b;
            // XORs in b rotated left by 1 to 4; the cast drops bits pushed past the byte.
            for (int i = 1; i <= 4; ++i) s ^= static_cast<std::uint8_t>((b << i) | (b >> (8 - i)));
            fwd[x] = static_cast<std::uint8_t>(s ^ 0x63);
        }
        // Needs the finished fwd; because fwd is a permutation, each slot of inv is written once.
        for (int x = 0; x < 256; ++x) inv[fwd[x]] = static_cast<std::uint8_t>(x);
    }
};

std::uint32_t Word(std::uint8_t r0, std::uint8_t r1, std::uint8_t r2, std::uint8_t r3) {
    return static_cast<std::uint32_t>(r0) | static_cast<std::uint32_t>(r1) << 8 |
           static_cast<std::uint32_t>(r2) << 16 | static_cast<std::uint32_t>(r3) << 24;
}

// The zero case avoids a shift by 32, which is undefined for a 32-bit value.
std::uint32_t Rotl(std::uint32_t w, int n) { return n == 0 ? w : (w << n) | (w >> (32 - n)); }

// r0 lands in the lowest byte: F(0x63) is 0xA56363C6.
std::uint32_t F(std::uint8_t y) { return Word(Mul(2, y), y, y, Mul(3, y)); }
std::uint32_t G(std::uint8_t y) { return Word(Mul(0x0E, y), Mul(0x09, y), Mul(0x0D, y), Mul(0x0B, y)); }

TEST(AesTables, EveryEntryFollowsFromTheSBox) {
    const SBoxes s;
    // Anchors of the generator itself (FIPS-197 Figure 7 and Section 5.1.1's example).
    ASSERT_EQ(s.fwd[0x00], 0x63);
    ASSERT_EQ(s.fwd[0x53], 0xED);
    ASSERT_EQ(s.fwd[0xFF], 0x16);

    for (int k = 0; k < 4; ++k) {
        for (int x = 0; x < 256; ++x) {
            // AesInvMixTables is indexed by the raw byte, with no S-box step, hence G(b).
            const auto b = static_cast<std::uint8_t>(x);
            const struct {
                const char* group;
                std::uint32_t actual;
                std::uint32_t expected;
            } entries[] = {
                {"AesFwdTables", AesFwdTables[k][x], Rotl(F(s.fwd[x]), 8 * k)},
                {"AesInvTables", AesInvTables[k][x], Rotl(G(s.inv[x]), 8 * k)},
                {"AesFwdLastTables", AesFwdLastTables[k][x], static_cast<std::uint32_t>(s.fwd[x]) << (8 * k)},
                {"AesInvLastTables", AesInvLastTables[k][x], static_cast<std::uint32_t>(s.inv[x]) << (8 * k)},
                {"AesInvMixTables", AesInvMixTables[k][x], Rotl(G(b), 8 * k)},
            };
            for (const auto& e : entries) {
                if (e.actual != e.expected) {
                    // Non-fatal, so one run lists every wrong entry; std::hex stays in force for
                    // both values.
                    ADD_FAILURE() << e.group << "[" << k << "][0x" << std::hex << x << "] is 0x"
                                  << e.actual << ", expected 0x" << e.expected;
                }
            }
        }
    }
}

TEST(AesTables, RoundConstantsArePowersOfTwoInTheField) {
    std::uint8_t power = 1;
    // Doubling runs 0x01 to 0x80, then reduces to 0x1B at i = 8 and 0x36 at i = 9.
    for (int i = 0; i < 10; ++i, power = XTime(power)) {
        SCOPED_TRACE(i);
        EXPECT_EQ(AesRoundConstants[i], static_cast<std::uint32_t>(power));
    }
    EXPECT_EQ(AesRoundConstants[9], 0x36u);  // FIPS-197 Rcon[10]
}

}  // namespace
