/*
 * Builds a trash record purely in memory: TrashInfoText passes the path through PercentEncodePath,
 * so a line break in a file name becomes "%0A" and cannot start a new line of the record.
 */
#include "platform/rtl/trashinfo.h"

#include <cstdio>

namespace {

bool KeptAsItIs(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

}  // namespace

std::string PercentEncodePath(const std::string& path) {
    static const char Hex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char ch : path) {
        // Unsigned, because a negative char would index before Hex; byte 0xC3 splits into 12 and 3
        // and gives "%C3".
        const auto c = static_cast<unsigned char>(ch);
        if (KeptAsItIs(c)) {
            encoded += ch;
        } else {
            encoded += '%';
            encoded += Hex[c >> 4];
            encoded += Hex[c & 0x0F];
        }
    }
    return encoded;
}

std::string TrashInfoText(const std::string& path, std::time_t when) {
    std::tm local {};
    char date[32] = {};
    // On failure the record is still produced, with an empty date.
    if (::localtime_r(&when, &local) == nullptr || std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local) == 0)
        date[0] = '\0';
    return "[Trash Info]\nPath=" + PercentEncodePath(path) + "\nDeletionDate=" + date + "\n";
}
