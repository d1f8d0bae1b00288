#include "platform/rtl/trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>

#include "platform/rtl/cp1252.h"
#include "platform/rtl/fileattributes.h"
#include "platform/rtl/fileutils.h"
#include "platform/rtl/trashinfo.h"
#include "platform/rtl/xdgfolders.h"

namespace {

constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr char RecordSuffix[] = ".trashinfo";
// A name taken in the trash is tried again as "name.2", "name.3" ...; so many files of one name
// in the trash, and this one is refused rather than searched for without end.
constexpr int NameAttempts = 1000;

// A descriptor, closed when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) (void)::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_;
};

// What a rename cannot leave: the mount (the device, where the kernel names no mount).
bool VolumeOf(int at, const char* path, int flags, std::uint64_t& volume) {
    struct statx sx {};
    if (::statx(at, path, flags, STATX_MNT_ID, &sx) != 0) return false;
    volume = (sx.stx_mask & STATX_MNT_ID) != 0 ? sx.stx_mnt_id
                                               : (std::uint64_t{1} << 63) | makedev(sx.stx_dev_major, sx.stx_dev_minor);
    return true;
}

// The volume a path will be on: its own (a link's own, not what it names), or its nearest existing
// folder's while it is missing.
bool VolumeOfPlace(std::string path, std::uint64_t& volume) {
    int flags = AT_SYMLINK_NOFOLLOW;
    for (; !VolumeOf(AT_FDCWD, path.c_str(), flags, volume); flags = 0) {
        if (errno != ENOENT || path.size() <= 1) return false;
        const std::size_t slash = path.rfind('/');
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
    return true;
}

// Every missing folder of an absolute path, for the user alone.
bool MakeFolders(const std::string& path) {
    for (std::size_t end = 1; end <= path.size(); ++end) {
        if (end < path.size() && path[end] != '/') continue;
        if (::mkdir(path.substr(0, end).c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// The folder name below at, made when missing with mode 0700 whatever the umask. -1 when it
// cannot be made or opened, or is a link or no folder at all.
int OpenOrMakeFolder(int at, const std::string& name) {
    const int fd = ::openat(at, name.c_str(), FolderFlags);
    if (fd >= 0 || errno != ENOENT) return fd;
    const bool made = ::mkdirat(at, name.c_str(), 0700) == 0;
    const int opened = ::openat(at, name.c_str(), FolderFlags);
    if (opened >= 0 && made && ::fchmod(opened, 0700) != 0) {
        (void)::close(opened);
        return -1;
    }
    return opened;
}

// This user's, and with privateMode, closed to everyone else (mode 0700).
bool IsOurs(int fd, bool privateMode) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (!privateMode || (st.st_mode & 07777) == 0700);
}

struct Trash {
    Descriptor files;
    Descriptor info;
    std::string recordPath;  // the file's path as its record gives it
};

bool OpenTrashFolders(int root, Trash& trash) {
    trash.files = Descriptor(OpenOrMakeFolder(root, "files"));
    trash.info = Descriptor(OpenOrMakeFolder(root, "info"));
    return trash.files.ok() && trash.info.ok() && IsOurs(trash.files.get(), false) && IsOurs(trash.info.get(), false);
}

bool OpenHomeTrash(const std::string& dataHome, Trash& trash) {
    if (!MakeFolders(dataHome)) return false;
    const Descriptor data(::open(dataHome.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!data.ok()) return false;
    const Descriptor root(OpenOrMakeFolder(data.get(), "Trash"));
    return root.ok() && IsOurs(root.get(), false) && OpenTrashFolders(root.get(), trash);
}

// The highest folder above folder (a path without links) that is still on its volume.
std::string TopOfVolume(const std::string& folder, std::uint64_t volume) {
    std::string top = folder;
    while (top != "/") {
        const std::size_t slash = top.rfind('/');
        const std::string parent = slash == 0 ? "/" : top.substr(0, slash);
        std::uint64_t above = 0;
        if (!VolumeOf(AT_FDCWD, parent.c_str(), AT_SYMLINK_NOFOLLOW, above) || above != volume) break;
        top = parent;
    }
    return top;
}

bool OpenVolumeTrash(const std::string& top, Trash& trash) {
    const Descriptor topFolder(::open(top.c_str(), FolderFlags));
    if (!topFolder.ok()) return false;
    const std::string uid = std::to_string(::geteuid());
    // A .Trash that the administrator made is shared by every user of the volume: only with the
    // sticky bit can none of them remove or rename another's folder in it.
    const Descriptor shared(::openat(topFolder.get(), ".Trash", FolderFlags));
    struct stat st {};
    if (shared.ok() && ::fstat(shared.get(), &st) == 0 && (st.st_mode & S_ISVTX) != 0) {
        const Descriptor own(OpenOrMakeFolder(shared.get(), uid));
        if (own.ok() && IsOurs(own.get(), false)) return OpenTrashFolders(own.get(), trash);
    }
    // On a volume that every user may write on, another may have made this folder first.
    const Descriptor own(OpenOrMakeFolder(topFolder.get(), ".Trash-" + uid));
    return own.ok() && IsOurs(own.get(), true) && OpenTrashFolders(own.get(), trash);
}

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

// Writes the record under the first free name, then renames the file into files/ under that
// name. A failure at any step removes the record written and leaves the file where it was.
bool MoveInto(const Trash& trash, int from, const std::string& name) {
    const std::string text = TrashInfoText(trash.recordPath, std::time(nullptr));
    for (int attempt = 1; attempt <= NameAttempts; ++attempt) {
        const std::string trashName = attempt == 1 ? name : name + "." + std::to_string(attempt);
        const std::string record = trashName + RecordSuffix;
        if (record.size() > NAME_MAX) return false;
        // Created, never opened: two programs trashing files of one name meet here, and only one
        // of them gets the name.
        const int fd = ::openat(trash.info.get(), record.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        // The record is complete and on disk before the file moves: a crash then leaves a file in
        // the trash that the file manager can put back.
        const bool written = WriteAll(fd, text) && ::fsync(fd) == 0;
        const bool closed = ::close(fd) == 0;
        if (!written || !closed || ::fsync(trash.info.get()) != 0) {
            (void)::unlinkat(trash.info.get(), record.c_str(), 0);
            return false;
        }
        // Never over a file of that name already in files/, one whose record was lost.
        if (::renameat2(from, name.c_str(), trash.files.get(), trashName.c_str(), RENAME_NOREPLACE) == 0) {
            // The file is in the trash now, whatever these say: nothing is left to undo.
            (void)::fsync(trash.files.get());
            (void)::fsync(from);
            return true;
        }
        const int error = errno;
        (void)::unlinkat(trash.info.get(), record.c_str(), 0);
        if (error != EEXIST) return false;
    }
    return false;
}

}  // namespace

bool MoveFileToTrash(const AnsiString& path) {
    if (path.IsEmpty() || DirectoryExists(path) || FileIsReadOnly(path)) return false;
    const AnsiString folderAnsi = ExtractFilePath(path);
    const std::string name = AnsiToUtf8(path.SubString(folderAnsi.Length() + 1, path.Length()));
    const std::string given = AnsiToUtf8(folderAnsi);
    char* resolved = ::realpath(given.empty() ? "." : given.c_str(), nullptr);
    if (resolved == nullptr) return false;
    const std::string folder = resolved;
    std::free(resolved);

    const Descriptor from(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    std::uint64_t volume = 0;
    if (name.empty() || !from.ok() || ::fstatat(from.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !VolumeOf(from.get(), "", AT_EMPTY_PATH, volume))
        return false;

    const std::string file = (folder == "/" ? "" : folder) + "/" + name;
    const std::string dataHome = XdgDataHome();  // relative only when HOME is: no home trash then
    std::uint64_t homeVolume = 0;
    Trash trash;
    if (dataHome.front() == '/' && VolumeOfPlace(dataHome + "/Trash", homeVolume) && homeVolume == volume) {
        if (!OpenHomeTrash(dataHome, trash)) return false;
        trash.recordPath = file;
    } else {
        const std::string top = TopOfVolume(folder, volume);
        if (!OpenVolumeTrash(top, trash)) return false;
        trash.recordPath = file.substr(top == "/" ? 1 : top.size() + 1);
    }
    return MoveInto(trash, from.get(), name);
}
