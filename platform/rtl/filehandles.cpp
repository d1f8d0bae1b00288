#include "platform/rtl/filehandles.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/rtl/cp1252.h"
#include "platform/rtl/fileattributes.h"

namespace {

// Callers test a handle with "> 0" as well as "!= -1"; if stdin was closed, open() could hand out
// descriptor 0, so such a descriptor is moved above it.
int KeepAboveZero(int fd) {
    if (fd != 0) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 1);
    ::close(fd);
    return moved;
}

// The read-only rule is judged on the opened file itself, so a rename between a check and the
// open cannot slip a read-only file through.
bool LacksOwnerWrite(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

int OpenChecked(const AnsiString& path, int flags, bool writes, bool created_ok) {
    int fd;
    do {
        fd = ::open(AnsiToUtf8(path).c_str(), flags | O_CLOEXEC | O_NOCTTY, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) ||
        (writes && !created_ok && LacksOwnerWrite(st))) {
        ::close(fd);
        return -1;
    }
    return KeepAboveZero(fd);
}

}  // namespace

int FileOpen(const AnsiString& path, int mode) {
    switch (mode & 0x3) {
    case fmOpenRead: return OpenChecked(path, O_RDONLY, false, false);
    case fmOpenWrite: return OpenChecked(path, O_WRONLY, true, false);
    case fmOpenReadWrite: return OpenChecked(path, O_RDWR, true, false);
    default: return -1;
    }
}

int FileCreate(const AnsiString& path) {
    // A file this call creates is ours to write even when the umask leaves it without the owner's
    // write bit; an existing one is checked before it is truncated.
    int fd = OpenChecked(path, O_RDWR | O_CREAT | O_EXCL, true, true);
    if (fd >= 0) (void)MakeOwnerReadWrite(fd);  // best effort: the file is open for writing either way
    if (fd < 0 && errno == EEXIST) {
        fd = OpenChecked(path, O_RDWR, true, false);
        if (fd >= 0 && ::ftruncate(fd, 0) != 0) {
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

int FileRead(int handle, void* buffer, int count) {
    if (handle < 0 || count < 0) return -1;
    auto* out = static_cast<char*>(buffer);
    int done = 0;
    // A regular file may still return short counts (signals, network file systems); callers treat
    // a short count as the end of the file, so read until it really is.
    while (done < count) {
        const ssize_t n = ::read(handle, out + done, static_cast<size_t>(count - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return done > 0 ? done : -1;
        }
        if (n == 0) break;
        done += static_cast<int>(n);
    }
    return done;
}

int FileWrite(int handle, const void* buffer, int count) {
    if (handle < 0 || count < 0) return -1;
    const auto* in = static_cast<const char*>(buffer);
    int done = 0;
    while (done < count) {
        const ssize_t n = ::write(handle, in + done, static_cast<size_t>(count - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) return -1;
        done += static_cast<int>(n);
    }
    return done;
}

std::int64_t FileSeek(int handle, std::int64_t offset, int origin) {
    if (handle < 0) return -1;
    int whence;
    switch (origin) {
    case 0: whence = SEEK_SET; break;
    case 1: whence = SEEK_CUR; break;
    case 2: whence = SEEK_END; break;
    default: return -1;
    }
    const off_t pos = ::lseek(handle, static_cast<off_t>(offset), whence);
    return pos < 0 ? -1 : static_cast<std::int64_t>(pos);
}

void FileClose(int handle) {
    if (handle >= 0) ::close(handle);
}
