// Initialisation-vector source: with the time of day fixed, the byte sequence follows from the
// generator's rules, worked out independently of the code under test (tests/support).

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crypto/ivsource.h"
#include "crypto/sha1.h"
#include "platform/rtl/localtime.h"
#include "tests/support/iv_sequence.h"

namespace {

// Puts the process-wide generator back to its state at process start, and the clock back to real
// time afterwards.
class IvSource : public ::testing::Test {
protected:
    void SetUp() override { Restart(); }
    void TearDown() override { ClearTimeOfDayForTesting(); }
    static void Restart() {
        IvGeneratorState::NeedsSeed = 1;
        IvGeneratorState::ByteIndex = 4;
        IvGeneratorState::Words[0] = 0;
        IvGeneratorState::Words[1] = 0;
        IvGeneratorState::Output = 0;
    }
};

struct SeedCase {
    const char* name;
    unsigned char hour, minute, second, hundredths;
    // SHA-1 of the 40-byte pattern (hour, minute, second, hundredths, hundredths ^ second) x 8,
    // computed with Python's hashlib.
    const char* patternDigest;
    std::vector<int> calls;  // byte counts of successive FillRandom calls
};

const SeedCase kSeeds[] = {
    {"afternoon: an IV then one length byte", 13, 45, 27, 8, "344A860763251F67A5A095F3D6E34A94B73F69A1", {16, 1}},
    {"hour 0 and hundredths equal to seconds", 0, 7, 33, 33, "D4FD7EFB51F2CF0AADC4790BFE9FF7D13E494CD4", {16, 1}},
    {"midnight: all-zero pattern", 0, 0, 0, 0, "B80DE5D138758541C5F05265AD144AB9FA86D1DB", {16, 1, 16, 1}},
    {"last hundredth of the day, IV starting mid-word", 23, 59, 59, 99,
     "34FA246E08F5F9E7FA9C03CED8B079F60AF4EAFA", {1, 16, 1, 3, 16}},
};

TEST_F(IvSource, SequenceFollowsFromTheTimeOfDay) {
    for (const auto& c : kSeeds) {
        SCOPED_TRACE(c.name);
        Restart();
        SetTimeOfDayForTesting(c.hour, c.minute, c.second, c.hundredths);
        std::memset(Hasher.HexText, 'p', 40);  // a password digest that seeding replaces
        Hasher.HexText[40] = '\0';

        std::size_t total = 0;
        for (int n : c.calls) total += static_cast<std::size_t>(n);
        const std::vector<std::uint8_t> expect = ExpectedIvSequence(c.patternDigest, total);

        std::size_t at = 0;
        for (int n : c.calls) {
            std::vector<std::uint8_t> got(static_cast<std::size_t>(n) + 1, 0xEE);
            FillRandom(got.data(), n);
            EXPECT_EQ(got.back(), 0xEE) << "wrote past the count";
            got.pop_back();
            const std::vector<std::uint8_t> want(expect.begin() + static_cast<long>(at),
                                                 expect.begin() + static_cast<long>(at) + n);
            EXPECT_EQ(got, want) << "call of " << n << " bytes at position " << at;
            at += static_cast<std::size_t>(n);
        }
        // Seeding leaves its digest where a text digest would be.
        EXPECT_STREQ(Hasher.HexText, c.patternDigest);
    }
}

// The first call seeds even when it asks for nothing; later calls of 0 or less change nothing,
// and a later change of the clock does not reseed.
TEST_F(IvSource, FirstCallSeedsWhateverItsCount) {
    SetTimeOfDayForTesting(13, 45, 27, 8);
    std::uint8_t untouched[4] = {1, 2, 3, 4};
    FillRandom(untouched, 0);
    EXPECT_EQ(IvGeneratorState::NeedsSeed, 0);
    EXPECT_EQ(IvGeneratorState::ByteIndex, 4);
    EXPECT_EQ(IvGeneratorState::Words[0], 0x41343433u);  // "344A", first character lowest
    EXPECT_EQ(IvGeneratorState::Words[1], 0x37303638u);  // "8607"
    EXPECT_STREQ(Hasher.HexText, "344A860763251F67A5A095F3D6E34A94B73F69A1");

    SetTimeOfDayForTesting(0, 0, 0, 0);
    FillRandom(untouched, -5);
    EXPECT_EQ(untouched[0], 1);
    EXPECT_EQ(untouched[3], 4);
    std::uint8_t got[5];
    FillRandom(got, 5);
    const auto expect = ExpectedIvSequence("344A860763251F67A5A095F3D6E34A94B73F69A1", 5);
    EXPECT_EQ(std::vector<std::uint8_t>(got, got + 5), expect);
    EXPECT_EQ(IvGeneratorState::ByteIndex, 1);
}

}  // namespace
