#include "tests/support/child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <sstream>

#include <gtest/gtest.h>

namespace {

constexpr uid_t kNobody = 65534;

ssize_t ReadRetrying(int fd, void* buffer, std::size_t size) {
    ssize_t got;
    do {
        got = ::read(fd, buffer, size);
    } while (got < 0 && errno == EINTR);
    return got;
}

// The child's wait status, or -1 when there is none to wait for.
int WaitRetrying(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

// Forks with a pipe from the child to the parent. In the child: 0, with the pipe's write end in
// `end`; in the parent: the child's id, with the read end. -1 (and the test fails) when it cannot.
pid_t ForkWithPipe(int& end) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        ADD_FAILURE() << "pipe failed";
        return -1;
    }
    std::fflush(nullptr);  // nothing buffered in the parent may be written twice
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        ADD_FAILURE() << "fork failed";
        return -1;
    }
    ::close(pipeFds[child == 0 ? 0 : 1]);
    end = pipeFds[child == 0 ? 1 : 0];
    return child;
}

#if defined(__x86_64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#else
constexpr std::uint32_t kAuditArch = 0;  // no filter: such a child cannot start
#endif

// A seccomp filter under which fsync and fdatasync fail with EIO and every other call passes.
bool MakeSyncsFail() {
    static sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fsync, 1, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fdatasync, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EIO & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    static sock_fprog filter = {static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
    return kAuditArch != 0 && ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter, 0, 0) == 0;
}

// In a new child: sets the limits, calling only async-signal-safe functions, since it also runs
// between fork and exec while the parent may have threads.
bool ApplyLimits(const ChildLimits& limits) {
    if (limits.fileSizeLimit) {
        // A killed child must not leave a core file where the test looks for what it left.
        if (limits.killedAtFileSizeLimit && ::prctl(PR_SET_DUMPABLE, 0) != 0) return false;
        ::signal(SIGXFSZ, limits.killedAtFileSizeLimit ? SIG_DFL : SIG_IGN);
        const auto bytes = static_cast<rlim_t>(*limits.fileSizeLimit);
        const rlimit limit{bytes, bytes};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
    }
    if (limits.asNobody && !DropToNobody()) return false;
    if (limits.syncsFail && !MakeSyncsFail()) return false;
    if (limits.watchdogSeconds > 0) ::alarm(limits.watchdogSeconds);
    return true;
}

std::string Describe(const ChildLimits& limits) {
    std::ostringstream text;
    text << "child";
    if (limits.asNobody) text << " as user 65534";
    if (limits.fileSizeLimit)
        text << (limits.killedAtFileSizeLimit ? " killed at" : " under") << " a file-size limit of "
             << *limits.fileSizeLimit << " bytes";
    if (limits.syncsFail) text << " whose syncs fail";
    if (limits.watchdogSeconds > 0) text << " with a watchdog of " << limits.watchdogSeconds << " s";
    return text.str();
}

// This process's environment with the NAME=value entries added, each replacing an inherited
// entry of its name.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& added) {
    std::vector<std::string> all = added;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::size_t equals = entry.find('=');
        const std::string name = entry.substr(0, equals == std::string::npos ? entry.size() : equals + 1);
        const auto sameName = [&name](const std::string& a) { return a.compare(0, name.size(), name) == 0; };
        const bool replaced = std::any_of(added.begin(), added.end(), sameName);
        if (!replaced) all.push_back(entry);
    }
    return all;
}

// Starts program as its own process with its standard output (and standard error, when
// errorsToo) on `output`, or the test program's when output is -1. Returns its pid, or -1 (and
// the test fails). Everything is prepared before the fork: the child only sets its descriptors
// and limits and calls exec, as the parent may have threads.
pid_t StartProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& environment, const ChildLimits& limits, int output,
                   bool errorsToo) {
    std::vector<std::string> argvStrings{program};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argvStrings) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStrings = EnvironmentWith(environment);
    std::vector<char*> envp;
    for (std::string& v : envStrings) envp.push_back(v.data());
    envp.push_back(nullptr);

    std::fflush(nullptr);  // nothing buffered in the parent may be written twice
    const pid_t child = ::fork();
    if (child < 0) {
        ADD_FAILURE() << "fork failed";
        return -1;
    }
    if (child == 0) {
        if (output >= 0) {
            ::dup2(output, STDOUT_FILENO);
            if (errorsToo) ::dup2(output, STDERR_FILENO);
        }
        if (!ApplyLimits(limits)) ::_exit(125);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    return child;
}

}  // namespace

