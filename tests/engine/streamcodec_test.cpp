// The EncryptedStream codec: sizes at the block edges, round trips of every short length, the
// layout checked against an independent AES-CBC (openssl), where the IV and the LengthByte come
// from, the decoder's truncation rules, wrong keys, read failures of a stream that fails after a
// number of bytes, and write failures provoked by a file-size limit.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "crypto/aes.h"
#include "crypto/ivsource.h"
#include "engine/cryptengine.h"
#include "platform/rtl/localtime.h"
#include "platform/rtl/stdiofile.h"
#include "tests/engine/codec_fixture.h"
#include "tests/engine/fault_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/iv_sequence.h"
#include "tests/support/scratch_dir.h"

using namespace codec_fixture;

namespace {

std::string ToHex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 0x0F];
    }
    return out;
}

class StreamCodec : public ::testing::Test {
protected:
    // The stream of data under TestKey.
    std::string Encrypt(const std::string& data) {
        WriteFileBytes(dir / "plain", data);
        KeyEngine(TestKeyText, AesModeEncrypt);
        EXPECT_EQ(EncryptFile(dir / "plain", dir / "stream"), rcStreamEncrypted);
        return ReadFileBytes(dir / "stream");
    }
    // Decodes stream under the key text; the bytes written land in `decoded`.
    ResultCode Decrypt(const std::string& stream, std::string& decoded, const char* keyText = TestKeyText) {
        WriteFileBytes(dir / "in", stream);
        KeyEngine(keyText, AesModeDecrypt);
        const ResultCode result = DecryptFile(dir / "in", dir / "out");
        decoded = ReadFileBytes(dir / "out");
        return result;
    }

    ScratchDir dir;
};

TEST_F(StreamCodec, StreamSizeAtBlockEdges) {
    struct Case { std::size_t length; std::size_t streamSize; };
    const Case cases[] = {{0, 32}, {15, 32}, {16, 48}, {31, 48}, {32, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string data = PatternBytes(c.length, 7);
        const std::string stream = Encrypt(data);
        EXPECT_EQ(stream.size(), c.streamSize);
        std::string decoded;
        EXPECT_EQ(Decrypt(stream, decoded), rcStreamDecrypted);
        EXPECT_EQ(decoded, data);
    }
}

TEST_F(StreamCodec, EveryShortLengthRoundTripsUnderEveryKeySize) {
    const char* keys[] = {TestKeyText, "000102030405060708090A0B0C0D0E0F1011121314151617",
                          "603DEB1015CA71BE2B73AEF0857D77811F352C073B6108D72D9810A30914DFF4"};
    for (const char* key : keys) {
        for (std::size_t n = 0; n <= 50; ++n) {
            SCOPED_TRACE("key " + std::string(key) + ", length " + std::to_string(n));
            const std::string data = PatternBytes(n, static_cast<std::uint32_t>(n) + 1);
            WriteFileBytes(dir / "plain", data);
            KeyEngine(key, AesModeEncrypt);
            ASSERT_EQ(EncryptFile(dir / "plain", dir / "stream"), rcStreamEncrypted);
            const std::string stream = ReadFileBytes(dir / "stream");
            EXPECT_EQ(stream.size(), 16 + 16 * (n / 16 + 1));
            std::string decoded;
            EXPECT_EQ(Decrypt(stream, decoded, key), rcStreamDecrypted);
            EXPECT_EQ(decoded, data);
        }
    }
}

TEST_F(StreamCodec, EncryptsFromTheStartWhereverTheInputStands) {
    const std::string data = PatternBytes(40, 3);
    WriteFileBytes(dir / "plain", data);
    KeyEngine(TestKeyText, AesModeEncrypt);
    std::FILE* input = fopen(AnsiString(dir / "plain"), "rb");
    std::FILE* output = fopen(AnsiString(dir / "stream"), "wb");
    ASSERT_NE(input, nullptr);
    ASSERT_NE(output, nullptr);
    std::fseek(input, 25, SEEK_SET);
    EXPECT_EQ(Engine.EncryptStream(input, output), rcStreamEncrypted);
    std::fclose(output);
    std::fclose(input);
    std::string decoded;
    EXPECT_EQ(Decrypt(ReadFileBytes(dir / "stream"), decoded), rcStreamDecrypted);
    EXPECT_EQ(decoded, data);
}

TEST_F(StreamCodec, FreshIvAndLengthByteEveryTime) {
    const std::string data = PatternBytes(20, 5);
    const std::string first = Encrypt(data);
    const std::string second = Encrypt(data);
    EXPECT_NE(first.substr(0, 16), second.substr(0, 16));
    EXPECT_NE(first.substr(16), second.substr(16));
    for (const std::string& stream : {first, second}) {
        std::string decoded;
        EXPECT_EQ(Decrypt(stream, decoded), rcStreamDecrypted);
        EXPECT_EQ(decoded, data);
    }
}

// Each stream takes the next 16 bytes of the sequence as its IV and the high half of the 17th as
// the LengthByte's; the second stream goes on where the first stopped, mid-word.
TEST_F(StreamCodec, IvAndLengthByteAreTheNextBytesOfTheRandomSource) {
    IvGeneratorState::NeedsSeed = 1;
    IvGeneratorState::ByteIndex = 4;
    SetTimeOfDayForTesting(13, 45, 27, 8);
    // SHA-1 of the time pattern of 13:45:27.08, from Python's hashlib.
    const std::vector<std::uint8_t> sequence = ExpectedIvSequence("344A860763251F67A5A095F3D6E34A94B73F69A1", 34);
    const std::size_t lengths[] = {5, 37};
    std::vector<std::string> streams;
    for (std::size_t n : lengths) streams.push_back(Encrypt(PatternBytes(n, 21)));
    ClearTimeOfDayForTesting();

    KeyEngine(TestKeyText, AesModeDecrypt);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE("stream " + std::to_string(i + 1));
        const auto* from = sequence.data() + 17 * i;
        EXPECT_EQ(streams[i].substr(0, 16), std::string(from, from + 16));
        EXPECT_EQ(DecodedLengthByte(streams[i]), (lengths[i] & 0x0F) | (from[16] & 0xF0));
    }
}

