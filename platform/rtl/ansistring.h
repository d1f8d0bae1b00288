#pragma once
// AnsiString: the class library's 8-bit string. It holds Windows-1252 bytes (never UTF-8); the
// platform layer converts at its edges only (file system, Qt, command line). Positions are 1-based
// and SubString clips at both ends, as the program's string arithmetic expects.

#include <cstddef>
#include <string>

class AnsiString {
public:
    AnsiString() = default;
    AnsiString(const char* text) : bytes_(text ? text : "") {}  // NOLINT: a literal stands for a text
    AnsiString(const std::string& bytes) : bytes_(bytes) {}     // NOLINT
    AnsiString(const char* data, std::size_t count) : bytes_(data, count) {}
    explicit AnsiString(char c) : bytes_(1, c) {}
    explicit AnsiString(int value);
    explicit AnsiString(long long value);

    // Bytes with a terminating zero; valid until the string changes.
    const char* c_str() const { return bytes_.c_str(); }
    const std::string& bytes() const { return bytes_; }

    int Length() const { return static_cast<int>(bytes_.size()); }
    bool IsEmpty() const { return bytes_.empty(); }
    void SetLength(int length);

    // 1-based access; position 1 is the first byte.
    char& operator[](int position) { return bytes_[static_cast<std::size_t>(position - 1)]; }
    char operator[](int position) const { return bytes_[static_cast<std::size_t>(position - 1)]; }

    // Up to count bytes from the 1-based index; out-of-range parts are clipped, never an error.
    AnsiString SubString(int index, int count) const;
    // 1-based position of the last byte that occurs in delimiters, 0 when none does.
    int LastDelimiter(const AnsiString& delimiters) const;
    // 1-based position of the first occurrence of sub, 0 when absent.
    int Pos(const AnsiString& sub) const;

    // Decimal text with optional sign and surrounding blanks; anything else throws EConvertError.
    int ToInt() const;

    AnsiString UpperCase() const;
    AnsiString LowerCase() const;

    AnsiString& operator+=(const AnsiString& other) { bytes_ += other.bytes_; return *this; }
    AnsiString& operator+=(const char* other) { bytes_ += other ? other : ""; return *this; }
    AnsiString& operator+=(char c) { bytes_ += c; return *this; }

    friend AnsiString operator+(const AnsiString& a, const AnsiString& b) { return AnsiString(a.bytes_ + b.bytes_); }
    friend AnsiString operator+(const AnsiString& a, const char* b) { return AnsiString(a.bytes_ + (b ? b : "")); }
    friend AnsiString operator+(const char* a, const AnsiString& b) { return AnsiString((a ? a : "") + b.bytes_); }

    // Byte-wise comparisons, case included: names and extensions are compared byte for byte.
    friend bool operator==(const AnsiString& a, const AnsiString& b) { return a.bytes_ == b.bytes_; }
    friend bool operator==(const AnsiString& a, const char* b) { return a.bytes_ == (b ? b : ""); }
    friend auto operator<=>(const AnsiString& a, const AnsiString& b) { return a.bytes_ <=> b.bytes_; }

private:
    std::string bytes_;
};

// Decimal text of a value, with a minus sign when negative.
AnsiString IntToStr(int value);
AnsiString IntToStr(long long value);
// Decimal text to a signed 32-bit integer; throws EConvertError when the text is not one.
int StrToInt(const AnsiString& text);
