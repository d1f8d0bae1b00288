#pragma once
// Inputs that fail or change while the engine reads them, provoked for real: a stream whose reads
// fail after a number of bytes, a process whose reads of one file fail with EIO, and a file that
// another process changes while this one is reading it.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

namespace fault_fixture {

// A read stream over bytes (fopencookie) that delivers the first failAfter of them and then fails
// every read with EIO; it can be positioned, so its size can be measured. fclose frees it.
std::FILE* ReadStreamFailingAfter(const std::string& bytes, std::size_t failAfter);

// Runs body in a forked child traced with ptrace, in which every read() of the file at path after
// the first goodReads fails with EIO, and returns body's result. No value when this machine lets
// no process trace its child (the caller skips); the test fails when the child goes wrong.
std::optional<std::int32_t> RunWithFailingReads(const std::string& path, int goodReads,
                                                const std::function<std::int32_t()>& body);

// Runs body in this process while a forked watcher traces the calling thread: the moment that
// thread enters its second read() of the file at path, with part of the file read and part still
// to read, the watcher calls change (in the watcher) and lets the thread go on, untraced. Held at
// the entry of that read, the thread cannot pass the moment, however loaded the machine. False,
// without running body, when this machine lets no process trace its parent (the caller skips);
// the test fails when body ends without such a read. path must be larger than one read buffer.
[[nodiscard]] bool ChangeWhileRead(const std::string& path, const std::function<void()>& change,
                                   const std::function<void()>& body);

// Appends bytes to the file at path; for a change made by the watcher.
void AppendBytes(const std::string& path, const std::string& bytes);

// The exit code of a child that BeTraced could not put under its parent's tracing.
inline constexpr int kNotTraceable = 20;

// In a child: asks to be traced by its parent and stops until the parent takes it up (see
// KillAtWriteBelow). Exits with kNotTraceable when this machine lets no process trace its child.
void BeTraced();

// What became of the child that KillAtWriteBelow traced.
enum class TracedChild {
    KilledAtTheWrite,  // killed while held at the write it had just begun
    NotTraceable,      // it exited with kNotTraceable (the caller skips)
    EndedFirst,        // it ended without such a write (the test fails)
};

// Traces child pid, which has called BeTraced, and kills it with SIGKILL the moment it enters a
// write to a file below folder (a path prefix; a file without a name counts where it was made)
// that already holds at least offset bytes. Held at the entry of that write, the child cannot
// finish first, so the kill lands at the same point on every machine. The child is waited for
// in every case. folder must be spelled as the kernel resolves it (no link in it).
TracedChild KillAtWriteBelow(int pid, const std::string& folder, long long offset);

}  // namespace fault_fixture
