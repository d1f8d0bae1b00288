#include "crypto/aes.h"

#include "crypto/aes_tables.h"

namespace {

// The cipher's one byte-order convention: a column (or key word) is the little-endian reading of
// four bytes, so row r of the FIPS-197 state sits in bits 8r..8r+7.
inline std::uint32_t load32_le(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline void store32_le(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

inline std::uint32_t Row0(std::uint32_t w) { return w & 0xFF; }
inline std::uint32_t Row1(std::uint32_t w) { return (w >> 8) & 0xFF; }
inline std::uint32_t Row2(std::uint32_t w) { return (w >> 16) & 0xFF; }
inline std::uint32_t Row3(std::uint32_t w) { return w >> 24; }

const auto& FL = AesFwdLastTables;

inline std::uint32_t SubWord(std::uint32_t t) {
    return FL[0][Row0(t)] ^ FL[1][Row1(t)] ^ FL[2][Row2(t)] ^ FL[3][Row3(t)];
}

// SubWord(RotWord(t)): RotWord moves row 1 to row 0, so each row's byte goes through the table of
// the row below it.
inline std::uint32_t SubRotWord(std::uint32_t t) {
    return FL[0][Row1(t)] ^ FL[1][Row2(t)] ^ FL[2][Row3(t)] ^ FL[3][Row0(t)];
}

// Each pass of these loops produces Nk words. The last pass may run past 4 * (Rounds + 1) words;
// the schedule has room for 64 words, which is exactly eight passes of the 32-byte key.
void ExpandKey4(std::uint32_t* w, std::uint32_t total) {
    for (std::uint32_t i = 4; i < total; i += 4) {
        w[i] = w[i - 4] ^ SubRotWord(w[i - 1]) ^ AesRoundConstants[i / 4 - 1];
        w[i + 1] = w[i - 3] ^ w[i];
        w[i + 2] = w[i - 2] ^ w[i + 1];
        w[i + 3] = w[i - 1] ^ w[i + 2];
    }
}

void ExpandKey5(std::uint32_t* w, std::uint32_t total) {
    for (std::uint32_t i = 5; i < total; i += 5) {
        w[i] = w[i - 5] ^ SubRotWord(w[i - 1]) ^ AesRoundConstants[i / 5 - 1];
        w[i + 1] = w[i - 4] ^ w[i];
        w[i + 2] = w[i - 3] ^ w[i + 1];
        w[i + 3] = w[i - 2] ^ w[i + 2];
        w[i + 4] = w[i - 1] ^ w[i + 3];
    }
}

void ExpandKey6(std::uint32_t* w, std::uint32_t total) {
    for (std::uint32_t i = 6; i < total; i += 6) {
        w[i] = w[i - 6] ^ SubRotWord(w[i - 1]) ^ AesRoundConstants[i / 6 - 1];
        w[i + 1] = w[i - 5] ^ w[i];
        w[i + 2] = w[i - 4] ^ w[i + 1];
        w[i + 3] = w[i - 3] ^ w[i + 2];
        w[i + 4] = w[i - 2] ^ w[i + 3];
        w[i + 5] = w[i - 1] ^ w[i + 4];
    }
}

// From seven key words on, the word four places into each pass also goes through SubWord.
void ExpandKey7(std::uint32_t* w, std::uint32_t total) {
    for (std::uint32_t i = 7; i < total; i += 7) {
        w[i] = w[i - 7] ^ SubRotWord(w[i - 1]) ^ AesRoundConstants[i / 7 - 1];
        w[i + 1] = w[i - 6] ^ w[i];
        w[i + 2] = w[i - 5] ^ w[i + 1];
        w[i + 3] = w[i - 4] ^ w[i + 2];
        w[i + 4] = w[i - 3] ^ SubWord(w[i + 3]);
        w[i + 5] = w[i - 2] ^ w[i + 4];
        w[i + 6] = w[i - 1] ^ w[i + 5];
    }
}

void ExpandKey8(std::uint32_t* w, std::uint32_t total) {
    for (std::uint32_t i = 8; i < total; i += 8) {
        w[i] = w[i - 8] ^ SubRotWord(w[i - 1]) ^ AesRoundConstants[i / 8 - 1];
        w[i + 1] = w[i - 7] ^ w[i];
        w[i + 2] = w[i - 6] ^ w[i + 1];
        w[i + 3] = w[i - 5] ^ w[i + 2];
        w[i + 4] = w[i - 4] ^ SubWord(w[i + 3]);
        w[i + 5] = w[i - 3] ^ w[i + 4];
        w[i + 6] = w[i - 2] ^ w[i + 5];
        w[i + 7] = w[i - 1] ^ w[i + 6];
    }
}

inline std::uint32_t InvMixColumn(std::uint32_t v) {
    const auto& IM = AesInvMixTables;
    return IM[0][Row0(v)] ^ IM[1][Row1(v)] ^ IM[2][Row2(v)] ^ IM[3][Row3(v)];
}

// The equivalent inverse cipher: round keys in reverse order, with InvMixColumns already applied
// to all but the first and the last, so decryption rounds have the same shape as encryption ones.
void BuildDecSchedule(AesContext& context) {
    const std::uint32_t nr = context.Rounds;
    const std::uint32_t* w = context.EncSchedule;
    std::uint32_t* d = context.DecSchedule;
    for (int c = 0; c < 4; ++c) {
        d[c] = w[4 * nr + c];
        d[4 * nr + c] = w[c];
    }
    for (std::uint32_t k = 1; k < nr; ++k) {
        for (std::uint32_t c = 0; c < 4; ++c) d[4 * k + c] = InvMixColumn(w[4 * (nr - k) + c]);
    }
}

}  // namespace

std::int16_t AesResetContext(AesContext& context) {
    context.Mode = 0;
    return 1;
}

std::int16_t AesSetKey(AesContext& context, const std::uint8_t* key, std::uint32_t keyLength,
                       std::uint8_t mode) {
    const std::uint8_t directions = mode & 0x3;
    const bool lengthOk = keyLength >= 16 && keyLength <= 32 && keyLength % 4 == 0;
    if (!lengthOk || directions == 0) {
        if (keyLength == 0) return static_cast<std::int16_t>(context.KeyWords * 4);
        // A failed re-key must never leave the previous key usable.
        context.Mode &= static_cast<std::uint8_t>(~0x3u);
        return 0;
    }

    context.Mode = static_cast<std::uint8_t>((context.Mode & ~0x3u) | directions);
    context.KeyWords = keyLength / 4;
    context.Rounds = context.KeyWords + 6;

    std::uint32_t* w = context.EncSchedule;
    for (std::uint32_t i = 0; i < context.KeyWords; ++i) w[i] = load32_le(key + 4 * i);
    const std::uint32_t total = 4 * (context.Rounds + 1);
    switch (context.KeyWords - 4) {
    case 0: ExpandKey4(w, total); break;
    case 1: ExpandKey5(w, total); break;
    case 2: ExpandKey6(w, total); break;
    case 3: ExpandKey7(w, total); break;
    case 4: ExpandKey8(w, total); break;
    }

    if (directions & AesModeDecrypt) BuildDecSchedule(context);
    return 1;
}

// One full round: t = round(s) with round key rk. Encryption takes column c + j for row j (ShiftRows
// to the left), decryption column c - j (InvShiftRows to the right).
#define AES_FWD_ROUND(t, s, rk)                                                              \
    t##0 = T[0][Row0(s##0)] ^ T[1][Row1(s##1)] ^ T[2][Row2(s##2)] ^ T[3][Row3(s##3)] ^ (rk)[0]; \
    t##1 = T[0][Row0(s##1)] ^ T[1][Row1(s##2)] ^ T[2][Row2(s##3)] ^ T[3][Row3(s##0)] ^ (rk)[1]; \
    t##2 = T[0][Row0(s##2)] ^ T[1][Row1(s##3)] ^ T[2][Row2(s##0)] ^ T[3][Row3(s##1)] ^ (rk)[2]; \
    t##3 = T[0][Row0(s##3)] ^ T[1][Row1(s##0)] ^ T[2][Row2(s##1)] ^ T[3][Row3(s##2)] ^ (rk)[3]

#define AES_INV_ROUND(t, s, rk)                                                              \
    t##0 = T[0][Row0(s##0)] ^ T[1][Row1(s##3)] ^ T[2][Row2(s##2)] ^ T[3][Row3(s##1)] ^ (rk)[0]; \
    t##1 = T[0][Row0(s##1)] ^ T[1][Row1(s##0)] ^ T[2][Row2(s##3)] ^ T[3][Row3(s##2)] ^ (rk)[1]; \
    t##2 = T[0][Row0(s##2)] ^ T[1][Row1(s##1)] ^ T[2][Row2(s##0)] ^ T[3][Row3(s##3)] ^ (rk)[2]; \
    t##3 = T[0][Row0(s##3)] ^ T[1][Row1(s##2)] ^ T[2][Row2(s##1)] ^ T[3][Row3(s##0)] ^ (rk)[3]

// Straight-line code for fourteen rounds; the dispatch on Rounds - 10 enters it where exactly
// Rounds rounds remain. The state alternates between s and t, so the entry loads the buffer that
// its first round reads. Round r always uses round key r, whatever the entry.
#define AES_BLOCK_BODY(ROUND)                                                   \
    const std::uint32_t* rk = sched + 4;                                        \
    switch (context.Rounds - 10) {                                              \
    case 4: s0 = x0; s1 = x1; s2 = x2; s3 = x3; goto rounds14;                  \
    case 3: t0 = x0; t1 = x1; t2 = x2; t3 = x3; goto rounds13;                  \
    case 2: s0 = x0; s1 = x1; s2 = x2; s3 = x3; goto rounds12;                  \
    case 1: t0 = x0; t1 = x1; t2 = x2; t3 = x3; goto rounds11;                  \
    default: s0 = x0; s1 = x1; s2 = x2; s3 = x3; goto rounds10;                 \
    }                                                                           \
    rounds14: ROUND(t, s, rk); rk += 4;                                         \
    rounds13: ROUND(s, t, rk); rk += 4;                                         \
    rounds12: ROUND(t, s, rk); rk += 4;                                         \
    rounds11: ROUND(s, t, rk); rk += 4;                                         \
    rounds10: ROUND(t, s, rk); rk += 4;                                         \
    ROUND(s, t, rk); rk += 4;                                                   \
    ROUND(t, s, rk); rk += 4;                                                   \
    ROUND(s, t, rk); rk += 4;                                                   \
    ROUND(t, s, rk); rk += 4;                                                   \
    ROUND(s, t, rk); rk += 4;                                                   \
    ROUND(t, s, rk); rk += 4;                                                   \
    ROUND(s, t, rk); rk += 4;                                                   \
    ROUND(t, s, rk); rk += 4

std::int16_t AesEncryptBlock(const AesContext& context, const std::uint8_t* input,
                             std::uint8_t* output) {
    if ((context.Mode & AesModeEncrypt) == 0) return 0;
    const std::uint32_t* sched = context.EncSchedule;
    const auto& T = AesFwdTables;
    // The whole input is read before any output byte is written, so the buffers may overlap.
    const std::uint32_t x0 = load32_le(input) ^ sched[0];
    const std::uint32_t x1 = load32_le(input + 4) ^ sched[1];
    const std::uint32_t x2 = load32_le(input + 8) ^ sched[2];
    const std::uint32_t x3 = load32_le(input + 12) ^ sched[3];
    std::uint32_t s0, s1, s2, s3, t0, t1, t2, t3;

    AES_BLOCK_BODY(AES_FWD_ROUND);

    // The last round has no MixColumns: the last-round tables hold the bare S-box byte in its row.
    const auto& L = AesFwdLastTables;
    store32_le(output,      L[0][Row0(t0)] ^ L[1][Row1(t1)] ^ L[2][Row2(t2)] ^ L[3][Row3(t3)] ^ rk[0]);
    store32_le(output + 4,  L[0][Row0(t1)] ^ L[1][Row1(t2)] ^ L[2][Row2(t3)] ^ L[3][Row3(t0)] ^ rk[1]);
    store32_le(output + 8,  L[0][Row0(t2)] ^ L[1][Row1(t3)] ^ L[2][Row2(t0)] ^ L[3][Row3(t1)] ^ rk[2]);
    store32_le(output + 12, L[0][Row0(t3)] ^ L[1][Row1(t0)] ^ L[2][Row2(t1)] ^ L[3][Row3(t2)] ^ rk[3]);
    return 1;
}

std::int16_t AesDecryptBlock(const AesContext& context, const std::uint8_t* input,
                             std::uint8_t* output) {
    if ((context.Mode & AesModeDecrypt) == 0) return 0;
    const std::uint32_t* sched = context.DecSchedule;
    const auto& T = AesInvTables;
    const std::uint32_t x0 = load32_le(input) ^ sched[0];
    const std::uint32_t x1 = load32_le(input + 4) ^ sched[1];
    const std::uint32_t x2 = load32_le(input + 8) ^ sched[2];
    const std::uint32_t x3 = load32_le(input + 12) ^ sched[3];
    std::uint32_t s0, s1, s2, s3, t0, t1, t2, t3;

    AES_BLOCK_BODY(AES_INV_ROUND);

    const auto& L = AesInvLastTables;
    store32_le(output,      L[0][Row0(t0)] ^ L[1][Row1(t3)] ^ L[2][Row2(t2)] ^ L[3][Row3(t1)] ^ rk[0]);
    store32_le(output + 4,  L[0][Row0(t1)] ^ L[1][Row1(t0)] ^ L[2][Row2(t3)] ^ L[3][Row3(t2)] ^ rk[1]);
    store32_le(output + 8,  L[0][Row0(t2)] ^ L[1][Row1(t1)] ^ L[2][Row2(t0)] ^ L[3][Row3(t3)] ^ rk[2]);
    store32_le(output + 12, L[0][Row0(t3)] ^ L[1][Row1(t2)] ^ L[2][Row2(t1)] ^ L[3][Row3(t0)] ^ rk[3]);
    return 1;
}
