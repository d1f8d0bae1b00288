#include "platform/rtl/destination.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/rtl/cp1252.h"
#include "platform/rtl/fileutils.h"
#include "platform/rtl/siblingfile.h"

namespace {

constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

DestinationTree::~DestinationTree() {
    DiscardFile();
    CloseFolder();
    ApplyFolderModes();
    if (root_ >= 0) (void)::close(root_);
}

bool DestinationTree::OpenRoot(const AnsiString& root, bool createdNow) {
    root_ = ::open(AnsiToUtf8(root).c_str(), FolderFlags);
    rootCreated_ = createdNow;
    // An unnamed file can be given its name only through /proc, unless the process may link by
    // descriptor (root): without either, files go through siblings from the start.
    unnamedFiles_ = ::geteuid() == 0 || ::access("/proc/self/fd", F_OK) == 0;
    const unsigned mask = CurrentUmask();
    newFileMode_ = 0666 & ~mask;
    newFolderMode_ = 0777 & ~mask;
    if (root_ >= 0 && createdNow && (newFolderMode_ & S_IRWXU) != S_IRWXU &&
        ::fchmod(root_, newFolderMode_ | S_IRWXU) == 0)
        widened_.push_back(std::string());
    return root_ >= 0;
}

int DestinationTree::Walk(const std::string& path, bool create) {
    if (root_ < 0) return -1;
    int at = ::dup(root_);
    std::size_t start = 0;
    while (at >= 0 && start < path.size()) {
        std::size_t end = path.find(PathDelim, start);
        if (end == std::string::npos) end = path.size();
        const std::string component = path.substr(start, end - start);
        int next = ::openat(at, component.c_str(), FolderFlags);
        if (next < 0 && errno == ENOENT && create) {
            // EEXIST: made by someone else meanwhile; the open below judges what it is.
            const bool made = ::mkdirat(at, component.c_str(), 0777) == 0;
            next = ::openat(at, component.c_str(), FolderFlags);
            if (made) {
                created_.insert(path.substr(0, end));
                touched_.insert(start == 0 ? std::string() : path.substr(0, start - 1));
                if ((newFolderMode_ & S_IRWXU) != S_IRWXU && next >= 0 &&
                    ::fchmod(next, newFolderMode_ | S_IRWXU) == 0)
                    widened_.push_back(path.substr(0, end));
            }
        }
        (void)::close(at);
        at = next;
        start = end + 1;
    }
    return at;
}

bool DestinationTree::ForceDirectories(const AnsiString& path) {
    const int fd = Walk(AnsiToUtf8(path), true);
    if (fd < 0) return false;
    (void)::close(fd);
    return true;
}

void DestinationTree::CloseFolder() {
    if (folder_ >= 0) (void)::close(folder_);
    folder_ = -1;
    folderPath_.clear();
    siblings_.clear();
}

bool DestinationTree::EnterFolder(const std::string& path) {
    if (folder_ >= 0 && path == folderPath_) return true;
    CloseFolder();
    folder_ = Walk(path, true);
    if (folder_ < 0) return false;
    folderPath_ = path;
    // A folder made in this run holds nothing an earlier run could have left.
    if (!rootCreated_ && created_.count(path) == 0) siblings_ = ListSiblingsAt(folder_);
    return true;
}

std::FILE* DestinationTree::CreateFile(const AnsiString& path) {
    DiscardFile();
    const AnsiString folder = ExtractFilePath(path);
    nameAnsi_ = path.SubString(folder.Length() + 1, path.Length());
    if (nameAnsi_.IsEmpty() || !EnterFolder(AnsiToUtf8(folder.SubString(1, folder.Length() - 1)))) return nullptr;
    name_ = AnsiToUtf8(nameAnsi_);

    const auto [first, last] = siblings_.equal_range(SiblingKey(nameAnsi_));
    for (auto it = first; it != last; ++it) RemoveAbandonedSiblingAt(folder_, it->second);
    siblings_.erase(first, last);

    tempName_.clear();
    int fd = -1;
    if (unnamedFiles_) {
        // The kernel gives it 0666 less the umask, as any new file.
        fd = ::openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return nullptr;
        unnamedFiles_ = fd >= 0;
    }
    if (fd < 0) {
        fd = CreateSiblingAt(folder_, nameAnsi_, tempName_);
        if (fd < 0) return nullptr;
    }
    stream_ = ::fdopen(fd, "wb");
    if (stream_ == nullptr) {
        if (!tempName_.empty()) (void)::unlinkat(folder_, tempName_.c_str(), 0);
        (void)::close(fd);
    }
    return stream_;
}

bool DestinationTree::LinkUnnamed(int fd, const std::string& linkName) {
    if (emptyPathLinks_) {
        if (::linkat(fd, "", folder_, linkName.c_str(), AT_EMPTY_PATH) == 0) return true;
        if (errno != ENOENT && errno != EPERM) return false;
        emptyPathLinks_ = false;  // without the capability; the /proc name serves everyone
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, self.c_str(), folder_, linkName.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

DestinationTree::Finish DestinationTree::CommitFile() {
    if (stream_ == nullptr) return Finish::WriteFailed;
    const int fd = ::fileno(stream_);
    if (std::fflush(stream_) != 0) {
        DiscardFile();
        return Finish::WriteFailed;
    }
    touched_.insert(folderPath_);
    // Nearly every file is new: its name appears in one step, once the file is whole.
    if (tempName_.empty()) {
        if (LinkUnnamed(fd, name_)) return Close();
        if (errno != EEXIST) {
            DiscardFile();
            return Finish::MoveFailed;
        }
    }
    struct stat old {};
    const bool exists = ::fstatat(folder_, name_.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && S_ISDIR(old.st_mode)) {
        DiscardFile();
        return Finish::MoveFailed;
    }
    // A file that replaces another is synced first: until the rename the old one is intact,
    // after it the new one must be complete.
    if (exists && S_ISREG(old.st_mode) && ::fsync(fd) != 0) {
        DiscardFile();
        return Finish::WriteFailed;
    }
    // A name to replace: the file gets a sibling name first, then is renamed over it. While it has
    // that name it is a sibling like any other: held, or another run clearing leftovers of this
    // name could remove it before the rename, and marked, so that what a run killed meanwhile
    // leaves is known for a leftover.
    if (tempName_.empty() && (::flock(fd, LOCK_EX) != 0 || !MakeSibling(fd))) {
        DiscardFile();
        return Finish::MoveFailed;
    }
    for (int attempt = 0; attempt < 100 && tempName_.empty(); ++attempt) {
        const std::string candidate = RandomSiblingName(nameAnsi_);
        if (LinkUnnamed(fd, candidate)) tempName_ = candidate;
        else if (errno != EEXIST) break;
    }
    if (tempName_.empty() || !TakeOverEntryAt(folder_, name_, fd, ReadOnlyTarget::MakeWritable, newFileMode_) ||
        ::renameat(folder_, tempName_.c_str(), folder_, name_.c_str()) != 0) {
        DiscardFile();
        return Finish::MoveFailed;
    }
    tempName_.clear();
    return Close();
}

DestinationTree::Finish DestinationTree::Close() {
    const bool closed = std::fclose(stream_) == 0;
    stream_ = nullptr;
    return closed ? Finish::Done : Finish::WriteFailed;
}

void DestinationTree::DiscardFile() {
    if (stream_ == nullptr) return;
    // A sibling is removed while still locked, so no cleaner meets it half gone; a file without a
    // name goes with its descriptor.
    if (!tempName_.empty()) (void)::unlinkat(folder_, tempName_.c_str(), 0);
    tempName_.clear();
    (void)std::fclose(stream_);
    stream_ = nullptr;
}

bool DestinationTree::Sync() {
    bool synced = true;
    for (const std::string& path : touched_) {
        const int fd = Walk(path, false);
        synced = fd >= 0 && ::fsync(fd) == 0 && synced;
        if (fd >= 0) (void)::close(fd);
    }
    touched_.clear();
    ApplyFolderModes();
    return synced;
}

void DestinationTree::ApplyFolderModes() {
    // The deepest first: a parent without the owner's search bit would hide its children.
    std::sort(widened_.begin(), widened_.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& path : widened_) {
        const int fd = Walk(path, false);
        if (fd >= 0) {
            (void)::fchmod(fd, newFolderMode_);
            (void)::close(fd);
        }
    }
    widened_.clear();
}
