#include "tests/engine/fault_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "tests/support/child_process.h"

namespace fault_fixture {

namespace {

// The stream's cookie, with its own copy of the bytes. It is allocated in ReadStreamFailingAfter
// and freed by CloseFailing when the stream is closed.
struct FailingBytes {
    std::string bytes;
    std::size_t failAfter;
    std::size_t position = 0;
};

// With 100 bytes and failAfter 40, a request for 64 gets 40, and the next call returns -1 with
// EIO.
ssize_t ReadFailing(void* cookie, char* buffer, std::size_t size) {
    auto* in = static_cast<FailingBytes*>(cookie);
    if (in->position >= in->failAfter) {
        errno = EIO;
        return -1;
    }
    // The check above guarantees position < failAfter, so this unsigned difference cannot go below
    // zero. When failAfter exceeds the text, the result is a plain end of file: 10 bytes,
    // failAfter 20 and position 10 give 10 - 10 = 0.
    const std::size_t available = std::min(in->failAfter, in->bytes.size()) - std::min(in->position, in->bytes.size());
    const std::size_t n = std::min(size, available);
    std::memcpy(buffer, in->bytes.data() + in->position, n);
    in->position += n;
    return static_cast<ssize_t>(n);
}

// Ignores failAfter, so seeking to the end still measures the full size. fopencookie expects the
// new position back in *offset.
int SeekFailing(void* cookie, off64_t* offset, int whence) {
    auto* in = static_cast<FailingBytes*>(cookie);
    const off64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<off64_t>(in->position)
                                                                     : static_cast<off64_t>(in->bytes.size());
    if (base + *offset < 0) return -1;
    in->position = static_cast<std::size_t>(base + *offset);
    *offset = static_cast<off64_t>(in->position);
    return 0;
}

int CloseFailing(void* cookie) {
    delete static_cast<FailingBytes*>(cookie);
    return 0;
}

// The kernel's descriptor links hold absolute names without symbolic links, so the path must have
// the same form or no comparison would match.
std::string Resolved(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) {
        ADD_FAILURE() << "cannot resolve " << path;
        return path;
    }
    return resolved;
}

// The path that descriptor fd of process pid stands for, as /proc shows it; empty when none.
std::string DescriptorPath(pid_t pid, long long fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/%d/fd/%lld", static_cast<int>(pid), fd);
    char name[PATH_MAX];
    const ssize_t n = ::readlink(link, name, sizeof name - 1);
    return n > 0 ? std::string(name, static_cast<std::size_t>(n)) : std::string();
}

// True when descriptor fd of process pid is the file at target (a resolved path).
bool DescriptorIs(pid_t pid, long long fd, const std::string& target) {
    return DescriptorPath(pid, fd) == target;
}

// The file offset of descriptor fd of process pid; -1 when it cannot be read.
long long DescriptorOffset(pid_t pid, long long fd) {
    char info[64];
    std::snprintf(info, sizeof info, "/proc/%d/fdinfo/%lld", static_cast<int>(pid), fd);
    const int in = ::open(info, O_RDONLY);
    char text[256] = {};
    long long position = -1;
    if (in >= 0 && ::read(in, text, sizeof text - 1) > 0 && std::sscanf(text, "pos: %lld", &position) != 1)
        position = -1;
    if (in >= 0) ::close(in);
    return position;
}

// Lets the traced child run to its next stop at a system call, delivering on the way every signal
// that stops it. True with that call's info; false once the child has ended (status says how) or
// tracing failed.
bool NextSyscallStop(pid_t child, int& status, __ptrace_syscall_info& info) {
    long signal = 0;
    for (;;) {
        if (::ptrace(PTRACE_SYSCALL, child, nullptr, signal) != 0) return false;
        signal = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        if (!WIFSTOPPED(status)) return false;
        if (status >> 16 != 0) continue;  // an event stop (a seized thread's group stop): no signal to pass on
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            signal = WSTOPSIG(status);  // a real signal: deliver it
            continue;
        }
        if (::ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof info, &info) > 0) return true;
    }
}

// What the watcher of ChangeWhileRead ends with.
enum WatchEnd : int {
    kChangedAtTheRead = 0,  // the change was made while the reader was held at its read
    kReadNotReached = 1,    // the reader finished without a second read inside the file
    kTracingFailed = 2,     // the reader could not be traced to the end
    kNotTraced = 3,         // this machine lets no process trace its parent (the caller skips)
};

constexpr char kTraced = 'T';  // what the watcher tells its parent once it traces it

