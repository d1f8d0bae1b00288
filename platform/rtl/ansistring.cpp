/*
 * Implements AnsiString's searches, slices and case changes, and converts between integers and
 * decimal text. Positions shift by one against the zero-based std::string inside, which frees 0 to
 * mean not found. IntToStr relies on the constructors, ToInt on StrToInt.
 */
#include "platform/rtl/ansistring.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>

#include "platform/rtl/exceptions.h"

AnsiString::AnsiString(int value) : bytes_(std::to_string(value)) {}
AnsiString::AnsiString(long long value) : bytes_(std::to_string(value)) {}

// A negative length empties the string; growing it appends zero bytes.
void AnsiString::SetLength(int length) { bytes_.resize(static_cast<std::size_t>(std::max(0, length))); }

AnsiString AnsiString::SubString(int index, int count) const {
    // The class library treats an index below 1 as 1 and clips the count at the end.
    if (index < 1) index = 1;
    // Raising the index leaves count as it was: SubString(-1, 3) of "abcd" gives "abc".
    if (count <= 0 || index > Length()) return AnsiString();
    const std::size_t start = static_cast<std::size_t>(index - 1);
    return AnsiString(bytes_.substr(start, static_cast<std::size_t>(count)));
}

int AnsiString::LastDelimiter(const AnsiString& delimiters) const {
    const std::size_t at = bytes_.find_last_of(delimiters.bytes_);
    return at == std::string::npos ? 0 : static_cast<int>(at) + 1;
}

// An empty sub gives 1, even in an empty string.
int AnsiString::Pos(const AnsiString& sub) const {
    const std::size_t at = bytes_.find(sub.bytes_);
    return at == std::string::npos ? 0 : static_cast<int>(at) + 1;
}

int AnsiString::ToInt() const { return StrToInt(*this); }

AnsiString AnsiString::UpperCase() const {
    std::string out = bytes_;
    // Only ASCII letters change; accented Windows-1252 bytes stay as they are.
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return AnsiString(out);
}

AnsiString AnsiString::LowerCase() const {
    std::string out = bytes_;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return AnsiString(out);
}

AnsiString IntToStr(int value) { return AnsiString(value); }
AnsiString IntToStr(long long value) { return AnsiString(value); }

int StrToInt(const AnsiString& text) {
    const std::string& s = text.bytes();
    std::size_t begin = 0, end = s.size();
    while (begin < end && (s[begin] == ' ' || s[begin] == '\t')) ++begin;
    while (end > begin && (s[end - 1] == ' ' || s[end - 1] == '\t')) --end;
    // from_chars accepts a minus but no plus, so one plus is skipped here; "+-5" keeps its plus
    // and is refused.
    if (begin < end && s[begin] == '+' && begin + 1 < end && s[begin + 1] != '-') ++begin;
    long long value = 0;
    const char* first = s.data() + begin;
    const char* last = s.data() + end;
    const auto [ptr, ec] = std::from_chars(first, last, value);
    // ptr short of last means trailing text, as in "12x"; the wider value lets 2147483648 parse
    // and then fail the range test.
    if (begin == end || ec != std::errc() || ptr != last || value < INT_MIN || value > INT_MAX)
        throw EConvertError("'" + text + "' is not a valid integer value");
    return static_cast<int>(value);
}
