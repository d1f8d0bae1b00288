#include "platform/rtl/fileattributes.h"

#include <sys/stat.h>

#include "platform/rtl/cp1252.h"

bool FileIsReadOnly(const AnsiString& path) {
    struct stat st {};
    if (::stat(AnsiToUtf8(path).c_str(), &st) != 0) return false;
    return !S_ISDIR(st.st_mode) && (st.st_mode & S_IWUSR) == 0;
}
