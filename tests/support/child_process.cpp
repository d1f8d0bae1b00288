#include "tests/support/child_process.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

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

}  // namespace

bool DropToNobody() {
    if (::geteuid() != 0) return true;
    return ::setgroups(0, nullptr) == 0 && ::setresgid(kNobody, kNobody, kNobody) == 0 &&
           ::setresuid(kNobody, kNobody, kNobody) == 0;
}

std::int32_t RunInForkedChild(const char* what, const std::function<bool()>& prepare,
                              const std::function<std::int32_t()>& body) {
    int end = -1;
    const pid_t child = ForkWithPipe(end);
    if (child < 0) return INT32_MIN;
    if (child == 0) {
        if (!prepare()) ::_exit(2);
        const std::int32_t result = body();
        const bool sent = ::write(end, &result, sizeof result) == static_cast<ssize_t>(sizeof result);
        ::_exit(sent ? 0 : 3);
    }
    std::int32_t result = INT32_MIN;
    const ssize_t got = ReadRetrying(end, &result, sizeof result);
    ::close(end);
    const int status = WaitRetrying(child);
    if (got != static_cast<ssize_t>(sizeof result) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "child " << what << " did not report a result (status " << status << ")";
        return INT32_MIN;
    }
    return result;
}

std::int32_t RunAsNobody(const std::function<std::int32_t()>& body) {
    return RunInForkedChild("as user 65534", DropToNobody, body);
}

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args, bool asNobody) {
    ProgramRun run;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    int end = -1;
    const pid_t child = ForkWithPipe(end);
    if (child < 0) return run;
    if (child == 0) {
        // Only async-signal-safe calls until exec: the parent may have threads.
        ::dup2(end, STDOUT_FILENO);
        ::dup2(end, STDERR_FILENO);
        ::close(end);
        if (asNobody && !DropToNobody()) ::_exit(125);
        ::execv(program.c_str(), argv.data());
        ::_exit(126);
    }
    char buffer[4096];
    ssize_t got;
    while ((got = ReadRetrying(end, buffer, sizeof buffer)) > 0) run.output.append(buffer, static_cast<std::size_t>(got));
    ::close(end);
    const int status = WaitRetrying(child);
    if (status >= 0 && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    return run;
}
