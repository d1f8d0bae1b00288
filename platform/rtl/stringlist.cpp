#include "platform/rtl/stringlist.h"

#include <cstdio>
#include <string>
#include <utility>

#include "platform/rtl/cp1252.h"
#include "platform/rtl/stdiofile.h"

namespace {

AnsiString IndexMessage(int index) { return "List index out of bounds (" + IntToStr(index) + ")"; }

}  // namespace

int TStringList::Add(const AnsiString& text) {
    items_.push_back(text);
    return Count() - 1;
}

void TStringList::CheckIndex(int index) const {
    if (index < 0 || index >= Count()) throw EStringListError(IndexMessage(index));
}

const AnsiString& TStringList::Get(int index) const {
    CheckIndex(index);
    return items_[static_cast<std::size_t>(index)];
}

void TStringList::Put(int index, const AnsiString& text) {
    CheckIndex(index);
    items_[static_cast<std::size_t>(index)] = text;
}

void TStringList::Delete(int index) {
    CheckIndex(index);
    items_.erase(items_.begin() + index);
}

void TStringList::Insert(int index, const AnsiString& text) {
    if (index < 0 || index > Count()) throw EStringListError(IndexMessage(index));
    items_.insert(items_.begin() + index, text);
}

void TStringList::SaveToFile(const AnsiString& fileName) const {
    // The read-only attribute binds root too, as it binds every user on Windows.
    std::FILE* file = fopen(fileName, "wb");  // refuses a read-only file, also for root
    if (!file) throw EFCreateError("Cannot create file \"" + fileName + "\"");
    bool written = true;
    for (const AnsiString& item : items_) {
        const std::string& bytes = item.bytes();
        if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fwrite("\r\n", 1, 2, file) != 2) {
            written = false;
            break;
        }
    }
    // A write that the buffer accepted may still fail when it reaches the disk.
    if (std::fclose(file) != 0) written = false;
    if (!written) throw EWriteError("Stream write error");
}

void TStringList::LoadFromFile(const AnsiString& fileName) {
    std::FILE* file = std::fopen(AnsiToUtf8(fileName).c_str(), "rb");
    if (!file) throw EFOpenError("Cannot open file \"" + fileName + "\"");
    std::vector<AnsiString> lines;
    std::string line;
    bool pendingCr = false;  // a CR was seen; an LF right after it belongs to the same line end
    bool open = false;       // bytes have been seen since the last line end
    char buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        for (std::size_t i = 0; i < got; ++i) {
            const char c = buffer[i];
            if (pendingCr) {
                pendingCr = false;
                if (c == '\n') continue;
            }
            if (c == '\r' || c == '\n') {
                lines.emplace_back(line);
                line.clear();
                open = false;
                pendingCr = (c == '\r');
            } else {
                line += c;
                open = true;
            }
        }
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) throw EFOpenError("Cannot read file \"" + fileName + "\"");
    if (open) lines.emplace_back(line);
    items_ = std::move(lines);
}
