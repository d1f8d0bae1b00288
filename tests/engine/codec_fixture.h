#pragma once
// Helpers shared by the engine's stream and single-file tests: keying the engine's context, running
// the codec between whole files, and building a stream by hand from a chosen plaintext.

#include <cstdint>
#include <string>

#include "engine/cryptengine.h"

namespace codec_fixture {

// The key text of TestKey, and a second, unrelated one.
inline constexpr const char* TestKeyText = "2B7E151628AED2A6ABF7158809CF4F3C";  // SP 800-38A's AES-128 key
inline constexpr const char* OtherKeyText = "000102030405060708090A0B0C0D0E0F";

// Resets and keys EngineAesContext from a key text, as the engine's operations do.
void KeyEngine(const char* keyText, std::uint8_t mode);

// EncryptStream / DecryptStream from the file at inputPath to a new file at outputPath.
ResultCode EncryptFile(const std::string& inputPath, const std::string& outputPath);
ResultCode DecryptFile(const std::string& inputPath, const std::string& outputPath);

// Encrypts the given plaintext blocks (LengthByte, data and padding as given, a multiple of 16
// bytes) in CBC mode under the context's current key, behind the IV: a stream whose LengthByte
// high half or padding the writer would never produce.
std::string EncryptPlaintextBlocks(const std::string& iv, const std::string& plaintext);

// The 40 uppercase hexadecimal digits that HashFileHex gives for a file of these bytes, as a
// container's StreamDigest spells them.
std::string Digest(const std::string& bytes);

// AES-CBC decryption of the first cipher block of a stream under the context's current key:
// the LengthByte a decoder would see.
std::uint8_t DecodedLengthByte(const std::string& stream);

}  // namespace codec_fixture
