// Writing a tree below a destination folder: files appear under their names only when complete,
// replace what is there without following links, and the same holds for a user without
// privileges, whose links to unnamed files take another way.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/rtl/destination.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// Writes content at path below the tree; false when any step fails.
bool Write(DestinationTree& tree, const char* path, const std::string& content) {
    std::FILE* stream = tree.CreateFile(path);
    if (stream == nullptr) return false;
    std::fputs(content.c_str(), stream);
    return tree.CommitFile() == DestinationTree::Finish::Done;
}

// The same steps, done either by this process or by a child that drops to uid 65534 first.
std::int32_t RestoreInto(const std::string& root) {
    DestinationTree tree;
    if (!tree.OpenRoot(AnsiString(root), false)) return 1;
    std::FILE* stream = tree.CreateFile("sub/new");
    if (stream == nullptr) return 2;
    std::fputs("half", stream);
    std::fflush(stream);
    if (PathExists(root + "/sub/new")) return 3;  // no name before the file is complete
    std::fputs(" and whole", stream);
    if (tree.CommitFile() != DestinationTree::Finish::Done) return 4;
    if (!Write(tree, "old", "replaced")) return 5;
    if (!Write(tree, "link", "instead of the link")) return 6;
    if (!tree.ForceDirectories("e/f")) return 7;
    if (Write(tree, "e", "a file over a folder")) return 8;
    return tree.Sync() ? 0 : 9;
}

void ExpectRestored(const std::string& root) {
    EXPECT_EQ(ReadFileBytes(root + "/sub/new"), "half and whole");
    EXPECT_EQ(ReadFileBytes(root + "/old"), "replaced");
    EXPECT_FALSE(fs::is_symlink(root + "/link"));
    EXPECT_EQ(ReadFileBytes(root + "/link"), "instead of the link");
    EXPECT_TRUE(fs::is_directory(root + "/e/f"));
}

TEST(DestinationTree, FilesGetTheirNamesOnlyWhenComplete) {
    ScratchDir dir;
    fs::create_directories(dir / "root");
    WriteFileBytes(dir / "root/old", "old");
    WriteFileBytes(dir / "outside", "outside");
    fs::create_symlink(dir / "outside", dir / "root/link");
    EXPECT_EQ(RestoreInto(dir / "root"), 0);
    ExpectRestored(dir / "root");
    EXPECT_EQ(ReadFileBytes(dir / "outside"), "outside");
}

TEST(DestinationTree, AUserWithoutPrivilegesGetsTheSame) {
    if (::geteuid() != 0) GTEST_SKIP() << "dropping to uid 65534 needs root";
    ScratchDir dir;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0711), 0);  // the child may pass through
    const std::string root = dir / "root";
    fs::create_directories(root);
    WriteFileBytes(root + "/old", "old");
    WriteFileBytes(dir / "outside", "outside");
    fs::create_symlink(dir / "outside", root + "/link");
    for (const std::string& p : {root, root + "/old"}) ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::lchown((root + "/link").c_str(), 65534, 65534), 0);
    const std::int32_t result =
        RunInForkedChild({.asNobody = true, .fileSizeLimit = 1 << 20}, [&] { return RestoreInto(root); });
    EXPECT_EQ(result, 0);
    ExpectRestored(root);
    struct stat st {};
    ASSERT_EQ(::stat((root + "/sub/new").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
}

}  // namespace