// An independent AES-CBC decryption of the blocks must give LengthByte, data and zero padding.
TEST_F(StreamCodec, LayoutMatchesOpensslCbc) {
    const std::string openssl = "/usr/bin/openssl";
    if (::access(openssl.c_str(), X_OK) != 0) GTEST_SKIP() << "openssl is not installed";
    for (std::size_t n : {0u, 1u, 14u, 15u, 16u, 33u, 100u}) {
        SCOPED_TRACE(n);
        const std::string data = PatternBytes(n, 11);
        const std::string stream = Encrypt(data);
        WriteFileBytes(dir / "blocks", stream.substr(16));
        const ProgramRun run = RunProgram(
            openssl, {"enc", "-d", "-aes-128-cbc", "-nopad", "-K",
                      ToHex(std::string("\x2B\x7E\x15\x16\x28\xAE\xD2\xA6\xAB\xF7\x15\x88\x09\xCF\x4F\x3C", 16)),
                      "-iv", ToHex(stream.substr(0, 16)), "-in", dir / "blocks", "-out", dir / "openssl"});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const std::string plain = ReadFileBytes(dir / "openssl");
        ASSERT_EQ(plain.size(), stream.size() - 16);
        EXPECT_EQ(static_cast<unsigned char>(plain[0]) & 0x0F, n % 16) << "low half of the LengthByte";
        EXPECT_EQ(plain.substr(1, n), data);
        EXPECT_EQ(plain.substr(1 + n), std::string(plain.size() - 1 - n, '\0')) << "padding must be zero";
    }
}

