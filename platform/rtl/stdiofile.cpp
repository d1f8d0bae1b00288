#include "platform/rtl/stdiofile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/rtl/cp1252.h"
#include "platform/rtl/fileattributes.h"

std::FILE* fopen(const AnsiString& path, const char* mode) {
    const bool writing = std::strpbrk(mode, "wa+") != nullptr;
    if (writing && FileIsReadOnly(path)) {
        errno = EACCES;
        return nullptr;
    }
    std::FILE* stream = std::fopen(AnsiToUtf8(path).c_str(), mode);
    if (stream == nullptr) return nullptr;
    // Linux lets a directory be opened for reading; the original platform did not, and a caller
    // would then see a read error where it expects the open to fail.
    struct stat st {};
    if (::fstat(::fileno(stream), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(stream);
        errno = EISDIR;
        return nullptr;
    }
    return stream;
}

std::int64_t StreamSize(std::FILE* stream) {
    if (::fseeko(stream, 0, SEEK_END) != 0) return -1;
    const off_t size = ::ftello(stream);
    if (size < 0 || ::fseeko(stream, 0, SEEK_SET) != 0) return -1;
    return static_cast<std::int64_t>(size);
}

bool TruncateStream(std::FILE* stream, std::int64_t length) {
    return stream != nullptr && length >= 0 && ::ftruncate(::fileno(stream), static_cast<off_t>(length)) == 0;
}

void CloseStream(std::FILE*& stream) {
    if (stream != nullptr) (void)std::fclose(stream);  // nothing written is at stake
    stream = nullptr;
}

bool CloseWrittenStream(std::FILE*& stream) {
    const bool ok = std::fclose(stream) == 0;
    stream = nullptr;
    return ok;
}
