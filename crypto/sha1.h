#pragma once
// SHA-1 (FIPS 180-1) in the structure of the RFC 3174 reference code: five core operations on a
// Sha1State, and two entry operations that give a digest as 40 uppercase hexadecimal digits.

#include <cstdint>

#include "platform/rtl/ansistring.h"

struct Sha1State {
    std::uint32_t Hash[5];       // H0..H4; the digest after Result
    std::uint32_t LengthLow;     // message length in bits, low word
    std::uint32_t LengthHigh;    // message length in bits, high word
    std::int32_t BlockIndex;     // bytes waiting in Block: 0..63 between calls
    std::uint8_t Block[64];      // the 512-bit block being filled
    std::int32_t Computed;       // 1 once Result has completed the message
    std::int32_t Corrupted;      // 0, or sticky 1 (length overflow) / 3 (input after Result)
};

// Core statuses.
inline constexpr int Sha1Success = 0;
inline constexpr int Sha1Null = 1;        // null pointer; also the sticky length-overflow value
inline constexpr int Sha1StateError = 3;  // input after Result; sticky

class Sha1Hasher {
public:
    int Reset(Sha1State* state);
    int Input(Sha1State* state, const std::uint8_t* data, std::uint32_t count);
    int Result(Sha1State* state, std::uint8_t digest[20]);
    void ProcessBlock(Sha1State* state);
    void PadMessage(Sha1State* state);

    // HexText = digest of the text's bytes (without the zero) as 40 uppercase digits and a zero.
    // 1 when written, 0 when a core operation failed (HexText then reads as empty).
    int HashTextHex(const char* text);
    // buffer (room for 41) = digest of the whole file; 1, 0 on a core failure, -100 when the file
    // does not open. On 0 and -100 the buffer is left as it was.
    int HashFileHex(char* buffer, AnsiString path);

    char HexText[41];

    static std::uint8_t ReadBuffer[65536];  // shared by every HashFileHex; never on the stack
};

extern Sha1Hasher Hasher;
