#include "platform/rtl/filestamp.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/rtl/cp1252.h"

namespace {

FileStamp StampOf(const struct stat& st) {
    FileStamp stamp;
    stamp.Device = static_cast<std::uint64_t>(st.st_dev);
    stamp.Inode = static_cast<std::uint64_t>(st.st_ino);
    stamp.Size = static_cast<std::int64_t>(st.st_size);
    stamp.ModifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return stamp;
}

bool SameStamp(const FileStamp& a, const FileStamp& b) {
    return a.Size >= 0 && a.Device == b.Device && a.Inode == b.Inode && a.Size == b.Size &&
           a.ModifiedNs == b.ModifiedNs;
}

}  // namespace

bool StreamFileStamp(std::FILE* stream, FileStamp& stamp) {
    stamp = FileStamp();
    struct stat st {};
    if (stream == nullptr || ::fstat(::fileno(stream), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    stamp = StampOf(st);
    return true;
}

bool DeleteFileIfUnchanged(const AnsiString& path, const FileStamp& stamp) {
    if (path.IsEmpty()) return false;
    const std::string native = AnsiToUtf8(path);
    // lstat: a link put in the file's place is judged itself, and differs from the file. The
    // device and inode also tell a file reached through a folder swapped for a link.
    struct stat st {};
    if (::lstat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (!SameStamp(stamp, StampOf(st))) return false;
    if ((st.st_mode & S_IWUSR) == 0) return false;
    return ::unlink(native.c_str()) == 0;
}
