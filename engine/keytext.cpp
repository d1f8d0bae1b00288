#include "engine/cryptengine.h"

namespace {

// Value of one hexadecimal digit, -1 for anything else. The case is folded by hand rather than
// with toupper, whose result for bytes above 127 depends on the locale Qt sets at start.
int HexDigitValue(unsigned char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One digit more than the longest key text: a 65th digit is still read, so exactly 65 digits are
// refused as a bad length and only a text that goes on after them as too long.
constexpr int MaxDigitsRead = 65;

}  // namespace

ResultCode CryptEngine::ParseHexKey(const char* keyText, std::uint8_t keyBytes[32], int& keyLength) {
    const unsigned char* current = reinterpret_cast<const unsigned char*>(keyText != nullptr ? keyText : "");
    unsigned accumulator = 0;
    int count = 0;
    while (count < MaxDigitsRead && *current != '\0') {
        const int value = HexDigitValue(*current++);
        if (value < 0) return rcKeyBadDigit;
        accumulator = (accumulator << 4) | static_cast<unsigned>(value);
        ++count;
        // After two digits the low eight bits are exactly the pair's byte, first digit high; the
        // 65th digit is odd, so at most 32 bytes are ever stored.
        if (count % 2 == 0) keyBytes[count / 2 - 1] = static_cast<std::uint8_t>(accumulator & 0xFF);
    }
    if (*current != '\0') return rcKeyTooLong;
    if (count < 32 || count % 16 != 0) return rcKeyBadLength;
    keyLength = count / 2;
    return rcKeyParsed;
}

void CryptEngine::ResetCounters() {
    FileCount = 0;
    TotalBytes = 0;
    EmptyDirCount = 0;
}
