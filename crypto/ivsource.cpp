#include "crypto/ivsource.h"

#include <cstdio>

#include "crypto/sha1.h"
#include "platform/rtl/localtime.h"

namespace IvGeneratorState {
std::int32_t NeedsSeed = 1;
std::int32_t ByteIndex = 4;
std::uint32_t Words[2] = {0, 0};
std::uint32_t Output = 0;
}  // namespace IvGeneratorState

void SeedIvGenerator(std::uint32_t words[2]) {
    dostime now{};
    gettime(&now);

    std::uint8_t pattern[40];
    for (int i = 0; i < 40; i += 5) {
        pattern[i] = now.ti_hour;
        pattern[i + 1] = now.ti_min;
        pattern[i + 2] = now.ti_sec;
        pattern[i + 3] = now.ti_hund;
        pattern[i + 4] = static_cast<std::uint8_t>(now.ti_hund ^ now.ti_sec);
    }

    Sha1State state;
    std::uint8_t digest[20];
    // With a valid state and 40 bytes none of these can fail; their statuses carry nothing.
    (void)Hasher.Reset(&state);
    (void)Hasher.Input(&state, pattern, sizeof pattern);
    (void)Hasher.Result(&state, digest);
    for (int i = 0; i < 20; ++i) std::snprintf(Hasher.HexText + 2 * i, 3, "%02X", digest[i]);

    // The seed words are the character codes of the first eight hex digits, never zero, so the
    // generator can never fall into its all-zero fixed point.
    const auto* hex = reinterpret_cast<const std::uint8_t*>(Hasher.HexText);
    for (int j = 0; j < 2; ++j) {
        const std::uint8_t* c = hex + 4 * j;
        words[j] = static_cast<std::uint32_t>(c[0]) | static_cast<std::uint32_t>(c[1]) << 8 |
                   static_cast<std::uint32_t>(c[2]) << 16 | static_cast<std::uint32_t>(c[3]) << 24;
    }
}

void FillRandom(std::uint8_t* buffer, std::int32_t count) {
    using namespace IvGeneratorState;
    if (NeedsSeed) {
        NeedsSeed = 0;
        SeedIvGenerator(Words);
    }
    for (std::int32_t i = 0; i < count; ++i) {
        if (ByteIndex == 4) {
            Words[0] = 36969u * (Words[0] & 0xFFFF) + (Words[0] >> 16);
            Words[1] = 18000u * (Words[1] & 0xFFFF) + (Words[1] >> 16);
            Output = (Words[0] << 16) + Words[1];
            ByteIndex = 0;
        }
        buffer[i] = static_cast<std::uint8_t>(Output >> (8 * ByteIndex));
        ++ByteIndex;
    }
}
