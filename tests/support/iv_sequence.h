#pragma once
// The initialisation-vector generator's byte sequence worked out from its rules, independently of
// the code under test, for the crypto tests of the generator and the engine tests of the streams
// that draw from it.

#include <cstddef>
#include <cstdint>
#include <vector>

// The first count bytes after seeding: the seed words are the character codes of the first eight
// hex digits of the SHA-1 of the time pattern (first character lowest), then each
// multiply-with-carry step yields four bytes, lowest first. patternDigest is that SHA-1 in
// uppercase hex, computed elsewhere (Python's hashlib).
std::vector<std::uint8_t> ExpectedIvSequence(const char* patternDigest, std::size_t count);
