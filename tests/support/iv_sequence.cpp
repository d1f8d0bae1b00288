/*
 * Stretches the first eight bytes of patternDigest into count bytes with two multiply-with-carry
 * generators.
 */
#include "tests/support/iv_sequence.h"

std::vector<std::uint8_t> ExpectedIvSequence(const char* patternDigest, std::size_t count) {
    std::uint32_t z = 0, w = 0;
    // Little-endian: bytes 01 02 03 04 give 0x04030201.
    for (int i = 3; i >= 0; --i) z = z << 8 | static_cast<std::uint8_t>(patternDigest[i]);
    for (int i = 7; i >= 4; --i) w = w << 8 | static_cast<std::uint8_t>(patternDigest[i]);
    std::vector<std::uint8_t> out;
    while (out.size() < count) {
        z = 36969u * (z & 0xFFFFu) + (z >> 16);
        w = 18000u * (w & 0xFFFFu) + (w >> 16);
        const std::uint32_t word = (z << 16) + w;
        // Low byte first; a count of 6 cuts the second word to two bytes.
        for (int k = 0; k < 4 && out.size() < count; ++k) out.push_back(static_cast<std::uint8_t>(word >> (8 * k)));
    }
    return out;
}
