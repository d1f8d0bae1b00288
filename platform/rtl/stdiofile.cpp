#include "platform/rtl/stdiofile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/rtl/cp1252.h"
#include "platform/rtl/fileattributes.h"

namespace {

enum class Created { Yes, Exists, Failed };

// Creates a new file for a mode that creates ("w" or "a"), owner read and write whatever the
// umask (see MakeOwnerReadWrite), so that a umask such as 0277 does not leave the program unable
// to use the files it made.
Created CreateOwnFile(const std::string& native, const char* mode, std::FILE*& stream) {
    int flags = O_CREAT | O_EXCL | (std::strchr(mode, '+') != nullptr ? O_RDWR : O_WRONLY);
    if (std::strchr(mode, 'a') != nullptr) flags |= O_APPEND;
    const int fd = ::open(native.c_str(), flags, 0666);
    if (fd < 0) return errno == EEXIST && std::strchr(mode, 'x') == nullptr ? Created::Exists : Created::Failed;
    if (!MakeOwnerReadWrite(fd)) {
        const int saved = errno;
        (void)::unlink(native.c_str());
        (void)::close(fd);
        errno = saved;
        return Created::Failed;
    }
    std::string streamMode;
    for (const char* m = mode; *m != '\0'; ++m)
        if (*m != 'x') streamMode += *m;
    stream = ::fdopen(fd, streamMode.c_str());
    if (stream == nullptr) {
        (void)::close(fd);
        return Created::Failed;
    }
    return Created::Yes;
}

}  // namespace

std::FILE* fopen(const AnsiString& path, const char* mode) {
    const bool writing = std::strpbrk(mode, "wa+") != nullptr;
    if (writing && FileIsReadOnly(path)) {
        errno = EACCES;
        return nullptr;
    }
    const std::string native = AnsiToUtf8(path);
    std::FILE* stream = nullptr;
    const Created created = std::strpbrk(mode, "wa") != nullptr ? CreateOwnFile(native, mode, stream) : Created::Exists;
    if (created == Created::Failed) return nullptr;
    if (created == Created::Exists) stream = std::fopen(native.c_str(), mode);
    if (stream == nullptr) return nullptr;
    // Linux lets a directory be opened for reading; Windows does not, and a caller would then see
    // a read error where it expects the open to fail.
    struct stat st {};
    if (::fstat(::fileno(stream), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(stream);
        errno = EISDIR;
        return nullptr;
    }
    return stream;
}

std::FILE* OpenInputFile(const AnsiString& path) {
    const int fd = ::open(AnsiToUtf8(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    const int flags = ::fcntl(fd, F_GETFL);
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!regular || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int saved = regular ? errno : EINVAL;
        (void)::close(fd);  // opened for reading only: nothing is at stake
        errno = saved;
        return nullptr;
    }
    std::FILE* stream = ::fdopen(fd, "rb");
    if (stream == nullptr) (void)::close(fd);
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
