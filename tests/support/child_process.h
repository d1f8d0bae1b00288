#pragma once
// Child processes for the tests: a forked child that runs a piece of the test program, and a
// program run as a process of its own. Either may run as the unprivileged user and group 65534,
// how permission failures are provoked: CI runs the tests as root, which ignores file modes.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Runs body in a forked child once prepare (run in the child first) has succeeded, and returns
// body's result. The child leaves with _exit, so no exit handler of the test program runs twice.
// When prepare fails or the child dies, the test fails (naming `what`) and the result is
// INT32_MIN. A forked child must not show a window: Qt's threads are not copied into it.
std::int32_t RunInForkedChild(const char* what, const std::function<bool()>& prepare,
                              const std::function<std::int32_t()>& body);

// In a child process: gives up root for user and group 65534 with no supplementary groups. True
// when done, and when the process was not root to begin with.
bool DropToNobody();

// RunInForkedChild as user 65534.
std::int32_t RunAsNobody(const std::function<std::int32_t()>& body);

// What a program run as its own process left.
struct ProgramRun {
    int exitCode = -1;   // -1 when it did not exit normally
    std::string output;  // its standard output and standard error together
};

// Starts program with the arguments (fork, then exec), as user 65534 when asNobody, waits for it
// and collects what it wrote. The environment is inherited.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args, bool asNobody);