// Stops reader, a thread the caller has just seized, and waits for that stop, passing on every
// signal that comes first, so that it is held before it can run any further.
bool Interrupt(pid_t reader) {
    if (::ptrace(PTRACE_INTERRUPT, reader, nullptr, nullptr) != 0) return false;
    for (;;) {
        int status = 0;
        if (::waitpid(reader, &status, __WALL) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (!WIFSTOPPED(status)) return false;
        if (status >> 16 == PTRACE_EVENT_STOP) return true;
        // A signal-delivery stop; the interruption stays pending and stops the thread next.
        if (::ptrace(PTRACE_CONT, reader, nullptr, WSTOPSIG(status)) != 0) return false;
    }
}

// The watcher: once its parent allows it (a byte on allowedFd), traces thread reader of process
// until that thread enters its second read() of target (a file of size bytes), makes the change
// while the thread is held there, and lets it go. The parent's close of doneFd (its end of the
// allowing pipe, closed after the body) ends a trace that never met such a read.
int Watch(pid_t process, pid_t reader, const std::string& target, long long size, const std::function<void()>& change,
          int allowedFd, int toldFd, int doneFd) {
    char allowed = 0;
    if (::read(allowedFd, &allowed, 1) != 1) return kTracingFailed;
    if (::ptrace(PTRACE_SEIZE, reader, nullptr, PTRACE_O_TRACESYSGOOD) != 0) return kNotTraced;
    if (!Interrupt(reader)) return kTracingFailed;  // the tracer's end lets the thread go
    if (::write(toldFd, &kTraced, 1) != 1) return kTracingFailed;
    int reads = 0;
    int status = 0;
    __ptrace_syscall_info info{};
    while (NextSyscallStop(reader, status, info)) {
        if (info.op != PTRACE_SYSCALL_INFO_ENTRY) continue;
        const auto nr = static_cast<long>(info.entry.nr);
        const long long fd = static_cast<long long>(info.entry.args[0]);
        if (nr == SYS_close && fd == doneFd) {
            (void)::ptrace(PTRACE_DETACH, reader, nullptr, nullptr);
            return kReadNotReached;
        }
        if (nr != SYS_read || !DescriptorIs(process, fd, target) || ++reads < 2) continue;
        // Held at the entry of this read, it has read up to the file's offset and no further.
        const long long at = DescriptorOffset(process, fd);
        const bool inside = at > 0 && at < size;
        if (inside) change();
        (void)::ptrace(PTRACE_DETACH, reader, nullptr, nullptr);
        return inside ? kChangedAtTheRead : kReadNotReached;
    }
    return kTracingFailed;
}

}  // namespace

// stdio fills its buffer through ReadFailing, so the caller gets the good bytes first and sees the
// error when a later refill starts at or beyond failAfter.
std::FILE* ReadStreamFailingAfter(const std::string& bytes, std::size_t failAfter) {
    const cookie_io_functions_t functions{ReadFailing, nullptr, SeekFailing, CloseFailing};
    return ::fopencookie(new FailingBytes{bytes, failAfter}, "rb", functions);
}

std::optional<std::int32_t> RunWithFailingReads(const std::string& path, int goodReads,
                                                const std::function<std::int32_t()>& body) {
#if defined(__x86_64__)
    const std::string target = Resolved(path);
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        ADD_FAILURE() << "pipe failed";
        return INT32_MIN;
    }
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(4);
        ::raise(SIGSTOP);  // lets the parent set its options before anything is read
        const std::int32_t result = body();
        const bool sent = ::write(pipeFds[1], &result, sizeof result) == static_cast<ssize_t>(sizeof result);
        ::_exit(sent ? 0 : 3);
    }
    ::close(pipeFds[1]);
    int status = 0;
    (void)::waitpid(child, &status, 0);
    if (WIFEXITED(status)) {
        ::close(pipeFds[0]);
        if (WEXITSTATUS(status) == 4) return std::nullopt;  // tracing is not allowed here
        ADD_FAILURE() << "traced child ended at once (status " << status << ")";
        return INT32_MIN;
    }
    (void)::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    int reads = 0;
    bool failing = false;
    __ptrace_syscall_info info{};
    while (NextSyscallStop(child, status, info)) {
        user_regs_struct regs{};
        if (info.op == PTRACE_SYSCALL_INFO_ENTRY && info.entry.nr == SYS_read &&
            DescriptorIs(child, static_cast<long long>(info.entry.args[0]), target) && ++reads > goodReads) {
            // No syscall number skips the call; its exit then reports the error.
            (void)::ptrace(PTRACE_GETREGS, child, nullptr, &regs);
            regs.orig_rax = static_cast<unsigned long long>(-1);
            (void)::ptrace(PTRACE_SETREGS, child, nullptr, &regs);
            failing = true;
        } else if (info.op == PTRACE_SYSCALL_INFO_EXIT && failing) {
            (void)::ptrace(PTRACE_GETREGS, child, nullptr, &regs);
            regs.rax = static_cast<unsigned long long>(-EIO);
            (void)::ptrace(PTRACE_SETREGS, child, nullptr, &regs);
            failing = false;
        }
    }
    std::int32_t result = INT32_MIN;
    const bool got = ::read(pipeFds[0], &result, sizeof result) == static_cast<ssize_t>(sizeof result);
    ::close(pipeFds[0]);
    if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "traced child did not report a result (status " << status << ")";
        return INT32_MIN;
    }
    EXPECT_GT(reads, goodReads) << "no read of " << path << " was made to fail";
    return result;
