// File functions by handle: opening modes, the read-only rule (also for root), directories,
// positions, failures, and the Windows-1252 path conversion.

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/rtl/filehandles.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

namespace {

AnsiString A(const std::string& path) { return AnsiString(path); }

TEST(FileHandles, CreateWriteSeekAndReadBack) {
    ScratchDir dir;
    const std::string path = dir / "data.bin";
    const int h = FileCreate(A(path));
    ASSERT_GT(h, 0);
    EXPECT_EQ(FileWrite(h, "hello, world", 12), 12);
    EXPECT_EQ(FileSeek(h, 0, 1), 12);
    EXPECT_EQ(FileSeek(h, 0, 2), 12);
    EXPECT_EQ(FileSeek(h, 7, 0), 7);
    char buf[16] = {};
    // FileCreate opens for reading too.
    EXPECT_EQ(FileRead(h, buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "world");
    EXPECT_EQ(FileRead(h, buf, sizeof buf), 0) << "end of file reads 0";
    EXPECT_EQ(FileSeek(h, -5, 2), 7);
    EXPECT_EQ(FileSeek(h, -2, 1), 5);
    FileClose(h);
    EXPECT_EQ(ReadFileBytes(path), "hello, world");

    const int r = FileOpen(A(path), fmOpenRead);
    ASSERT_GT(r, 0);
    std::memset(buf, 0, sizeof buf);
    EXPECT_EQ(FileRead(r, buf, 5), 5);
    EXPECT_STREQ(buf, "hello");
    FileClose(r);
}

TEST(FileHandles, CreateTruncatesAnExistingFile) {
    ScratchDir dir;
    const std::string path = dir / "old.bin";
    WriteFileBytes(path, std::string(1000, 'x'));
    const int h = FileCreate(A(path));
    ASSERT_GT(h, 0);
    EXPECT_EQ(FileSeek(h, 0, 2), 0);
    EXPECT_EQ(FileWrite(h, "new", 3), 3);
    FileClose(h);
    EXPECT_EQ(ReadFileBytes(path), "new");
}

// Writing over an existing file keeps the bytes that are not overwritten, and the position of a
// read-write handle is shared by reads and writes.
TEST(FileHandles, OpenForWritingKeepsTheContent) {
    ScratchDir dir;
    const std::string path = dir / "keep.bin";
    WriteFileBytes(path, "0123456789");
    int h = FileOpen(A(path), fmOpenWrite);
    ASSERT_GT(h, 0);
    EXPECT_EQ(FileWrite(h, "ab", 2), 2);
    FileClose(h);
    EXPECT_EQ(ReadFileBytes(path), "ab23456789");

    h = FileOpen(A(path), fmOpenReadWrite);
    ASSERT_GT(h, 0);
    char buf[4] = {};
    EXPECT_EQ(FileRead(h, buf, 3), 3);
    EXPECT_EQ(FileWrite(h, "XY", 2), 2);
    FileClose(h);
    EXPECT_STREQ(buf, "ab2");
    EXPECT_EQ(ReadFileBytes(path), "ab2XY56789");
}

// The read-only attribute binds every user: a file without its owner's write bit opens for
// reading only, and FileCreate leaves it as it was.
TEST(FileHandles, ReadOnlyFileRefusesEveryWritingOpen) {
    ScratchDir dir;
    const std::string path = dir / "locked.bin";
    WriteFileBytes(path, "keep me");
    SetWritable(path, false);

    const struct {
        const char* name;
        int (*open)(const AnsiString&);
        bool opens;
    } cases[] = {
        {"fmOpenRead", [](const AnsiString& p) { return FileOpen(p, fmOpenRead); }, true},
        {"fmOpenWrite", [](const AnsiString& p) { return FileOpen(p, fmOpenWrite); }, false},
        {"fmOpenReadWrite", [](const AnsiString& p) { return FileOpen(p, fmOpenReadWrite); }, false},
        {"FileCreate", [](const AnsiString& p) { return FileCreate(p); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int h = c.open(A(path));
        if (c.opens) {
            EXPECT_GT(h, 0);
        } else {
            EXPECT_EQ(h, -1);
        }
        FileClose(h);
        EXPECT_EQ(ReadFileBytes(path), "keep me");
    }

    // Once writable again, it opens for writing as usual.
    SetWritable(path, true);
    const int h = FileOpen(A(path), fmOpenWrite);
    EXPECT_GT(h, 0);
    FileClose(h);
}

// Only files open: a directory fails in every mode, as do missing paths, and FileCreate neither
// replaces a directory nor creates missing folders.
TEST(FileHandles, DirectoriesAndMissingPathsDoNotOpen) {
    ScratchDir dir;
    std::filesystem::create_directory(dir / "sub");
    for (int mode : {fmOpenRead, fmOpenWrite, fmOpenReadWrite}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(FileOpen(A(dir / "sub"), mode), -1);
        EXPECT_EQ(FileOpen(A(dir / "missing"), mode), -1);
        EXPECT_EQ(FileOpen(A(""), mode), -1);
    }
    EXPECT_EQ(FileCreate(A(dir / "sub")), -1);
    EXPECT_EQ(FileCreate(A(dir / "no/such/folder.bin")), -1);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "sub"));
    EXPECT_FALSE(PathExists(dir / "missing"));
}

TEST(FileHandles, WrongDirectionAndBadHandles) {
    ScratchDir dir;
    const std::string path = dir / "f.bin";
    WriteFileBytes(path, "abc");
    char buf[4] = {};

    const int r = FileOpen(A(path), fmOpenRead);
    ASSERT_GT(r, 0);
    EXPECT_EQ(FileWrite(r, "x", 1), -1);
    FileClose(r);
    const int w = FileOpen(A(path), fmOpenWrite);
    ASSERT_GT(w, 0);
    EXPECT_EQ(FileRead(w, buf, 1), -1);
    FileClose(w);
    EXPECT_EQ(ReadFileBytes(path), "abc");

    // A read the file system refuses (EIO at offset 0 of /proc/self/mem).
    const int failing = FileOpen(A("/proc/self/mem"), fmOpenRead);
    ASSERT_GT(failing, 0);
    EXPECT_EQ(FileRead(failing, buf, 1), -1);
    FileClose(failing);

    EXPECT_EQ(FileRead(-1, buf, 1), -1);
    EXPECT_EQ(FileWrite(-1, "x", 1), -1);
    EXPECT_EQ(FileSeek(-1, 0, 0), -1);
    FileClose(-1);  // ignored
}

TEST(FileHandles, SeekOriginsAndPositionsBeyondFourGigabytes) {
    ScratchDir dir;
    const int h = FileCreate(A(dir / "sparse.bin"));
    ASSERT_GT(h, 0);
    EXPECT_EQ(FileSeek(h, 0, 3), -1) << "unknown origin";
    EXPECT_EQ(FileSeek(h, -1, 0), -1) << "before the start";
    EXPECT_EQ(FileSeek(h, 0, 1), 0) << "a failed seek leaves the position";
    // A 64-bit offset is not cut to 32 bits on the way.
    const std::int64_t far = 5'000'000'000LL;
    EXPECT_EQ(FileSeek(h, far, 0), far);
    EXPECT_EQ(FileSeek(h, 1, 1), far + 1);
    FileClose(h);
}

// Descriptor 0 would read as a failed open to callers that test "> 0"; when stdin is closed the
// handle must still be above 0.
TEST(FileHandles, HandleIsAboveZeroEvenWithStdinClosed) {
    ScratchDir dir;
    const std::string path = dir / "f.bin";
    WriteFileBytes(path, "abc");
    const std::int32_t handle = RunWithFileSizeLimit(1 << 30, [&] {
        ::close(0);
        const int h = FileOpen(A(path), fmOpenRead);
        char c = 0;
        return (h > 0 && FileRead(h, &c, 1) == 1 && c == 'a') ? h : -2;
    });
    EXPECT_GT(handle, 0);
}

// A write that does not fit (here: beyond the process's file-size limit) reports -1, not the
// part that was written.
TEST(FileHandles, WriteFailureReportsMinusOne) {
    ScratchDir dir;
    const std::string path = dir / "limited.bin";
    const std::int32_t results = RunWithFileSizeLimit(1000, [&] {
        const int h = FileCreate(A(path));
        if (h <= 0) return -10;
        const std::string data(1500, 'd');
        const int fits = FileWrite(h, data.data(), 1000);
        const int over = FileWrite(h, data.data(), 1);
        FileClose(h);
        const int h2 = FileCreate(A(path));
        const int straddles = FileWrite(h2, data.data(), 1500);
        FileClose(h2);
        return (fits == 1000 ? 1 : 0) | (over == -1 ? 2 : 0) | (straddles == -1 ? 4 : 0);
    });
    EXPECT_EQ(results, 7) << "bit 0: a write up to the limit, bit 1: one byte past it, bit 2: a "
                             "write straddling it";
}

// Paths are Windows-1252 text; the file system sees them as UTF-8.
TEST(FileHandles, PathsAreConvertedFromWindows1252) {
    ScratchDir dir;
    const int h = FileCreate(A(dir.Path()) + "caf\xE9 \x80.txt");
    ASSERT_GT(h, 0);
    FileClose(h);
    ASSERT_EQ(dir.Entries().size(), 1u);
    EXPECT_EQ(dir.Entries()[0], "caf\xC3\xA9 \xE2\x82\xAC.txt");
    WriteFileBytes(dir / "caf\xC3\xA9 \xE2\x82\xAC.txt", "euro");
    const int r = FileOpen(A(dir.Path()) + "caf\xE9 \x80.txt", fmOpenRead);
    ASSERT_GT(r, 0);
    char buf[5] = {};
    EXPECT_EQ(FileRead(r, buf, 4), 4);
    EXPECT_STREQ(buf, "euro");
    FileClose(r);
}

}  // namespace
