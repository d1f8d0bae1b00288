/*
 * Supplies files and conditions for tests and cleans up after them: folders made under one base
 * and removed in two walks, whole-file reads and writes, changes of permission bits, and a lowered
 * file-size limit for the process. Most failures are reported to googletest without throwing, so
 * the calling test runs on with an empty or false result. The scoped objects undo in their
 * destructors what their constructors set up, the size limit from values saved at the start.
 */
#include "tests/support/scratch_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

namespace {

// Gives the owner full rights on directories only, since removing a file depends on the rights of
// its folder, not its own. Returning 0 keeps nftw walking.
int MakeRemovable(const char* path, const struct stat* st, int type, struct FTW*) {
    if (type == FTW_D || type == FTW_DP || type == FTW_DNR) (void)::chmod(path, st->st_mode | S_IRWXU);
    return 0;
}

// The walk that calls this is depth-first, so a folder has lost its contents before std::remove
// reaches it. A failed removal does not stop the walk.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    (void)std::remove(path);
    return 0;
}

}  // namespace

std::string TestTempBase() {
    const char* base = std::getenv("TMPDIR");
    // Trailing slashes go, so "/tmp//" gives "/tmp", but a lone "/" stays.
    std::string folder = (base != nullptr && *base != '\0') ? base : "/tmp";
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

ScratchDir::ScratchDir() {
    std::string pattern = TestTempBase() + "/qev-test-XXXXXX";
    // mkdtemp writes the chosen name into pattern itself. On failure path_ stays empty, which
    // tells the destructor to remove nothing.
    if (::mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed for " << pattern;
        return;
    }
    path_ = pattern + "/";
}

ScratchDir::~ScratchDir() {
    if (path_.empty()) return;
    // Pre-order first, so folders without write or search rights are opened up before descent.
    (void)::nftw(path_.c_str(), MakeRemovable, 16, FTW_PHYS);
    (void)::nftw(path_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::vector<std::string> ScratchDir::Entries() const {
    std::vector<std::string> names;
    DIR* dir = ::opendir(path_.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so the check below also sees a write that fails only then.
    out.close();
    if (!out) ADD_FAILURE() << "cannot write " << path;
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "cannot read " << path;
        return std::string();
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool PathExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

void SetWritable(const std::string& path, bool writable) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        ADD_FAILURE() << "cannot stat " << path;
        return;
    }
    // Mode 0666 becomes 0444, and then 0644 when made writable again: only the owner's bit
    // returns. The mask drops the file-type bits that st_mode carries.
    const mode_t bits = writable ? (st.st_mode | S_IWUSR) : (st.st_mode & ~static_cast<mode_t>(0222));
    if (::chmod(path.c_str(), bits & 07777) != 0) ADD_FAILURE() << "cannot chmod " << path;
}

bool CallOnDescriptor(const std::string& path, const std::function<bool(int)>& call) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // The descriptor is closed right after call returns, so call must neither close it nor keep
    // it.
    const bool called = fd >= 0 && call(fd);
    if (fd >= 0) ::close(fd);
    return called;
}

bool KeepsUserAttributes(const std::string& folder) {
    const std::string probe = folder + "/.qev-attribute-probe";
    const int fd = ::open(probe.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        ADD_FAILURE() << "cannot create " << probe;
        return false;
    }
    const bool kept = ::fsetxattr(fd, "user.qev.probe", "1", 1, 0) == 0;
    ::close(fd);
    ::unlink(probe.c_str());
    return kept;
}

void WaitUntilChangeTimeCanMove(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        ADD_FAILURE() << "cannot stat " << path;
        return;
    }
    // An equal time is not enough: the clock must be strictly later, by seconds first and then
    // nanoseconds.
    const auto after = [&](const timespec& now) {
        return now.tv_sec > st.st_ctim.tv_sec || (now.tv_sec == st.st_ctim.tv_sec && now.tv_nsec > st.st_ctim.tv_nsec);
    };
    // The kernel stamps files from its coarse real-time clock.
    for (timespec now{}; ::clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0 && !after(now);) {
        const timespec pause{0, 100000};
        ::nanosleep(&pause, nullptr);
    }
}

std::string PatternBytes(std::size_t n, std::uint32_t seed) {
    std::string bytes(n, '\0');
    std::uint32_t x = seed;
    for (char& c : bytes) {
        // Unsigned arithmetic wraps modulo 2^32. Seed 1 gives x = 1015568748, whose top byte, 60,
        // is the first byte.
        x = x * 1664525u + 1013904223u;  // Numerical Recipes' LCG
        c = static_cast<char>(x >> 24);
    }
    return bytes;
}

ScopedFileSizeLimit::ScopedFileSizeLimit(std::int64_t limitBytes) {
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    savedCurrent_ = saved.rlim_cur;
    savedMaximum_ = saved.rlim_max;
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit drops. Keeping the hard one lets the destructor raise it again without
    // privileges.
    const rlimit lowered{static_cast<rlim_t>(limitBytes), saved.rlim_max};
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
}

ScopedFileSizeLimit::~ScopedFileSizeLimit() {
    // The limit is restored before the signal handler, so SIGXFSZ stays ignored while the lowered
    // limit holds.
    const rlimit saved{static_cast<rlim_t>(savedCurrent_), static_cast<rlim_t>(savedMaximum_)};
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler_);
}
