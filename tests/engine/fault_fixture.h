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

// Runs body in this process while another process watches it: once this process has read some of
// the file at path, but less than half of its size, the watcher stops it, calls change (in the
// watcher), and lets it go on. The test fails when the moment was missed (path read to its end or
// closed first). path must be a large file, so that reading it takes many milliseconds.
void ChangeWhileRead(const std::string& path, const std::function<void()>& change, const std::function<void()>& body);

// Appends bytes to the file at path; for a change made by the watcher.
void AppendBytes(const std::string& path, const std::string& bytes);

}  // namespace fault_fixture
