// The EncryptedStream codec: a 16-byte IV in clear, then AES-CBC (SP 800-38A) over a LengthByte,
// the data and zero padding. The LengthByte's low half is the data length mod 16, so the decoder
// knows how much of the last block is data without any length in clear.

#include <cstring>

#include "crypto/ivsource.h"
#include "engine/cryptengine.h"
#include "platform/rtl/stdiofile.h"

namespace {

constexpr std::size_t BlockSize = 16;

void XorBlock(std::uint8_t block[BlockSize], const std::uint8_t with[BlockSize]) {
    for (std::size_t i = 0; i < BlockSize; ++i) block[i] ^= with[i];
}

}  // namespace

ResultCode CryptEngine::EncryptStream(std::FILE* input, std::FILE* output) {
    std::uint8_t chain[BlockSize];
    std::uint8_t block[BlockSize];
    std::uint8_t cipher[BlockSize];

    FillRandom(chain, BlockSize);
    // 64-bit, so inputs of 4 GiB and more work; only the low four bits enter the LengthByte.
    const std::int64_t size = StreamSize(input);
    // Without a size there is no LengthByte that the data is sure to match.
    if (size < 0) return rcEncStreamReadFailed;
    if (std::fwrite(chain, 1, BlockSize, output) != BlockSize) return rcEncStreamWriteFailed;

    std::uint8_t random = 0;
    FillRandom(&random, 1);
    block[0] = static_cast<std::uint8_t>((size & 0x0F) | (random & 0xF0));

    std::size_t offset = 1;  // the first block carries the LengthByte before 15 data bytes
    std::size_t got = std::fread(block + offset, 1, BlockSize - offset, input);
    std::int64_t count = 0;
    while (got == BlockSize - offset) {
        count += static_cast<std::int64_t>(got);
        // A file that keeps growing (or a device that never ends) is refused as soon as it passes
        // its size, instead of being read without end.
        if (count > size) return rcEncStreamReadFailed;
        XorBlock(block, chain);
        (void)AesEncryptBlock(EngineAesContext, block, cipher);  // keyed by the caller
        if (std::fwrite(cipher, 1, BlockSize, output) != BlockSize) return rcEncStreamWriteFailed;
        std::memcpy(chain, cipher, BlockSize);
        offset = 0;
        got = std::fread(block, 1, BlockSize, input);
    }
    count += static_cast<std::int64_t>(got);

    // A read error is not the end of the data, and a count other than the size means the input
    // changed while it was read: either way the stream would not decode to the file, yet the
    // window may delete the source after a success.
    if (std::ferror(input) || count != size) return rcEncStreamReadFailed;
    const std::size_t held = offset + got;
    if (held == 0) return rcStreamEncrypted;  // the data ended on a block boundary
    std::memset(block + held, 0, BlockSize - held);
    XorBlock(block, chain);
    (void)AesEncryptBlock(EngineAesContext, block, cipher);
    if (std::fwrite(cipher, 1, BlockSize, output) != BlockSize) return rcEncStreamLastWriteFailed;
    return rcStreamEncrypted;
}

ResultCode CryptEngine::DecryptStream(std::FILE* input, std::FILE* output) {
    return DecodeStream(input, output, nullptr);
}

ResultCode CryptEngine::DecodeStream(std::FILE* input, std::FILE* output, StreamEnd* end) {
    std::uint8_t previous[BlockSize];  // the cipher block before the held one; first the IV
    std::uint8_t cipher[BlockSize];
    std::uint8_t held[BlockSize];      // plaintext kept back until the next block shows it is not the last

    if (std::fread(previous, 1, BlockSize, input) != BlockSize) return rcDecStreamIvReadFailed;
    if (std::fread(cipher, 1, BlockSize, input) != BlockSize) return rcDecStreamBlockTruncated;
    (void)AesDecryptBlock(EngineAesContext, cipher, held);  // keyed by the caller
    XorBlock(held, previous);
    std::memcpy(previous, cipher, BlockSize);

    const std::size_t lengthMod16 = held[0] & 0x0F;
    bool first = true;
    std::size_t got;
    while ((got = std::fread(cipher, 1, BlockSize, input)) == BlockSize) {
        const std::size_t skip = first ? 1 : 0;  // the LengthByte is never written
        if (std::fwrite(held + skip, 1, BlockSize - skip, output) != BlockSize - skip) return rcDecStreamWriteFailed;
        first = false;
        (void)AesDecryptBlock(EngineAesContext, cipher, held);
        XorBlock(held, previous);
        std::memcpy(previous, cipher, BlockSize);
    }
    // A failing medium is not the end of the stream: the held block would be taken for the last
    // one and the file restored cut short, as a success.
    if (std::ferror(input)) return rcDecStreamReadFailed;

    // The last block holds bytes 1..m of the data after the LengthByte, or bytes 0..m of a later
    // block; either way the padding is bytes m+1..15.
    const std::size_t start = first ? 1 : 0;
    const std::size_t count = lengthMod16 + 1 - start;
    if (count != 0 && std::fwrite(held + start, 1, count, output) != count) return rcDecStreamLastWriteFailed;
    if (end != nullptr) {
        end->wholeBlocks = got == 0;
        end->paddingZero = true;
        for (std::size_t i = lengthMod16 + 1; i < BlockSize; ++i)
            if (held[i] != 0) end->paddingZero = false;
    }
    return rcStreamDecrypted;
}