// A 40-byte input: LengthByte 8, stream of IV + 3 blocks (64 bytes).
TEST_F(StreamCodec, TruncatedOrExtendedStreams) {
    const std::string data = PatternBytes(40, 9);
    const std::string stream = Encrypt(data);
    ASSERT_EQ(stream.size(), 64u);
    struct Case {
        const char* name;
        std::string input;
        ResultCode expected;
        std::string written;
    };
    const Case cases[] = {
        {"empty input", "", rcDecStreamIvReadFailed, ""},
        {"1 byte", stream.substr(0, 1), rcDecStreamIvReadFailed, ""},
        {"15 bytes", stream.substr(0, 15), rcDecStreamIvReadFailed, ""},
        {"the IV alone", stream.substr(0, 16), rcDecStreamBlockTruncated, ""},
        {"17 bytes", stream.substr(0, 17), rcDecStreamBlockTruncated, ""},
        {"31 bytes", stream.substr(0, 31), rcDecStreamBlockTruncated, ""},
        // Cut after block j: the j-th block is decoded as a last block by the LengthByte (8).
        {"cut after block 1", stream.substr(0, 32), rcStreamDecrypted, data.substr(0, 8)},
        {"cut after block 1 plus 15 bytes", stream.substr(0, 47), rcStreamDecrypted, data.substr(0, 8)},
        {"cut after block 2", stream.substr(0, 48), rcStreamDecrypted, data.substr(0, 15 + 9)},
        {"whole stream plus 1 byte", stream + "x", rcStreamDecrypted, data},
        {"whole stream plus 15 bytes", stream + std::string(15, '\x7F'), rcStreamDecrypted, data},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string decoded;
        EXPECT_EQ(Decrypt(c.input, decoded), c.expected);
        EXPECT_EQ(decoded, c.written);
    }
}

// DecryptStream itself looks at neither the LengthByte's high half nor the padding bytes; the
// directory reader relies on that.
TEST_F(StreamCodec, IgnoresLengthByteHighHalfAndPadding) {
    const std::string data = "0123456789abcdefXYZ";  // 19 bytes: LengthByte low half 3
    std::string plain = std::string(1, '\xF3') + data + std::string(12, '\xEE');
    KeyEngine(TestKeyText, AesModeEncrypt);
    const std::string stream = EncryptPlaintextBlocks(std::string(16, '\x42'), plain);
    std::string decoded;
    EXPECT_EQ(Decrypt(stream, decoded), rcStreamDecrypted);
    EXPECT_EQ(decoded, data);
}

// A wrong key is not detected here: the byte count follows the garbled LengthByte.
TEST_F(StreamCodec, WrongKeyGivesUnrelatedBytesAndSuccess) {
    const std::string data = PatternBytes(70, 13);  // 5 blocks
    const std::string stream = Encrypt(data);
    KeyEngine(OtherKeyText, AesModeDecrypt);
    const unsigned garbledLow = DecodedLengthByte(stream) & 0x0F;
    std::string decoded;
    EXPECT_EQ(Decrypt(stream, decoded, OtherKeyText), rcStreamDecrypted);
    EXPECT_EQ(decoded.size(), 16 * 4 + garbledLow);
    EXPECT_NE(decoded, data.substr(0, decoded.size()));
}

