#include "crypto/sha1.h"

#include "crypto/wipe.h"

#include <cstdio>
#include <cstring>

#include "platform/rtl/filehandles.h"

Sha1Hasher Hasher;
std::uint8_t Sha1Hasher::ReadBuffer[65536];

namespace {

// FIPS 180-1 initial chaining value and round constants.
constexpr std::uint32_t kInitialHash[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
constexpr std::uint32_t K0 = 0x5A827999;
constexpr std::uint32_t K1 = 0x6ED9EBA1;
constexpr std::uint32_t K2 = 0x8F1BBCDC;
constexpr std::uint32_t K3 = 0xCA62C1D6;

inline std::uint32_t rotl32(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline std::uint32_t load32_be(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

inline void store32_be(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

void WriteHex(char* out, const std::uint8_t digest[20]) {
    for (int i = 0; i < 20; ++i) std::snprintf(out + 2 * i, 3, "%02X", digest[i]);
}

}  // namespace

int Sha1Hasher::Reset(Sha1State* state) {
    if (state == nullptr) return Sha1Null;
    state->LengthLow = 0;
    state->LengthHigh = 0;
    state->BlockIndex = 0;
    std::memcpy(state->Hash, kInitialHash, sizeof kInitialHash);
    state->Computed = 0;
    state->Corrupted = 0;
    return Sha1Success;
}

int Sha1Hasher::Input(Sha1State* state, const std::uint8_t* data, std::uint32_t count) {
    if (count == 0) return Sha1Success;
    if (state == nullptr || data == nullptr) return Sha1Null;
    if (state->Computed) {
        state->Corrupted = Sha1StateError;
        return Sha1StateError;
    }
    if (state->Corrupted) return state->Corrupted;

    while (count > 0 && state->Corrupted == 0) {
        // Whole blocks are taken 64 bytes at a time while the bit length cannot reach 2^64 within
        // them; what is left goes byte by byte, where an overflow stops at the very byte.
        const std::uint64_t bits =
            (static_cast<std::uint64_t>(state->LengthHigh) << 32) | state->LengthLow;
        if (state->BlockIndex == 0 && count >= 64 && bits < ~std::uint64_t{0} - 512) {
            std::memcpy(state->Block, data, 64);
            const std::uint64_t next = bits + 512;
            state->LengthLow = static_cast<std::uint32_t>(next);
            state->LengthHigh = static_cast<std::uint32_t>(next >> 32);
            ProcessBlock(state);
            data += 64;
            count -= 64;
            continue;
        }
        state->Block[state->BlockIndex++] = *data;
        state->LengthLow += 8;
        if (state->LengthLow == 0) {
            state->LengthHigh++;
            if (state->LengthHigh == 0) state->Corrupted = Sha1Null;
        }
        if (state->BlockIndex == 64) ProcessBlock(state);
        ++data;
        --count;
    }
    // An overflow ending the loop is reported by the next call, not this one.
    return Sha1Success;
}

// Step macros over a 16-word circular schedule: W[t] for t >= 16 is rebuilt in place from the
// four words that FIPS 180-1 combines, so the expansion to 80 words costs no 320-byte array.
#define SHA1_W(t)                                                                  \
    (w[(t) & 15] = rotl32(w[((t) + 13) & 15] ^ w[((t) + 8) & 15] ^ w[((t) + 2) & 15] ^ \
                          w[(t) & 15], 1))
#define SHA1_STEP(a, b, c, d, e, f, k, wt)          \
    e += rotl32(a, 5) + (f) + (k) + (wt);           \
    b = rotl32(b, 30)
#define SHA1_CH(b, c, d) (((c ^ d) & b) ^ d)
#define SHA1_PARITY(b, c, d) (b ^ c ^ d)
#define SHA1_MAJ(b, c, d) ((b & c) | ((b | c) & d))
// Five steps with the working words renamed instead of moved.
#define SHA1_FIVE(F, k, W, t)                            \
    SHA1_STEP(a, b, c, d, e, F(b, c, d), k, W(t));       \
    SHA1_STEP(e, a, b, c, d, F(a, b, c), k, W(t + 1));   \
    SHA1_STEP(d, e, a, b, c, F(e, a, b), k, W(t + 2));   \
    SHA1_STEP(c, d, e, a, b, F(d, e, a), k, W(t + 3));   \
    SHA1_STEP(b, c, d, e, a, F(c, d, e), k, W(t + 4))
#define SHA1_W0(t) w[t]

void Sha1Hasher::ProcessBlock(Sha1State* state) {
    std::uint32_t w[16];
    for (int t = 0; t < 16; ++t) w[t] = load32_be(state->Block + 4 * t);

    std::uint32_t a = state->Hash[0], b = state->Hash[1], c = state->Hash[2], d = state->Hash[3],
                  e = state->Hash[4];

    SHA1_FIVE(SHA1_CH, K0, SHA1_W0, 0);
    SHA1_FIVE(SHA1_CH, K0, SHA1_W0, 5);
    SHA1_FIVE(SHA1_CH, K0, SHA1_W0, 10);
    SHA1_STEP(a, b, c, d, e, SHA1_CH(b, c, d), K0, w[15]);
    SHA1_STEP(e, a, b, c, d, SHA1_CH(a, b, c), K0, SHA1_W(16));
    SHA1_STEP(d, e, a, b, c, SHA1_CH(e, a, b), K0, SHA1_W(17));
    SHA1_STEP(c, d, e, a, b, SHA1_CH(d, e, a), K0, SHA1_W(18));
    SHA1_STEP(b, c, d, e, a, SHA1_CH(c, d, e), K0, SHA1_W(19));

    SHA1_FIVE(SHA1_PARITY, K1, SHA1_W, 20);
    SHA1_FIVE(SHA1_PARITY, K1, SHA1_W, 25);
    SHA1_FIVE(SHA1_PARITY, K1, SHA1_W, 30);
    SHA1_FIVE(SHA1_PARITY, K1, SHA1_W, 35);

    SHA1_FIVE(SHA1_MAJ, K2, SHA1_W, 40);
    SHA1_FIVE(SHA1_MAJ, K2, SHA1_W, 45);
    SHA1_FIVE(SHA1_MAJ, K2, SHA1_W, 50);
    SHA1_FIVE(SHA1_MAJ, K2, SHA1_W, 55);

    SHA1_FIVE(SHA1_PARITY, K3, SHA1_W, 60);
    SHA1_FIVE(SHA1_PARITY, K3, SHA1_W, 65);
    SHA1_FIVE(SHA1_PARITY, K3, SHA1_W, 70);
    SHA1_FIVE(SHA1_PARITY, K3, SHA1_W, 75);

    state->Hash[0] += a;
    state->Hash[1] += b;
    state->Hash[2] += c;
    state->Hash[3] += d;
    state->Hash[4] += e;
    state->BlockIndex = 0;
}

void Sha1Hasher::PadMessage(Sha1State* state) {
    // When fewer than 8 bytes are left after the 0x80 marker, the length does not fit: this block
    // is padded and processed, and the length goes into a second, otherwise empty block.
    const bool needsSecondBlock = state->BlockIndex > 55;
    state->Block[state->BlockIndex++] = 0x80;
    if (needsSecondBlock) {
        while (state->BlockIndex < 64) state->Block[state->BlockIndex++] = 0;
        ProcessBlock(state);
    }
    while (state->BlockIndex < 56) state->Block[state->BlockIndex++] = 0;
    store32_be(state->Block + 56, state->LengthHigh);
    store32_be(state->Block + 60, state->LengthLow);
    ProcessBlock(state);
}

int Sha1Hasher::Result(Sha1State* state, std::uint8_t digest[20]) {
    if (state == nullptr || digest == nullptr) return Sha1Null;
    if (state->Corrupted) return state->Corrupted;
    if (!state->Computed) {
        PadMessage(state);
        // The block held message bytes; nothing of the message stays behind in the state.
        std::memset(state->Block, 0, sizeof state->Block);
        state->LengthLow = 0;
        state->LengthHigh = 0;
        state->Computed = 1;
    }
    for (int i = 0; i < 20; ++i)
        digest[i] = static_cast<std::uint8_t>(state->Hash[i / 4] >> (8 * (3 - i % 4)));
    return Sha1Success;
}

int Sha1Hasher::HashTextHex(const char* text) {
    // A failure below leaves HexText reading as an empty text.
    std::memset(HexText, 0, 20);
    if (text == nullptr) return 0;
    Sha1State state;
    std::uint8_t digest[20];
    const bool done =
        Reset(&state) == Sha1Success &&
        Input(&state, reinterpret_cast<const std::uint8_t*>(text),
              static_cast<std::uint32_t>(std::strlen(text))) == Sha1Success &&
        Result(&state, digest) == Sha1Success;
    if (done) WriteHex(HexText, digest);
    // The text digest of a password is its key: the copies on the stack are cleared.
    WipeBytes(&state, sizeof state);
    WipeBytes(digest, sizeof digest);
    return done ? 1 : 0;
}

int Sha1Hasher::HashFileHex(char* buffer, AnsiString path) {
    const int handle = FileOpen(path, fmOpenRead);
    if (handle <= 0) return -100;

    Sha1State state;
    std::uint8_t digest[20];
    if (Reset(&state) != Sha1Success) {
        FileClose(handle);
        return 0;
    }
    int count;
    do {
        count = FileRead(handle, ReadBuffer, sizeof ReadBuffer);
        // A read error (negative count) ends the file like its end would: the digest covers what
        // was read before it.
        if (count > 0) {
            const std::uint8_t* piece = ReadBuffer;
            int left = count;
            for (; left >= 64; left -= 64, piece += 64) {
                if (Input(&state, piece, 64) != Sha1Success) {
                    FileClose(handle);
                    return 0;
                }
            }
            if (Input(&state, piece, static_cast<std::uint32_t>(left)) != Sha1Success) {
                FileClose(handle);
                return 0;
            }
        }
    } while (count > 0);

    if (Result(&state, digest) != Sha1Success) {
        FileClose(handle);
        return 0;
    }
    WriteHex(buffer, digest);
    FileClose(handle);
    return 1;
}