#else
    (void)path;
    (void)goodReads;
    (void)body;
    return std::nullopt;
#endif
}

bool ChangeWhileRead(const std::string& path, const std::function<void()>& change, const std::function<void()>& body) {
    const std::string target = Resolved(path);
    struct stat st {};
    EXPECT_EQ(::stat(target.c_str(), &st), 0);
    int allowedFds[2];
    int toldFds[2];
    if (::pipe(allowedFds) != 0 || ::pipe(toldFds) != 0) {
        ADD_FAILURE() << "pipe failed";
        return true;
    }
    const pid_t process = ::getpid();
    const pid_t reader = ::gettid();
    const int watcher = StartInForkedChild([&] {
        ::close(allowedFds[1]);
        ::close(toldFds[0]);
        return Watch(process, reader, target, static_cast<long long>(st.st_size), change, allowedFds[0], toldFds[1],
                     allowedFds[1]);
    });
    ::close(allowedFds[0]);
    ::close(toldFds[1]);
    // Under Yama's ptrace_scope 1 a process may trace its parent only once the parent names it
    // here; without Yama the call fails, and the ordinary rules let a child of the same user trace it.
    (void)::prctl(PR_SET_PTRACER, watcher > 0 ? watcher : 0);
    char told = 0;
    if (watcher > 0 && ::write(allowedFds[1], "a", 1) == 1) {
        while (::read(toldFds[0], &told, 1) < 0 && errno == EINTR) {
        }
    }
    ::close(toldFds[0]);
    if (told == kTraced) body();
    ::close(allowedFds[1]);
    const int watched = WaitForChild(watcher);
    (void)::prctl(PR_SET_PTRACER, 0);
    if (watched == kNotTraced) return false;
    EXPECT_EQ(watched, kChangedAtTheRead)
        << (watched == kReadNotReached ? "the reader made no second read inside " + path
            : watched == kTracingFailed ? std::string("the reader could not be traced")
                                        : std::string("the watcher died"));
    return true;
}

void BeTraced() {
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(kNotTraceable);
    ::raise(SIGSTOP);
}

TracedChild KillAtWriteBelow(int pid, const std::string& folder, long long offset) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == kNotTraceable) return TracedChild::NotTraceable;
    if (!WIFSTOPPED(status)) return TracedChild::EndedFirst;
    (void)::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    __ptrace_syscall_info info{};
    while (NextSyscallStop(pid, status, info)) {
        if (info.op != PTRACE_SYSCALL_INFO_ENTRY) continue;
        const auto nr = static_cast<long>(info.entry.nr);
        if (nr != SYS_write && nr != SYS_writev && nr != SYS_pwrite64) continue;
        const long long fd = static_cast<long long>(info.entry.args[0]);
        if (DescriptorPath(pid, fd).compare(0, folder.size(), folder) != 0) continue;
        const long long at = nr == SYS_pwrite64 ? static_cast<long long>(info.entry.args[3])
                                                : DescriptorOffset(pid, fd);
        if (at < offset) continue;
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return TracedChild::KilledAtTheWrite;
    }
    if (WIFSTOPPED(status)) {  // tracing failed half way: the child goes all the same
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    return TracedChild::EndedFirst;
}

// Without O_CREAT a missing file stays missing, and O_APPEND puts the bytes at the current end
// whatever offset the reader has reached.
void AppendBytes(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    if (fd < 0) return;
    (void)!::write(fd, bytes.data(), bytes.size());
    ::close(fd);
}

}  // namespace fault_fixture
