// File and directory helpers on real files, with the read-only attribute honoured even for root
// (the tests run as root in CI, where permission bits alone would stop nothing).

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/rtl/fileattributes.h"
#include "platform/rtl/fileutils.h"
#include "platform/rtl/stdiofile.h"
#include "tests/support/scratch_dir.h"

namespace {

// Exercises the file and directory helpers against real entries on disk. Before each test the
// fixture builds a file, a folder, a link to each and a link whose target does not exist. Tests
// pass paths to the helpers through At() and check the outcome with direct system calls or
// scratch-directory functions, so a helper is not judged only by its own answer. GoogleTest
// constructs a new fixture object per test, so deletions and mode changes in one test do not reach
// the next.
class FileUtils : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFileBytes(dir / "file", "content");
        ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);
        ASSERT_EQ(::symlink((dir / "file").c_str(), (dir / "link-to-file").c_str()), 0);
        ASSERT_EQ(::symlink((dir / "folder").c_str(), (dir / "link-to-folder").c_str()), 0);
        // symlink() does not check its target, so this succeeds although "missing" is never
        // created.
        ASSERT_EQ(::symlink((dir / "missing").c_str(), (dir / "dangling").c_str()), 0);
    }
    AnsiString At(const std::string& name) const { return AnsiString(dir / name); }

    ScratchDir dir;
};

TEST_F(FileUtils, ExistenceOfFilesAndDirectories) {
    struct Case { const char* name; bool file; bool directory; };
    const Case cases[] = {
        {"file", true, false},
        {"folder", false, true},
        {"link-to-file", true, false},
        {"link-to-folder", false, true},
        {"dangling", false, false},
        {"missing", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both checks follow links: a link counts as whatever it leads to, and a dangling one as
        // neither file nor directory.
        EXPECT_EQ(FileExists(At(c.name)), c.file);
        EXPECT_EQ(DirectoryExists(At(c.name)), c.directory);
    }
    EXPECT_FALSE(FileExists(""));
    EXPECT_FALSE(DirectoryExists(""));
}

TEST_F(FileUtils, NonAsciiNamesGoToTheFileSystemAsUtf8) {
    WriteFileBytes(dir / "caf\xC3\xA9", "x");  // "café" in UTF-8
    EXPECT_TRUE(FileExists(At("caf") + "\xE9"));  // ... and in Windows-1252
    EXPECT_TRUE(DeleteFile(At("caf") + "\xE9"));
    EXPECT_FALSE(PathExists(dir / "caf\xC3\xA9"));
}

TEST_F(FileUtils, DeleteFile) {
    EXPECT_TRUE(DeleteFile(At("file")));
    EXPECT_FALSE(PathExists(dir / "file"));
    EXPECT_FALSE(DeleteFile(At("file"))) << "already gone";
    EXPECT_FALSE(DeleteFile(At("folder")));
    EXPECT_TRUE(PathExists(dir / "folder"));
    EXPECT_FALSE(DeleteFile(""));
}

TEST_F(FileUtils, DeleteFileRefusesReadOnlyFilesButRemovesLinksThemselves) {
    SetWritable(dir / "file", false);
    EXPECT_FALSE(DeleteFile(At("file")));
    EXPECT_EQ(ReadFileBytes(dir / "file"), "content");
    // The link carries no read-only attribute; removing it leaves what it names.
    EXPECT_TRUE(DeleteFile(At("link-to-file")));
    EXPECT_FALSE(PathExists(dir / "link-to-file"));
    EXPECT_EQ(ReadFileBytes(dir / "file"), "content");
    EXPECT_TRUE(DeleteFile(At("dangling")));
    // With the attribute cleared the same call succeeds, which shows that it alone caused the
    // refusal above.
    SetWritable(dir / "file", true);
    EXPECT_TRUE(DeleteFile(At("file")));
}

TEST_F(FileUtils, ChmodTogglesTheReadOnlyAttribute) {
    // Starting with all three write bits set shows that each is cleared: 0666 without 0222 is
    // 0444.
    ASSERT_EQ(::chmod((dir / "file").c_str(), 0666), 0);
    EXPECT_EQ(chmod(At("file"), S_IREAD), 0);
    EXPECT_TRUE(FileIsReadOnly(At("file")));
    // The struct keyword is required because a function named stat hides the type name.
    struct stat st {};
    ASSERT_EQ(::stat((dir / "file").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u) << "read-only for everyone";

    // Starting with no write bits shows which one is added: 0444 plus the owner's 0200 is 0644.
    ASSERT_EQ(::chmod((dir / "file").c_str(), 0444), 0);
    EXPECT_EQ(chmod(At("file"), S_IREAD | S_IWRITE), 0);
    EXPECT_FALSE(FileIsReadOnly(At("file")));
    ASSERT_EQ(::stat((dir / "file").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << "writable by the owner only";
    EXPECT_TRUE(DeleteFile(At("file")));

    EXPECT_EQ(chmod(At("missing"), S_IWRITE), -1);
}

TEST_F(FileUtils, CreateForceAndRemoveDirectories) {
    EXPECT_TRUE(CreateDir(At("new")));
    EXPECT_FALSE(CreateDir(At("new"))) << "exists already";
    // Must run before ForceDirectories creates "a", since the refusal depends on that parent being
    // absent.
    EXPECT_FALSE(CreateDir(At("a/b"))) << "parent missing";
    EXPECT_TRUE(ForceDirectories(At("a/b/c")));
    EXPECT_TRUE(DirectoryExists(At("a/b/c")));
    EXPECT_TRUE(ForceDirectories(At("a/b/c/"))) << "existing, with a final separator";
    EXPECT_FALSE(ForceDirectories(At("file/sub"))) << "a file in the way";
    EXPECT_FALSE(ForceDirectories(""));

    // "a" still holds "b", so removal is refused rather than made recursive.
    EXPECT_FALSE(RemoveDir(At("a"))) << "not empty";
    EXPECT_TRUE(RemoveDir(At("a/b/c")));
    EXPECT_FALSE(DirectoryExists(At("a/b/c")));
    EXPECT_FALSE(RemoveDir(At("file")));
}

// Works on the text alone, so no fixture is needed. The separator stays in the result, and a path
// without one gives an empty string.
TEST(ExtractFilePath, KeepsEverythingUpToTheLastSeparator) {
    struct Case { const char* path; const char* expected; };
    const Case cases[] = {
        {"/home/user/doc.txt", "/home/user/"},
        {"/home/user/", "/home/user/"},
        {"doc.txt", ""},
        {"sub/doc.txt", "sub/"},
        {"/", "/"},
        {"", ""},
        {"C:\\dir\\x", ""},  // a backslash is an ordinary character here
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ExtractFilePath(c.path).bytes(), c.expected);
    }
}

}  // namespace
