#pragma once
// Test fixtures without a window system: a fresh folder per test, whole-file helpers, and a way to
// run code in a child process under a file-size limit (how write failures are provoked, also as
// root, since RLIMIT_FSIZE binds every user).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A new folder under $TMPDIR (default /tmp), removed with everything in it when destroyed, also
// when tests left read-only files or folders behind. Paths are UTF-8 (ASCII in practice).
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    // The folder, ending in "/".
    const std::string& Path() const { return path_; }
    // The folder followed by name.
    std::string operator/(const std::string& name) const { return path_ + name; }
    // Names of the entries directly inside the folder, sorted, without "." and "..".
    std::vector<std::string> Entries() const;

private:
    std::string path_;
};

// Writes bytes as the whole file (created or emptied); the test fails when that is impossible.
void WriteFileBytes(const std::string& path, const std::string& bytes);
// The whole file; the test fails (and the result is empty) when it cannot be read.
std::string ReadFileBytes(const std::string& path);
// True when the path names any entry, a dangling link included.
bool PathExists(const std::string& path);
// Makes a file or folder read-only (no write bit for anyone) or gives its owner the write bit back.
void SetWritable(const std::string& path, bool writable);

// n bytes of a fixed pseudo-random pattern (a linear congruential sequence from seed).
std::string PatternBytes(std::size_t n, std::uint32_t seed = 1);

// Runs body in a forked child whose file-size limit is limitBytes (SIGXFSZ ignored, so a write
// beyond the limit fails with EFBIG instead of killing the child) and returns body's result. The
// child leaves with _exit, so no exit handler of the test program runs twice. When the child
// dies instead, the test fails and the result is INT32_MIN.
std::int32_t RunWithFileSizeLimit(std::int64_t limitBytes, const std::function<std::int32_t()>& body);

// Lowers this process's own file-size limit while it lives (SIGXFSZ ignored, so writes beyond it
// fail with EFBIG, also for root). For code that cannot run in a forked child: a child of a
// process whose Qt painting threads already run would wait for them forever when it shows a
// window (the directory operations' progress window).
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(std::int64_t limitBytes);
    ~ScopedFileSizeLimit();
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
    std::uint64_t savedCurrent_ = 0;
    std::uint64_t savedMaximum_ = 0;
    void (*previousHandler_)(int) = nullptr;
};

// A forked child that runs body, tells the parent that it has, and then stays alive, holding
// whatever body opened or locked, until it is killed with SIGKILL: by Kill, or when the object is
// destroyed. For what a crashed run leaves behind, and for what a living process holds. body must
// not show a window (see ScopedFileSizeLimit).
class HoldingChild {
public:
    explicit HoldingChild(const std::function<void()>& body);
    ~HoldingChild();
    HoldingChild(const HoldingChild&) = delete;
    HoldingChild& operator=(const HoldingChild&) = delete;

    // Kills the child with SIGKILL and waits for it; nothing of its exit handlers runs.
    void Kill();

private:
    int pid_ = -1;
};

// Starts one test of this same program in a new process (fork, then exec of /proc/self/exe with
// --gtest_filter=testName), with the NAME=value entries added to its environment and its output
// discarded. A fresh process, unlike a forked one, may show windows. Returns its pid, or -1.
int StartTestInChild(const std::string& testName, const std::vector<std::string>& environment);
// Waits for such a child: its exit status, or -1 when it was killed or did not exit normally.
int WaitForChild(int pid);
