/*
 * Tests, creates, removes and changes file system entries by converting paths to UTF-8 for POSIX
 * calls, and reports failure as false or -1. The two existence tests share StatPath, and
 * ForceDirectories ends with one of them. ExtractFilePath works on the text alone and touches no
 * disk.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/rtl/cp1252.h"
#include "platform/rtl/fileattributes.h"
#include "platform/rtl/fileutils.h"

namespace {

bool StatPath(const AnsiString& path, struct stat& st) {
    return !path.IsEmpty() && ::stat(AnsiToUtf8(path).c_str(), &st) == 0;
}

}  // namespace

bool FileExists(const AnsiString& path) {
    struct stat st {};
    return StatPath(path, st) && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const AnsiString& path) {
    struct stat st {};
    return StatPath(path, st) && S_ISDIR(st.st_mode);
}

bool DeleteFile(const AnsiString& path) {
    if (path.IsEmpty()) return false;
    const std::string native = AnsiToUtf8(path);
    struct stat st {};
    if (::lstat(native.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    // Unlinking depends on the folder's permissions, not the file's, so the read-only rule has to
    // be enforced here.
    if (!S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0) return false;
    return ::unlink(native.c_str()) == 0;
}

bool CreateDir(const AnsiString& path) {
    return !path.IsEmpty() && ::mkdir(AnsiToUtf8(path).c_str(), 0777) == 0;
}

bool ForceDirectories(const AnsiString& path) {
    if (path.IsEmpty()) return false;
    const std::string native = AnsiToUtf8(path);
    // Each prefix that ends before a separator, then the whole path.
    for (std::size_t at = native.find('/', 1); ; at = native.find('/', at + 1)) {
        // The search starts at index 1 to skip a root slash: /a/b yields /a, then the whole path
        // once at is npos.
        const std::string prefix = native.substr(0, at);
        if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return false;
        if (at == std::string::npos) break;
    }
    // EEXIST may also mean a plain file at the last component, so the outcome is tested.
    return DirectoryExists(path);
}

bool RemoveDir(const AnsiString& path) {
    return !path.IsEmpty() && ::rmdir(AnsiToUtf8(path).c_str()) == 0;
}

AnsiString ExtractFilePath(const AnsiString& path) {
    return path.SubString(1, path.LastDelimiter(AnsiString(PathDelim)));
}

int chmod(const AnsiString& path, unsigned mode) {
    const std::string native = AnsiToUtf8(path);
    struct stat st {};
    if (path.IsEmpty() || ::stat(native.c_str(), &st) != 0) return -1;
    // A 0664 file becomes 0444 without S_IWRITE; with it, 0444 becomes 0644.
    mode_t bits = st.st_mode & 07777;
    if (mode & S_IWRITE)
        bits |= S_IWUSR;  // only the owner: making a file writable grants nobody else anything
    else
        bits &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    return ::chmod(native.c_str(), bits) == 0 ? 0 : -1;
}
