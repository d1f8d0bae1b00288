#include "platform/rtl/destination.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/rtl/cp1252.h"
#include "platform/rtl/fileutils.h"
#include "platform/rtl/siblingfile.h"

namespace {

constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

DestinationTree::~DestinationTree() {
    DiscardFile();
    CloseFolder();
    if (root_ >= 0) (void)::close(root_);
}

bool DestinationTree::OpenRoot(const AnsiString& root, bool createdNow) {
    root_ = ::open(AnsiToUtf8(root).c_str(), FolderFlags);
    rootCreated_ = createdNow;
    return root_ >= 0;
}

int DestinationTree::Walk(const std::string& path) {
    if (root_ < 0) return -1;
    int at = ::dup(root_);
    std::size_t start = 0;
    while (at >= 0 && start < path.size()) {
        std::size_t end = path.find(PathDelim, start);
        if (end == std::string::npos) end = path.size();
        const std::string component = path.substr(start, end - start);
        int next = ::openat(at, component.c_str(), FolderFlags);
        if (next < 0 && errno == ENOENT) {
            // EEXIST: made by someone else meanwhile; the open below judges what it is.
            if (::mkdirat(at, component.c_str(), 0777) == 0) created_.insert(path.substr(0, end));
            next = ::openat(at, component.c_str(), FolderFlags);
        }
        (void)::close(at);
        at = next;
        start = end + 1;
    }
    return at;
}

bool DestinationTree::ForceDirectories(const AnsiString& path) {
    const int fd = Walk(AnsiToUtf8(path));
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
    folder_ = Walk(path);
    if (folder_ < 0) return false;
    folderPath_ = path;
    // A folder made in this run holds nothing an earlier run could have left.
    if (!rootCreated_ && created_.count(path) == 0) siblings_ = ListSiblingsAt(folder_);
    return true;
}

std::FILE* DestinationTree::CreateFile(const AnsiString& path) {
    DiscardFile();
    const AnsiString folder = ExtractFilePath(path);
    const AnsiString name = path.SubString(folder.Length() + 1, path.Length());
    const std::string nativeFolder = AnsiToUtf8(folder.SubString(1, folder.Length() - 1));
    if (name.IsEmpty() || !EnterFolder(nativeFolder)) return nullptr;
    name_ = AnsiToUtf8(name);
    struct stat st {};
    const bool exists = ::fstatat(folder_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && S_ISDIR(st.st_mode)) return nullptr;
    replacing_ = exists && S_ISREG(st.st_mode);

    const auto [first, last] = siblings_.equal_range(AnsiToUtf8(name.SubString(1, 80)));
    for (auto it = first; it != last; ++it) RemoveAbandonedSiblingAt(folder_, it->second);
    siblings_.erase(first, last);

    const int fd = CreateSiblingAt(folder_, name, tempName_);
    if (fd < 0) return nullptr;
    stream_ = ::fdopen(fd, "wb");
    if (stream_ == nullptr) {
        (void)::unlinkat(folder_, tempName_.c_str(), 0);
        (void)::close(fd);
    }
    return stream_;
}

DestinationTree::Finish DestinationTree::CommitFile() {
    if (stream_ == nullptr) return Finish::WriteFailed;
    const int fd = ::fileno(stream_);
    bool written = std::fflush(stream_) == 0;
    // Only a file that replaces another is synced on its own: until the rename the old one is
    // intact, after it the new one must be complete. A new file is covered by Sync at the end.
    if (written && replacing_) written = ::fsync(fd) == 0;
    if (!written) {
        DiscardFile();
        return Finish::WriteFailed;
    }
    if (!TakeOverEntryAt(folder_, name_, fd, ReadOnlyTarget::MakeWritable) ||
        ::renameat(folder_, tempName_.c_str(), folder_, name_.c_str()) != 0) {
        DiscardFile();
        return Finish::MoveFailed;
    }
    const bool closed = std::fclose(stream_) == 0;
    stream_ = nullptr;
    return closed ? Finish::Done : Finish::WriteFailed;
}

void DestinationTree::DiscardFile() {
    if (stream_ == nullptr) return;
    // Removed while still locked, so no cleaner meets it half gone.
    (void)::unlinkat(folder_, tempName_.c_str(), 0);
    (void)std::fclose(stream_);
    stream_ = nullptr;
}

bool DestinationTree::Sync() {
    return root_ >= 0 && ::syncfs(root_) == 0;
}
