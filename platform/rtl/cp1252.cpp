#include "platform/rtl/cp1252.h"

namespace {

// Code points of bytes 0x80..0x9F; the five bytes Windows-1252 leaves undefined map to the C1
// control of the same value.
constexpr char32_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes one UTF-8 sequence at text[i]; returns the code point and advances i, or returns
// 0xFFFFFFFF (advancing one byte) for a malformed sequence.
char32_t NextCodePoint(const std::string& text, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) { ++i; return b0; }
    int extra = 0;
    char32_t cp = 0;
    if ((b0 & 0xE0) == 0xC0) { extra = 1; cp = b0 & 0x1F; }
    else if ((b0 & 0xF0) == 0xE0) { extra = 2; cp = b0 & 0x0F; }
    else if ((b0 & 0xF8) == 0xF0) { extra = 3; cp = b0 & 0x07; }
    else { ++i; return 0xFFFFFFFF; }
    if (i + static_cast<std::size_t>(extra) >= text.size()) {
        ++i;
        return 0xFFFFFFFF;
    }
    for (int k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
        if ((b & 0xC0) != 0x80) { ++i; return 0xFFFFFFFF; }
        cp = (cp << 6) | (b & 0x3F);
    }
    // Overlong forms and surrogates are not UTF-8.
    static constexpr char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) { ++i; return 0xFFFFFFFF; }
    i += static_cast<std::size_t>(extra) + 1;
    return cp;
}

}  // namespace

char32_t Cp1252ToCodePoint(unsigned char byte) {
    if (byte >= 0x80 && byte < 0xA0) return kHighControls[byte - 0x80];
    return byte;
}

int CodePointToCp1252(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
    for (int k = 0; k < 32; ++k)
        if (kHighControls[k] == cp) return 0x80 + k;
    return -1;
}

std::string AnsiToUtf8(const AnsiString& text) {
    std::string out;
    out.reserve(text.bytes().size());
    for (char c : text.bytes()) AppendUtf8(out, Cp1252ToCodePoint(static_cast<unsigned char>(c)));
    return out;
}

namespace {
// Returns false at the first character Windows-1252 cannot hold when exact; otherwise puts "?"
// in its place.
bool ConvertUtf8(const std::string& text, std::string& out, bool exact) {
    out.clear();
    std::size_t i = 0;
    while (i < text.size()) {
        const char32_t cp = NextCodePoint(text, i);
        const int byte = cp == 0xFFFFFFFF ? -1 : CodePointToCp1252(cp);
        if (byte < 0) {
            if (exact) return false;
            out += '?';
        } else {
            out += static_cast<char>(byte);
        }
    }
    return true;
}
}  // namespace

AnsiString Utf8ToAnsi(const std::string& text) {
    std::string out;
    ConvertUtf8(text, out, false);
    return AnsiString(out);
}

bool Utf8ToAnsiExact(const std::string& text, AnsiString& out) {
    std::string bytes;
    if (!ConvertUtf8(text, bytes, true)) {
        out = AnsiString();
        return false;
    }
    out = AnsiString(bytes);
    return true;
}
