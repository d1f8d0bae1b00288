#include "tests/support/child_process.h"

#include <grp.h>
#include <sys/resource.h>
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

int WaitRetrying(pid_t child, rusage* usage) {
    int status = 0;
    while (::wait4(child, &status, 0, usage) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

}  // namespace

bool DropToNobody() {
    if (::geteuid() != 0) return true;
    return ::setgroups(0, nullptr) == 0 && ::setresgid(kNobody, kNobody, kNobody) == 0 &&
           ::setresuid(kNobody, kNobody, kNobody) == 0;
}

std::int32_t RunInForkedChild(const char* what, const std::function<bool()>& prepare,
                              const std::function<std::int32_t()>& body) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        ADD_FAILURE() << "pipe failed";
        return INT32_MIN;
    }
    std::fflush(nullptr);  // nothing buffered in the parent may be written twice
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        ADD_FAILURE() << "fork failed";
        return INT32_MIN;
    }
    if (child == 0) {
        ::close(pipeFds[0]);
        if (!prepare()) ::_exit(2);
        const std::int32_t result = body();
        const bool sent = ::write(pipeFds[1], &result, sizeof result) == static_cast<ssize_t>(sizeof result);
        ::_exit(sent ? 0 : 3);
    }
    ::close(pipeFds[1]);
    std::int32_t result = INT32_MIN;
    const ssize_t got = ReadRetrying(pipeFds[0], &result, sizeof result);
    ::close(pipeFds[0]);
    const int status = WaitRetrying(child, nullptr);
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

    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        ADD_FAILURE() << "pipe failed";
        return run;
    }
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        ADD_FAILURE() << "fork failed";
        return run;
    }
    if (child == 0) {
        // Only async-signal-safe calls until exec: the parent may have threads.
        ::close(pipeFds[0]);
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::dup2(pipeFds[1], STDERR_FILENO);
        ::close(pipeFds[1]);
        if (asNobody && !DropToNobody()) ::_exit(125);
        ::execv(program.c_str(), argv.data());
        ::_exit(126);
    }
    ::close(pipeFds[1]);
    char buffer[4096];
    ssize_t got;
    while ((got = ReadRetrying(pipeFds[0], buffer, sizeof buffer)) > 0) run.output.append(buffer, static_cast<std::size_t>(got));
    ::close(pipeFds[0]);
    rusage usage{};
    const int status = WaitRetrying(child, &usage);
    if (status >= 0 && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    run.peakKiB = usage.ru_maxrss;
    return run;
}
