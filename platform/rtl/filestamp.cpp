/*
 * Takes a stamp of an open regular file and later removes an entry only while it still matches.
 * Both stamped removals end in RemoveIfUnchangedAt and differ in how they reach the folder: one
 * opens it by its path, the other walks down from the root. The open folder passes from that step
 * to the removal, which names the entry relative to it and closes it.
 */
#include "platform/rtl/filestamp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/rtl/cp1252.h"

namespace {

FileStamp StampOf(const struct stat& st) {
    FileStamp stamp;
    stamp.Device = static_cast<std::uint64_t>(st.st_dev);
    stamp.Inode = static_cast<std::uint64_t>(st.st_ino);
    stamp.Size = static_cast<std::int64_t>(st.st_size);
    // Seconds and nanoseconds join in one number: 2 s and 5 ns give 2000000005.
    stamp.ModifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.ChangedNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return stamp;
}

// The folder that holds path, opened by walking down from root one component at a time without
// following a link; -1 when path is not below root or a folder on the way is not a real one.
// leaf receives the last component.
int OpenParentBeneath(const AnsiString& root, const AnsiString& path, std::string& leaf) {
    const std::string base = AnsiToUtf8(root);
    const std::string full = AnsiToUtf8(path);
    // The byte after the root must be a slash, or root /a/b would accept /a/bc/x. So root has to
    // come without a trailing slash.
    if (base.empty() || full.size() <= base.size() + 1 || full.compare(0, base.size(), base) != 0 ||
        full[base.size()] != '/')
        return -1;
    int dir = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::size_t from = base.size() + 1;
    // For root /r and path /r/a/b/f this opens a, then b inside it, and leaves f as the leaf.
    for (std::size_t slash; dir >= 0 && (slash = full.find('/', from)) != std::string::npos; from = slash + 1) {
        const std::string component = full.substr(from, slash - from);
        // A doubled slash gives an empty component, which ends the walk with -1 as a dot name
        // does.
        const int next = component.empty() || component == "." || component == ".."
                             ? -1
                             : ::openat(dir, component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(dir);
        dir = next;
    }
    leaf = full.substr(from);
    if (dir >= 0 && (leaf.empty() || leaf == "." || leaf == "..")) {
        ::close(dir);
        return -1;
    }
    return dir;
}

bool SameFile(const FileStamp& stamp, const struct stat& st) {
    const FileStamp now = StampOf(st);
    // The size test turns away a stamp never taken. A chmod or a new hard link moves the change
    // time too, so either makes the file count as changed.
    return stamp.Size >= 0 && stamp.Device == now.Device && stamp.Inode == now.Inode && stamp.Size == now.Size &&
           stamp.ModifiedNs == now.ModifiedNs && stamp.ChangedNs == now.ChangedNs;
}

// Removes leaf from the open folder dir under the rules of DeleteFileIfUnchanged, and closes dir.
bool RemoveIfUnchangedAt(int dir, const std::string& leaf, const FileStamp& stamp) {
    struct stat st {};
    const bool unchanged = ::fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
                           SameFile(stamp, st);
    // Unlinking needs rights on the folder only, so the file's own write bit has to be tested
    // here.
    const bool removed = unchanged && (st.st_mode & S_IWUSR) != 0 && ::unlinkat(dir, leaf.c_str(), 0) == 0;
    ::close(dir);
    return removed;
}

}  // namespace

bool StreamFileStamp(std::FILE* stream, FileStamp& stamp) {
    // Reset first, so a failed call leaves Size at -1 and the stamp matches nothing.
    stamp = FileStamp();
    struct stat st {};
    if (stream == nullptr || ::fstat(::fileno(stream), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    stamp = StampOf(st);
    return true;
}

bool DeleteFileIfUnchanged(const AnsiString& path, const FileStamp& stamp) {
    const std::string full = AnsiToUtf8(path);
    const std::size_t slash = full.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : full.substr(0, slash);
    const std::string leaf = slash == std::string::npos ? full : full.substr(slash + 1);
    if (leaf.empty() || leaf == "." || leaf == "..") return false;
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return dir >= 0 && RemoveIfUnchangedAt(dir, leaf, stamp);
}

bool DeleteFileBeneathIfUnchanged(const AnsiString& root, const AnsiString& path, const FileStamp& stamp) {
    std::string leaf;
    const int dir = OpenParentBeneath(root, path, leaf);
    return dir >= 0 && RemoveIfUnchangedAt(dir, leaf, stamp);
}

bool RemoveDirBeneath(const AnsiString& root, const AnsiString& path) {
    std::string leaf;
    const int dir = OpenParentBeneath(root, path, leaf);
    if (dir < 0) return false;
    // unlinkat with AT_REMOVEDIR refuses a link (ENOTDIR) and a folder that is not empty.
    const bool removed = ::unlinkat(dir, leaf.c_str(), AT_REMOVEDIR) == 0;
    ::close(dir);
    return removed;
}
