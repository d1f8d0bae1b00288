#include "tests/support/scratch_dir.h"

#include "tests/support/child_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include <gtest/gtest.h>

namespace {

int MakeRemovable(const char* path, const struct stat* st, int type, struct FTW*) {
    if (type == FTW_D || type == FTW_DP || type == FTW_DNR) (void)::chmod(path, st->st_mode | S_IRWXU);
    return 0;
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    (void)std::remove(path);
    return 0;
}

}  // namespace

ScratchDir::ScratchDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = (base != nullptr && *base != '\0') ? base : "/tmp";
    pattern += "/qev-test-XXXXXX";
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
    const mode_t bits = writable ? (st.st_mode | S_IWUSR) : (st.st_mode & ~static_cast<mode_t>(0222));
    if (::chmod(path.c_str(), bits & 07777) != 0) ADD_FAILURE() << "cannot chmod " << path;
}

std::string PatternBytes(std::size_t n, std::uint32_t seed) {
    std::string bytes(n, '\0');
    std::uint32_t x = seed;
    for (char& c : bytes) {
        x = x * 1664525u + 1013904223u;  // Numerical Recipes' LCG
        c = static_cast<char>(x >> 24);
    }
    return bytes;
}

std::int32_t RunWithFileSizeLimit(std::int64_t limitBytes, const std::function<std::int32_t()>& body) {
    const auto lowerLimit = [limitBytes] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{static_cast<rlim_t>(limitBytes), static_cast<rlim_t>(limitBytes)};
        return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    };
    return RunInForkedChild("under a file-size limit", lowerLimit, body);
}

ScopedFileSizeLimit::ScopedFileSizeLimit(std::int64_t limitBytes) {
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    savedCurrent_ = saved.rlim_cur;
    savedMaximum_ = saved.rlim_max;
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit lowered{static_cast<rlim_t>(limitBytes), saved.rlim_max};
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
}

ScopedFileSizeLimit::~ScopedFileSizeLimit() {
    const rlimit saved{static_cast<rlim_t>(savedCurrent_), static_cast<rlim_t>(savedMaximum_)};
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler_);
}

HoldingChild::HoldingChild(const std::function<void()>& body) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        ADD_FAILURE() << "pipe failed";
        return;
    }
    std::fflush(nullptr);  // nothing buffered in the parent may be written twice
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(pipeFds[0]);
        body();
        const char ready = 'r';
        (void)::write(pipeFds[1], &ready, 1);
        for (;;) ::pause();
    }
    ::close(pipeFds[1]);
    char ready = 0;
    ssize_t got = 0;
    if (pid_ > 0) {
        do {
            got = ::read(pipeFds[0], &ready, 1);
        } while (got < 0 && errno == EINTR);
    }
    ::close(pipeFds[0]);
    if (got != 1) ADD_FAILURE() << "the holding child did not get ready";
}

HoldingChild::~HoldingChild() { Kill(); }

void HoldingChild::Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

int StartTestInChild(const std::string& testName, const std::vector<std::string>& environment) {
    char self[4096] = {};
    if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return -1;
    // Everything the child needs is prepared before the fork: it only calls exec functions.
    const std::string filter = "--gtest_filter=" + testName;
    std::vector<std::string> variables = environment;
    for (char** e = environ; *e != nullptr; ++e) variables.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    char* argv[] = {self, const_cast<char*>(filter.c_str()), nullptr};
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        ::execve(self, argv, envp.data());
        ::_exit(127);
    }
    return pid;
}

int WaitForChild(int pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
