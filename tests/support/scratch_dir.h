#pragma once
// Test fixtures without a window system: a fresh folder per test, whole-file helpers, and a
// file-size limit for this process (how write failures are provoked, also as root, since
// RLIMIT_FSIZE binds every user). Child processes are in child_process.h.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The folder that test folders go under: $TMPDIR, or /tmp when it is unset or empty.
std::string TestTempBase();

// A new folder under TestTempBase(), removed with everything in it when destroyed, also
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

// Opens path (a file or a folder, a link itself not followed) and calls call with its descriptor;
// false when it cannot be opened or call says false. For what the program does through a
// descriptor, such as its leftover mark.
bool CallOnDescriptor(const std::string& path, const std::function<bool(int)>& call);

// True when the file system of folder keeps user extended attributes, which the mark the program
// gives its temporary files needs: where it keeps none, what a killed run leaves is never taken
// for a leftover, and tests of the removal of leftovers skip.
bool KeepsUserAttributes(const std::string& folder);

// Returns once the clock that stamps files has moved past the change time of path, so that a
// change made next shows in the change time. That clock ticks only every few milliseconds, so a
// file changed within one tick of its last change would otherwise keep its change time.
void WaitUntilChangeTimeCanMove(const std::string& path);

// n bytes of a fixed pseudo-random pattern (a linear congruential sequence from seed).
std::string PatternBytes(std::size_t n, std::uint32_t seed = 1);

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
