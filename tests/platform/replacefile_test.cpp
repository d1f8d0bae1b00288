// Safe output: the temporary sibling, the synced close, and the move into place, which never
// replaces a directory or a read-only file and keeps an existing file's permissions.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "platform/rtl/replacefile.h"
#include "platform/rtl/stdiofile.h"
#include "tests/support/scratch_dir.h"

namespace {

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(SiblingTempName, NewPrivateFileBesideTheTarget) {
    ScratchDir dir;
    const AnsiString first = SiblingTempName(AnsiString(dir / "report.txt"));
    const AnsiString second = SiblingTempName(AnsiString(dir / "report.txt"));
    ASSERT_FALSE(first.IsEmpty());
    EXPECT_NE(first, second);
    EXPECT_EQ(first.SubString(1, static_cast<int>(dir.Path().size()) + 12).bytes(), dir.Path() + ".report.txt.");
    EXPECT_EQ(ReadFileBytes(first.bytes()), "");
    EXPECT_EQ(ModeOf(first.bytes()), 0600u);
    EXPECT_EQ(dir.Entries().size(), 2u);

    // A long name still gives a name the file system takes.
    const std::string longName(250, 'n');
    EXPECT_FALSE(SiblingTempName(AnsiString(dir / longName)).IsEmpty());
    EXPECT_TRUE(SiblingTempName(AnsiString(dir / "missing-folder/x")).IsEmpty());
}

TEST(FlushSyncClose, ReportsAFailedFlush) {
    ScratchDir dir;
    std::FILE* f = fopen(AnsiString(dir / "ok"), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("data", f);
    EXPECT_TRUE(FlushSyncClose(f));
    EXPECT_EQ(ReadFileBytes(dir / "ok"), "data");

    // Buffered bytes beyond the file-size limit only fail when flushed.
    const std::string path = dir / "limited";
    const std::int32_t result = RunWithFileSizeLimit(2, [&]() -> std::int32_t {
        std::FILE* g = fopen(AnsiString(path), "wb");
        if (g == nullptr) return -1;
        if (std::fwrite("0123456789", 1, 10, g) != 10) return -2;
        return FlushSyncClose(g) ? 1 : 0;
    });
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(FlushSyncClose(nullptr));
}

TEST(ReplaceFile, MovesIntoPlaceWithTheRightPermissions) {
    ScratchDir dir;
    WriteFileBytes(dir / "target", "old");
    ASSERT_EQ(::chmod((dir / "target").c_str(), 0640), 0);
    AnsiString temp = SiblingTempName(AnsiString(dir / "target"));
    WriteFileBytes(temp.bytes(), "new");
    EXPECT_TRUE(ReplaceFile(temp, AnsiString(dir / "target")));
    EXPECT_EQ(ReadFileBytes(dir / "target"), "new");
    EXPECT_EQ(ModeOf(dir / "target"), 0640u);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"target"});

    const mode_t mask = ::umask(027);
    temp = SiblingTempName(AnsiString(dir / "fresh"));
    const bool moved = ReplaceFile(temp, AnsiString(dir / "fresh"));
    ::umask(mask);
    EXPECT_TRUE(moved);
    EXPECT_EQ(ModeOf(dir / "fresh"), 0640u) << "0666 less the umask, as a newly created file";
}

TEST(ReplaceFile, NeverReplacesADirectoryOrAReadOnlyFile) {
    ScratchDir dir;
    WriteFileBytes(dir / "ro", "keep");
    SetWritable(dir / "ro", false);
    ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);
    for (const char* name : {"ro", "folder"}) {
        SCOPED_TRACE(name);
        const AnsiString temp = SiblingTempName(AnsiString(dir / name));
        EXPECT_FALSE(ReplaceFile(temp, AnsiString(dir / name)));
        EXPECT_TRUE(PathExists(temp.bytes())) << "the temporary file is left to the caller";
        std::remove(temp.c_str());
    }
    EXPECT_EQ(ReadFileBytes(dir / "ro"), "keep");
    EXPECT_FALSE(ReplaceFile(AnsiString(dir / "no-temp"), AnsiString(dir / "x")));
}

}  // namespace
