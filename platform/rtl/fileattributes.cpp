/*
 * Judges and repairs owner permission bits from the stat mode alone.
 */
#include "platform/rtl/fileattributes.h"

#include <sys/stat.h>

#include "platform/rtl/cp1252.h"

bool FileIsReadOnly(const AnsiString& path) {
    struct stat st {};
    if (::stat(AnsiToUtf8(path).c_str(), &st) != 0) return false;
    return !S_ISDIR(st.st_mode) && (st.st_mode & S_IWUSR) == 0;
}

bool MakeOwnerReadWrite(int fd) {
    struct stat st {};
    // Mode 0400 becomes 0600; a file that already has both bits skips fchmod.
    return ::fstat(fd, &st) == 0 && ((st.st_mode & 0600) == 0600 || ::fchmod(fd, (st.st_mode & 07777) | 0600) == 0);
}