// A read error is never the end of the data: the stream would stand for part of the file, or the
// file would be restored cut short, and either would be reported as a success.
TEST_F(StreamCodec, ReadFailuresAreFailures) {
    const std::string data = PatternBytes(40, 23);
    const std::string stream = Encrypt(data);  // IV and 3 blocks, 64 bytes
    const std::size_t never = std::string::npos;
    struct Case {
        const char* name;
        bool encrypt;
        std::size_t failAfter;  // bytes delivered before every read fails
        ResultCode expected;
    };
    const Case cases[] = {
        {"encrypt: at once", true, 0, rcEncStreamReadFailed},
        {"encrypt: inside the first block", true, 15, rcEncStreamReadFailed},
        {"encrypt: one byte before the end", true, 39, rcEncStreamReadFailed},
        {"encrypt: never", true, never, rcStreamEncrypted},
        {"decrypt: inside the IV", false, 10, rcDecStreamIvReadFailed},
        {"decrypt: inside the first block", false, 20, rcDecStreamBlockTruncated},
        {"decrypt: right after the first block", false, 32, rcDecStreamReadFailed},
        {"decrypt: inside the second block", false, 40, rcDecStreamReadFailed},
        {"decrypt: one byte before the end", false, 63, rcDecStreamReadFailed},
        {"decrypt: at the end, where the next read finds nothing", false, 64, rcDecStreamReadFailed},
        {"decrypt: never", false, never, rcStreamDecrypted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyEngine(TestKeyText, c.encrypt ? AesModeEncrypt : AesModeDecrypt);
        std::FILE* input = fault_fixture::ReadStreamFailingAfter(c.encrypt ? data : stream, c.failAfter);
        std::FILE* output = fopen(AnsiString(dir / "out"), "wb");
        ASSERT_NE(input, nullptr);
        ASSERT_NE(output, nullptr);
        EXPECT_EQ(c.encrypt ? Engine.EncryptStream(input, output) : Engine.DecryptStream(input, output), c.expected);
        std::fclose(output);
        std::fclose(input);
    }
}

// Write failures: an unbuffered output under a file-size limit fails at a chosen block.
ResultCode RunUnbufferedUnderLimit(bool encrypt, const std::string& inputPath, const std::string& outputPath,
                                   std::int64_t limit) {
    return static_cast<ResultCode>(RunWithFileSizeLimit(limit, [&]() -> std::int32_t {
        std::FILE* input = fopen(AnsiString(inputPath), "rb");
        std::FILE* output = fopen(AnsiString(outputPath), "wb");
        if (input == nullptr || output == nullptr) return 0;
        std::setvbuf(output, nullptr, _IONBF, 0);
        const ResultCode result = encrypt ? Engine.EncryptStream(input, output) : Engine.DecryptStream(input, output);
        std::fclose(output);
        std::fclose(input);
        return result;
    }));
}

TEST_F(StreamCodec, EncryptWriteFailures) {
    // 40 bytes: IV, two full blocks, then the last, padded block.
    WriteFileBytes(dir / "plain", PatternBytes(40, 17));
    struct Case { const char* name; std::int64_t limit; ResultCode expected; };
    const Case cases[] = {
        {"the IV", 0, rcEncStreamWriteFailed},
        {"the IV, cut short", 10, rcEncStreamWriteFailed},
        {"the first block", 16, rcEncStreamWriteFailed},
        {"the second block", 40, rcEncStreamWriteFailed},
        {"the last block", 48, rcEncStreamLastWriteFailed},
        {"no limit reached", 64, rcStreamEncrypted},
    };
    KeyEngine(TestKeyText, AesModeEncrypt);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RunUnbufferedUnderLimit(true, dir / "plain", dir / "stream", c.limit), c.expected);
        EXPECT_EQ(ReadFileBytes(dir / "stream").size(), static_cast<std::size_t>(c.limit));
    }
}

TEST_F(StreamCodec, DecryptWriteFailures) {
    // 40 bytes decode as 15 + 16 held-back bytes, then the last 9.
    const std::string data = PatternBytes(40, 19);
    WriteFileBytes(dir / "in", Encrypt(data));
    // 10 bytes fit one block: only the last write happens.
    WriteFileBytes(dir / "short-in", Encrypt(data.substr(0, 10)));
    struct Case { const char* name; const char* input; std::int64_t limit; ResultCode expected; };
    const Case cases[] = {
        {"the first block", "in", 0, rcDecStreamWriteFailed},
        {"the second block", "in", 20, rcDecStreamWriteFailed},
        {"the last bytes", "in", 31, rcDecStreamLastWriteFailed},
        {"the last bytes, cut short", "in", 35, rcDecStreamLastWriteFailed},
        {"no limit reached", "in", 40, rcStreamDecrypted},
        {"the only block", "short-in", 0, rcDecStreamLastWriteFailed},
    };
    KeyEngine(TestKeyText, AesModeDecrypt);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RunUnbufferedUnderLimit(false, dir / c.input, dir / "out", c.limit), c.expected);
        const std::string written = ReadFileBytes(dir / "out");
        EXPECT_EQ(written, data.substr(0, written.size())) << "what was written is the data's prefix";
    }
}

}  // namespace
