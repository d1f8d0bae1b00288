#pragma once
// AES block cipher (FIPS-197) for 16-, 24- and 32-byte keys, plus 20- and 28-byte keys through the
// general Rijndael key schedule with a four-word block (11 and 13 rounds). Table driven and not
// constant-time: it makes data-dependent table look-ups. One call encrypts or decrypts exactly one
// 16-byte block; chaining belongs to the stream codec.

#include <cstdint>

// The round keys of one key. A zero-filled context is unkeyed and refuses both directions.
struct AesContext {
    std::uint32_t KeyWords;          // length of the key last accepted, in words: 4..8
    std::uint32_t Rounds;            // KeyWords + 6
    std::uint32_t EncSchedule[64];   // round key r is words 4r..4r+3
    std::uint32_t DecSchedule[64];   // equivalent-inverse-cipher round keys, same layout
    std::uint8_t Mode;               // bit 0: may encrypt; bit 1: may decrypt
};

inline constexpr std::uint8_t AesModeEncrypt = 1;
inline constexpr std::uint8_t AesModeDecrypt = 2;

// Sets Mode to 0 and changes nothing else; returns 1.
std::int16_t AesResetContext(AesContext& context);

// Accepts key lengths 16, 20, 24, 28, 32 with a mode having bit 0 or 1 set: returns 1.
// Length 0 is the query form: returns KeyWords * 4 and changes nothing.
// Any other call clears bits 0 and 1 of Mode (the context then refuses both directions) and
// returns 0; the old schedules stay but can no longer be used.
std::int16_t AesSetKey(AesContext& context, const std::uint8_t* key, std::uint32_t keyLength,
                       std::uint8_t mode);

// 1 when done; 0 when the direction is not enabled, with the output untouched. Input and output
// may be the same buffer or overlap.
std::int16_t AesEncryptBlock(const AesContext& context, const std::uint8_t* input, std::uint8_t* output);
std::int16_t AesDecryptBlock(const AesContext& context, const std::uint8_t* input, std::uint8_t* output);
