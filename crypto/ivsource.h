#pragma once
// Random bytes for initialisation vectors and length bytes: a multiply-with-carry generator of two
// 32-bit words (multipliers 36969 and 18000), seeded once per process from the local time of day
// through SHA-1. Not a cryptographic generator; the container formats depend on its sequence only
// in that every IV comes from it.

#include <cstdint>

// The generator's process-wide state; never reset after start (tests may set it back).
namespace IvGeneratorState {
extern std::int32_t NeedsSeed;   // 1 until the first FillRandom
extern std::int32_t ByteIndex;   // next byte of Output to hand out, 0..3; 4: step first
extern std::uint32_t Words[2];   // word 0 (multiplier 36969), word 1 (multiplier 18000)
extern std::uint32_t Output;     // word of the last step, handed out lowest byte first
}  // namespace IvGeneratorState

// Writes the next count bytes of the sequence; nothing for count <= 0. The first call of the
// process seeds the generator first, whatever its count.
void FillRandom(std::uint8_t* buffer, std::int32_t count);

// Sets both words from the local time (gettime); overwrites Hasher.HexText.
void SeedIvGenerator(std::uint32_t words[2]);