bool DropToNobody() {
    if (::geteuid() != 0) return true;
    return ::setgroups(0, nullptr) == 0 && ::setresgid(kNobody, kNobody, kNobody) == 0 &&
           ::setresuid(kNobody, kNobody, kNobody) == 0;
}

std::int32_t RunInForkedChild(const ChildLimits& limits, const std::function<std::int32_t()>& body) {
    int end = -1;
    const pid_t child = ForkWithPipe(end);
    if (child < 0) return INT32_MIN;
    if (child == 0) {
        if (!ApplyLimits(limits)) ::_exit(2);
        const std::int32_t result = body();
        const bool sent = ::write(end, &result, sizeof result) == static_cast<ssize_t>(sizeof result);
        ::_exit(sent ? 0 : 3);
    }
    std::int32_t result = INT32_MIN;
    const ssize_t got = ReadRetrying(end, &result, sizeof result);
    ::close(end);
    const int status = WaitRetrying(child);
    if (got != static_cast<ssize_t>(sizeof result) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << Describe(limits) << " did not report a result (status " << status << ")";
        return INT32_MIN;
    }
    return result;
}

std::int32_t RunWithFileSizeLimit(std::int64_t limitBytes, const std::function<std::int32_t()>& body) {
    return RunInForkedChild({.fileSizeLimit = limitBytes}, body);
}

std::int32_t RunAsNobody(const std::function<std::int32_t()>& body) {
    return RunInForkedChild({.asNobody = true}, body);
}

bool EnterOwnMountNamespace() {
    if (::geteuid() != 0) {
        const std::string uid = std::to_string(::geteuid());
        const std::string gid = std::to_string(::getegid());
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        const auto put = [](const char* file, const std::string& text) {
            const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
            const bool done = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
            if (fd >= 0) ::close(fd);
            return done;
        };
        if (!put("/proc/self/setgroups", "deny") || !put("/proc/self/uid_map", uid + " " + uid + " 1") ||
            !put("/proc/self/gid_map", gid + " " + gid + " 1"))
            return false;
    } else if (::unshare(CLONE_NEWNS) != 0) {
        return false;
    }
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

int StartInForkedChild(const std::function<int()>& body) { return StartInForkedChild({}, body); }

int StartInForkedChild(const ChildLimits& limits, const std::function<int()>& body) {
    std::fflush(nullptr);  // nothing buffered in the parent may be written twice
    const pid_t child = ::fork();
    if (child < 0) ADD_FAILURE() << "fork failed";
    if (child == 0) ::_exit(ApplyLimits(limits) ? body() : 125);
    return child;
}

int WaitForChild(int pid) {
    if (pid <= 0) return -1;
    const int status = WaitRetrying(pid);
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

HoldingChild::HoldingChild(const std::function<void()>& body) {
    int end = -1;
    pid_ = ForkWithPipe(end);
    if (pid_ == 0) {
        body();
        const char ready = 'r';
        (void)::write(end, &ready, 1);
        for (;;) ::pause();
    }
    char ready = 0;
    const ssize_t got = pid_ > 0 ? ReadRetrying(end, &ready, 1) : 0;
    if (pid_ > 0) ::close(end);
    if (got != 1) ADD_FAILURE() << "the holding child did not get ready";
}

HoldingChild::~HoldingChild() { Kill(); }

void HoldingChild::Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    (void)WaitRetrying(pid_);
    pid_ = -1;
}

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const ProgramOptions& options) {
    ProgramRun run;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe failed";
        return run;
    }
    const pid_t child = StartProgram(program, args, options.environment, options.limits, pipeFds[1],
                                     options.collected == Collected::OutputAndErrors);
    ::close(pipeFds[1]);
    char buffer[4096];
    ssize_t got;
    while (child > 0 && (got = ReadRetrying(pipeFds[0], buffer, sizeof buffer)) > 0)
        run.output.append(buffer, static_cast<std::size_t>(got));
    ::close(pipeFds[0]);
    run.exitCode = WaitForChild(child);
    return run;
}

int StartTestInChild(const std::string& testName, const std::vector<std::string>& environment) {
    char self[4096] = {};
    if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return -1;
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t child = StartProgram(self, {"--gtest_filter=" + testName}, environment, {}, null, true);
    if (null >= 0) ::close(null);
    return child;
}
