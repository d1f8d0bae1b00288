#pragma once
// Child processes for the tests: a piece of the test program run in a forked child, and a program
// run as a process of its own. Either may run as the unprivileged user and group 65534, how
// permission failures are provoked (CI runs the tests as root, which ignores file modes), under a
// file-size limit, how write failures are provoked (RLIMIT_FSIZE binds root too), with syncs that
// fail as a failing disk makes them, and under a watchdog, so that a child that hangs fails the
// test instead of stopping it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// What binds a child from its start; nothing by default.
struct ChildLimits {
    bool asNobody = false;                        // user and group 65534, no supplementary groups (when root)
    std::optional<std::int64_t> fileSizeLimit{};  // a write past so many bytes fails with EFBIG (SIGXFSZ ignored)
    bool killedAtFileSizeLimit = false;           // instead, SIGXFSZ ends the child at that write (no core dump)
    bool syncsFail = false;                       // fsync and fdatasync fail with EIO (a seccomp filter, kept across exec)
    unsigned watchdogSeconds = 0;                 // > 0: SIGALRM ends the child so many seconds on, exec or not
};

// Runs body in a forked child under limits and returns body's result. The child leaves with
// _exit, so no exit handler of the test program runs twice. When the limits cannot be set or the
// child dies, the test fails and the result is INT32_MIN. A forked child must not show a window:
// Qt's threads are not copied into it, and the painting would wait for them forever.
std::int32_t RunInForkedChild(const ChildLimits& limits, const std::function<std::int32_t()>& body);

// RunInForkedChild with a file-size limit of limitBytes.
std::int32_t RunWithFileSizeLimit(std::int64_t limitBytes, const std::function<std::int32_t()>& body);

// RunInForkedChild as user 65534.
std::int32_t RunAsNobody(const std::function<std::int32_t()>& body);

// In a child process: gives up root for user and group 65534 with no supplementary groups. True
// when done, and when the process was not root to begin with.
bool DropToNobody();

// In a child process: enters a mount namespace of its own, its mounts private to it, where it may
// mount a volume that only it sees; an ordinary user does so inside a user namespace of its own,
// where it keeps its user and group. False where the machine allows neither (the caller skips).
bool EnterOwnMountNamespace();

// Forks a child that runs body and leaves with _exit and body's result, unless body ends the
// process itself; the child is left running. For a child that is killed mid-way or that ends the
// process its own way. Returns its pid, or -1 (and the test fails). body must not show a window.
int StartInForkedChild(const std::function<int()>& body);
// The same under limits; when they cannot be set the child exits with 125.
int StartInForkedChild(const ChildLimits& limits, const std::function<int()>& body);

// Waits for a child: its exit status, or -1 when it was killed, did not exit normally, or pid is
// not a child's (-1 included, so a failed start never waits for some other child).
int WaitForChild(int pid);

// A forked child that runs body, tells the parent that it has, and then stays alive, holding
// whatever body opened or locked, until it is killed with SIGKILL: by Kill, or when the object is
// destroyed. For what a crashed run leaves behind, and for what a living process holds. body must
// not show a window.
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

// What a program run as its own process collects of what it writes.
enum class Collected {
    OutputAndErrors,  // standard output and standard error together
    OutputOnly,       // standard output; standard error goes where the test program's goes
};

// How a program is run as its own process.
struct ProgramOptions {
    std::vector<std::string> environment{};  // NAME=value entries added, each replacing one inherited of its name
    ChildLimits limits{};
    Collected collected = Collected::OutputAndErrors;
};

// What a program run as its own process left.
struct ProgramRun {
    int exitCode = -1;   // -1 when it did not exit normally
    std::string output;  // what it wrote, as options.collected says
};

// Starts program with the arguments (fork, then exec: a fresh process, unlike a forked one, may
// show windows), waits for it and collects what it wrote. When the limits cannot be set the exit
// code is 125, when the program cannot be started 127.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const ProgramOptions& options = {});

// Starts one test of this same program as a process of its own (/proc/self/exe with
// --gtest_filter=testName), with the NAME=value entries added to its environment and its output
// discarded, and leaves it running. Returns its pid, or -1.
int StartTestInChild(const std::string& testName, const std::vector<std::string>& environment);
