#pragma once
// Windows-1252 <-> UTF-8 at the layer's edges. Every AnsiString holds Windows-1252; the file
// system, Qt and the command line speak UTF-8 or Unicode.

#include <string>

#include "platform/rtl/ansistring.h"

// Every byte maps to one code point (0x81, 0x8D, 0x8F, 0x90, 0x9D to the C1 controls of the same
// value), so a round trip through UTF-8 keeps every byte.
std::string AnsiToUtf8(const AnsiString& text);

// A character Windows-1252 cannot hold, or a byte sequence that is not UTF-8, becomes "?", as
// Windows' narrow-character interface makes it.
AnsiString Utf8ToAnsi(const std::string& text);

// As Utf8ToAnsi, but refuses instead of substituting: false when any character cannot be held
// (then `out` is left empty). Used where a substitution would change a secret.
bool Utf8ToAnsiExact(const std::string& text, AnsiString& out);

// One code point to its Windows-1252 byte; -1 when it has none.
int CodePointToCp1252(char32_t code_point);
// One Windows-1252 byte to its code point.
char32_t Cp1252ToCodePoint(unsigned char byte);
