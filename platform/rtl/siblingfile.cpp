#include "platform/rtl/siblingfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/rtl/cp1252.h"
#include "platform/rtl/leftovermark.h"

namespace {

// Keeps the sibling's name within NAME_MAX: one Windows-1252 character takes up to 3 UTF-8 bytes.
constexpr int MaxNameCharacters = 80;
// Between the name and the random part, so that a listing finds the siblings of a name at once.
// A name of this shape is still no proof: a user may give it to a file, and so may a container.
constexpr char SiblingMarker[] = ".qev-";
constexpr std::size_t MarkerLength = sizeof SiblingMarker - 1;
constexpr std::size_t SuffixLength = 6;
constexpr char SuffixAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr mode_t SiblingMode = 0600;

std::string SiblingPrefix(const AnsiString& name) { return "." + SiblingKey(name) + SiblingMarker; }

bool IsSuffixCharacter(char c) {
    return c != '\0' && std::strchr(SuffixAlphabet, c) != nullptr;
}

// The name part of a sibling's name, or empty when the name is not a sibling's.
std::string SiblingBase(const std::string& name) {
    const std::size_t tail = MarkerLength + SuffixLength;
    if (name.size() < tail + 2 || name[0] != '.' || name.compare(name.size() - tail, MarkerLength, SiblingMarker) != 0)
        return {};
    for (std::size_t i = name.size() - SuffixLength; i < name.size(); ++i)
        if (!IsSuffixCharacter(name[i])) return {};
    return name.substr(1, name.size() - tail - 1);
}

std::string RandomSuffix() {
    unsigned char bytes[SuffixLength] = {};
    ssize_t got;
    do {
        got = ::getrandom(bytes, sizeof bytes, 0);
    } while (got < 0 && errno == EINTR);
    std::string suffix(SuffixLength, 'A');
    for (std::size_t i = 0; i < SuffixLength; ++i)
        suffix[i] = SuffixAlphabet[bytes[i] % (sizeof SuffixAlphabet - 1)];
    return suffix;
}

}  // namespace

std::string SiblingKey(const AnsiString& name) { return AnsiToUtf8(name.SubString(1, MaxNameCharacters)); }

unsigned CurrentUmask() {
    const mode_t mask = ::umask(0);
    (void)::umask(mask);
    return mask;
}

unsigned NewFileMode() { return 0666 & ~CurrentUmask(); }

std::string RandomSiblingName(const AnsiString& name) { return SiblingPrefix(name) + RandomSuffix(); }

bool MakeSibling(int fd) {
    if (::fchmod(fd, SiblingMode) != 0) return false;
    // Unmarked where the file system keeps no user attributes: such a sibling, once abandoned,
    // stays rather than any file of that name being taken for one.
    (void)SetLeftoverMark(fd);
    return true;
}

int CreateSiblingAt(int folder, const AnsiString& name, std::string& tempName) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = RandomSiblingName(name);
        // Mode 0 and unmarked until locked: no cleaner takes it for a leftover meanwhile. (The
        // mark is set after the mode: a file of mode 0 takes no user attribute from its owner.)
        const int fd = ::openat(folder, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return -1;
        }
        if (::flock(fd, LOCK_EX) != 0 || !MakeSibling(fd)) {
            const int saved = errno;
            (void)::unlinkat(folder, candidate.c_str(), 0);
            (void)::close(fd);
            errno = saved;
            return -1;
        }
        tempName = candidate;
        return fd;
    }
    errno = EEXIST;
    return -1;
}

std::multimap<std::string, std::string> ListSiblingsAt(int folder) {
    std::multimap<std::string, std::string> siblings;
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0) return siblings;
    DIR* dir = ::fdopendir(listed);
    if (dir == nullptr) {
        (void)::close(listed);
        return siblings;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        const std::string base = SiblingBase(name);
        if (!base.empty()) siblings.emplace(base, name);
    }
    (void)::closedir(dir);
    return siblings;
}

void RemoveAbandonedSiblingAt(int folder, const std::string& tempName) {
    const int fd = ::openat(folder, tempName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 07777) == SiblingMode && HasLeftoverMark(fd) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Still the file that was examined, not one put under its name since.
        struct stat now {};
        if (::fstatat(folder, tempName.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_ino == st.st_ino &&
            now.st_dev == st.st_dev)
            (void)::unlinkat(folder, tempName.c_str(), 0);
    }
    (void)::close(fd);
}

void RemoveAbandonedSiblingsAt(int folder, const AnsiString& name) {
    const auto siblings = ListSiblingsAt(folder);
    const auto [first, last] = siblings.equal_range(SiblingKey(name));
    for (auto it = first; it != last; ++it) RemoveAbandonedSiblingAt(folder, it->second);
}

bool TakeOverEntryAt(int folder, const std::string& name, int fd, ReadOnlyTarget readOnly, unsigned newFileMode) {
    // First, while the file is still this user's and 0600, and before the rename: under its own
    // name the file must never pass for a leftover, whatever that name is. Should the process die
    // in between, the sibling stays, unmarked.
    if (!ClearLeftoverMark(fd)) return false;
    struct stat old {};
    if (::fstatat(folder, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) return false;
        return ::fchmod(fd, newFileMode) == 0;
    }
    if (S_ISDIR(old.st_mode)) return false;
    // A link is replaced itself; what it names is neither read nor changed.
    if (!S_ISREG(old.st_mode)) return ::fchmod(fd, newFileMode) == 0;
    mode_t mode = old.st_mode & 07777;
    if ((mode & S_IWUSR) == 0) {
        if (readOnly == ReadOnlyTarget::Refuse) return false;
        mode |= S_IWUSR;
    }
    struct stat mine {};
    if (::fstat(fd, &mine) != 0) return false;
    if (mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) {
        // Only root may give a file away; a member of the old group may still give it that group.
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
            if (errno != EPERM) return false;
            if (::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0 && errno != EPERM) return false;
        }
    }
    // After the change of owner, which may clear the set-user and set-group bits.
    return ::fchmod(fd, mode) == 0;
}
