/*
 * Keys the engine's shared AES context, runs whole files through the stream codec, and builds or
 * reads CBC blocks directly with the AES primitives. KeyEngine has to come first, because
 * EncryptPlaintextBlocks and DecodedLengthByte work with whatever key EngineAesContext holds at
 * that moment. EncryptFile and DecryptFile differ only in the flag they pass to RunCodec. Digest
 * needs no key.
 */
#include "tests/engine/codec_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "crypto/aes.h"
#include "crypto/sha1.h"
#include "platform/rtl/stdiofile.h"
#include "tests/support/scratch_dir.h"

namespace codec_fixture {

void KeyEngine(const char* keyText, std::uint8_t mode) {
    std::uint8_t key[32];
    int length = 0;
    ASSERT_EQ(Engine.ParseHexKey(keyText, key, length), rcKeyParsed);
    AesResetContext(EngineAesContext);
    ASSERT_EQ(AesSetKey(EngineAesContext, key, static_cast<std::uint32_t>(length), mode), 1);
}

namespace {

ResultCode RunCodec(bool encrypt, const std::string& inputPath, const std::string& outputPath) {
    std::FILE* input = fopen(AnsiString(inputPath), "rb");
    std::FILE* output = fopen(AnsiString(outputPath), "wb");
    EXPECT_NE(input, nullptr);
    EXPECT_NE(output, nullptr);
    if (input == nullptr || output == nullptr) return ResultCode{0};
    const ResultCode result = encrypt ? Engine.EncryptStream(input, output) : Engine.DecryptStream(input, output);
    // Closing flushes the buffered output, so a caller can read the complete file as soon as this
    // returns.
    std::fclose(output);
    std::fclose(input);
    return result;
}

}  // namespace

ResultCode EncryptFile(const std::string& inputPath, const std::string& outputPath) {
    return RunCodec(true, inputPath, outputPath);
}

ResultCode DecryptFile(const std::string& inputPath, const std::string& outputPath) {
    return RunCodec(false, inputPath, outputPath);
}

std::string EncryptPlaintextBlocks(const std::string& iv, const std::string& plaintext) {
    EXPECT_EQ(iv.size(), 16u);
    EXPECT_EQ(plaintext.size() % 16, 0u);
    std::string stream = iv;
    std::uint8_t chain[16];
    for (int i = 0; i < 16; ++i) chain[i] = static_cast<std::uint8_t>(iv[i]);
    for (std::size_t at = 0; at < plaintext.size(); at += 16) {
        std::uint8_t block[16];
        // The block is XORed with the previous cipher block, or with the IV in the first round.
        // The encryption below writes into chain, which makes its result the input of the next
        // round.
        for (int i = 0; i < 16; ++i) block[i] = static_cast<std::uint8_t>(plaintext[at + i]) ^ chain[i];
        AesEncryptBlock(EngineAesContext, block, chain);
        stream.append(reinterpret_cast<const char*>(chain), 16);
    }
    return stream;
}

std::uint8_t DecodedLengthByte(const std::string& stream) {
    EXPECT_GE(stream.size(), 32u);
    std::uint8_t plain[16];
    // Bytes 0 to 15 are the IV and bytes 16 to 31 the first cipher block; XORing with the IV's
    // first byte undoes the chaining for the one byte wanted.
    AesDecryptBlock(EngineAesContext, reinterpret_cast<const std::uint8_t*>(stream.data() + 16), plain);
    return static_cast<std::uint8_t>(plain[0] ^ static_cast<std::uint8_t>(stream[0]));
}

std::string Digest(const std::string& bytes) {
    ScratchDir dir;
    WriteFileBytes(dir / "bytes", bytes);
    char hex[41] = {};
    EXPECT_EQ(Hasher.HashFileHex(hex, AnsiString(dir / "bytes")), 1);
    return hex;
}

}  // namespace codec_fixture
