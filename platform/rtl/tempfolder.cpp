#include "platform/rtl/tempfolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/rtl/cp1252.h"
#include "platform/rtl/leftovermark.h"

namespace {

constexpr char FolderPrefix[] = "qev-";
constexpr std::size_t FolderSuffixLength = 6;  // mkdtemp's
constexpr char LockName[] = "qev.lock";
// The lock file gets this mode only once it is locked: a cleaner takes no other for a leftover,
// so a folder being set up is never mistaken for an abandoned one.
constexpr mode_t LockMode = 0600;

std::string privateFolder;   // UTF-8, without the final "/"; empty until created
pid_t folderOwner = 0;       // the process that made privateFolder
int lockFd = -1;             // held for the life of the process
AnsiString testingFolder;    // overrides the private folder when not empty

std::string TempBase() {
    const char* base = std::getenv("TMPDIR");
    std::string folder = (base != nullptr && *base != '\0') ? base : "/tmp";
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    // Leftovers are removed whatever they are; links are removed, never followed (FTW_PHYS).
    (void)std::remove(path);
    return 0;
}

void RemoveTree(const std::string& folder) {
    (void)::nftw(folder.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

void RemovePrivateFolder() {
    // A forked child that exits normally leaves its parent's folder alone.
    if (!privateFolder.empty() && folderOwner == ::getpid()) RemoveTree(privateFolder);
}

bool IsFolderName(const char* name) {
    const std::size_t prefix = sizeof FolderPrefix - 1;
    if (std::strncmp(name, FolderPrefix, prefix) != 0 || std::strlen(name) != prefix + FolderSuffixLength) return false;
    for (const char* c = name + prefix; *c != '\0'; ++c)
        if (std::strchr("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", *c) == nullptr) return false;
    return true;
}

// Removes base/name when it is a private folder of this user that nobody holds. Only a folder of
// mode 0700 is taken, so no other user can have put anything into it, and only one that carries
// the program's mark: a folder of the user's own may have the same name and lock file.
void RemoveIfAbandoned(int base, const std::string& path, const char* name) {
    const int folder = ::openat(base, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) return;
    struct stat st {};
    if (::fstat(folder, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0700 &&
        HasLeftoverMark(folder)) {
        const int lock = ::openat(folder, LockName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat ls {};
        if (lock >= 0 && ::fstat(lock, &ls) == 0 && S_ISREG(ls.st_mode) && ls.st_uid == ::geteuid() &&
            (ls.st_mode & 07777) == LockMode && ::flock(lock, LOCK_EX | LOCK_NB) == 0)
            RemoveTree(path);  // held locked meanwhile, so no other run removes it at the same time
        if (lock >= 0) (void)::close(lock);
    }
    (void)::close(folder);
}

bool CreatePrivateFolder() {
    RemoveAbandonedTempFolders();
    std::string pattern = TempBase() + "/" + FolderPrefix + "XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return false;
    // mkdtemp asks for 0700, which a umask such as 0277 would cut.
    const int folder = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int lock = -1;
    if (folder >= 0 && ::fchmod(folder, 0700) == 0) {
        // Unmarked where the file system keeps no user attributes: then a later run leaves the
        // folder, should this one be killed, rather than take a folder that is not surely ours.
        (void)SetLeftoverMark(folder);
        lock = ::openat(folder, LockName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0);
    }
    const bool held = lock >= 0 && ::flock(lock, LOCK_EX) == 0 && ::fchmod(lock, LockMode) == 0;
    if (folder >= 0) (void)::close(folder);
    if (!held) {
        if (lock >= 0) (void)::close(lock);
        RemoveTree(pattern);
        return false;
    }
    privateFolder = pattern;
    folderOwner = ::getpid();
    lockFd = lock;
    static const bool registered = (std::atexit(RemovePrivateFolder) == 0);
    (void)registered;
    return true;
}

}  // namespace

void RemoveAbandonedTempFolders() {
    const std::string base = TempBase();
    const int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        (void)::close(fd);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (!IsFolderName(entry->d_name)) continue;
        const std::string path = base + "/" + entry->d_name;
        if (path != privateFolder) RemoveIfAbandoned(::dirfd(dir), path, entry->d_name);
    }
    (void)::closedir(dir);
}

AnsiString TempFolder() {
    if (!testingFolder.IsEmpty()) return testingFolder;
    if (!privateFolder.empty() && folderOwner != ::getpid()) {
        // A forked child: the parent's folder and its fixed names stay the parent's. The child's
        // copy of the lock descriptor is closed; the parent's lock stays, as it is the parent's.
        if (lockFd >= 0) (void)::close(lockFd);
        lockFd = -1;
        privateFolder.clear();
    }
    if (privateFolder.empty() && !CreatePrivateFolder())
        return AnsiString("/dev/null/");  // below a non-directory nothing can be created, not even by root
    return Utf8ToAnsi(privateFolder + "/");
}

void SetTempFolderForTesting(const AnsiString& folder) {
    testingFolder = folder;
    if (!testingFolder.IsEmpty() && testingFolder[testingFolder.Length()] != '/') testingFolder += '/';
}
