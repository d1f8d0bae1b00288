// Writing a tree below a destination folder: files appear under their names only when complete,
// replace what is there without following links, and the same holds for a user without
// privileges, whose links to unnamed files take another way. A file about to replace another is
// held while it has a sibling name, so no other run takes it for a leftover.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/rtl/destination.h"
#include "platform/rtl/leftovermark.h"
#include "platform/rtl/siblingfile.h"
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

// Run as root, the test hands the tree to uid 65534 and the child drops to that user; run as an
// ordinary user, the child is that user already.
TEST(DestinationTree, AUserWithoutPrivilegesGetsTheSame) {
    const bool asRoot = ::geteuid() == 0;
    ScratchDir dir;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0711), 0);  // the child may pass through
    const std::string root = dir / "root";
    fs::create_directories(root);
    WriteFileBytes(root + "/old", "old");
    WriteFileBytes(dir / "outside", "outside");
    fs::create_symlink(dir / "outside", root + "/link");
    if (asRoot) {
        for (const std::string& p : {root, root + "/old"}) ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
        ASSERT_EQ(::lchown((root + "/link").c_str(), 65534, 65534), 0);
    }
    const std::int32_t result =
        RunInForkedChild({.asNobody = true, .fileSizeLimit = 1 << 20}, [&] { return RestoreInto(root); });
    EXPECT_EQ(result, 0);
    ExpectRestored(root);
    struct stat st {};
    ASSERT_EQ(::stat((root + "/sub/new").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, asRoot ? 65534u : ::geteuid());
}

// The final sync and the folders' final modes look at what the restore made; a folder removed
// meanwhile (with the files restored into it) is not made again, empty, and the sync says that
// not everything restored is there.
TEST(DestinationTree, SyncMakesNoFolderAgainThatWasRemovedMeanwhile) {
    ScratchDir dir;
    fs::create_directories(dir / "root");
    DestinationTree tree;
    ASSERT_TRUE(tree.OpenRoot(AnsiString(dir / "root"), false));
    ASSERT_TRUE(Write(tree, "made/f", "restored"));
    fs::remove_all(dir / "root/made");
    EXPECT_FALSE(tree.Sync());
    EXPECT_FALSE(PathExists(dir / "root/made"));
}

// A file that replaces another gets a sibling name just before its rename, and is then a sibling
// like any other: 0600 and marked. Another run that clears the leftovers of that name at that
// very moment must take it for a file being written: the child is traced and held, its sibling
// linked and not yet renamed, while this process clears the folder.
TEST(DestinationTree, ASiblingAboutToBeRenamedIsNotTakenForALeftover) {
    ScratchDir dir;
    if (!KeepsUserAttributes(dir.Path())) GTEST_SKIP() << "the file system of " << dir.Path() << " keeps no user attributes";
    const std::string root = dir / "root";
    fs::create_directories(root);
    WriteFileBytes(root + "/f", "old");
    ASSERT_EQ(::chmod((root + "/f").c_str(), 0600), 0);  // the mode a leftover has

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(20);
        ::raise(SIGSTOP);
        DestinationTree tree;
        if (!tree.OpenRoot(AnsiString(root), false)) ::_exit(21);
        std::FILE* stream = tree.CreateFile("f");
        if (stream == nullptr) ::_exit(22);
        std::fputs("new", stream);
        ::_exit(tree.CommitFile() == DestinationTree::Finish::Done ? 0 : 23);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 20) GTEST_SKIP() << "this machine lets no process trace its child";
    ASSERT_TRUE(WIFSTOPPED(status)) << "status " << status;
    (void)::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    bool cleared = false;
    int signal = 0;
    while (::ptrace(PTRACE_SYSCALL, child, nullptr, signal) == 0) {
        signal = 0;
        if (::waitpid(child, &status, 0) != child || WIFEXITED(status) || WIFSIGNALED(status)) break;
        if (!WIFSTOPPED(status)) continue;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            signal = WSTOPSIG(status);
            continue;
        }
        __ptrace_syscall_info info{};
        if (::ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof info, &info) <= 0) continue;
        // The mark goes just before the rename: until then only the lock keeps the sibling.
        if (!cleared && info.op == PTRACE_SYSCALL_INFO_ENTRY && info.entry.nr == SYS_fremovexattr) {
            std::string sibling;
            for (const fs::directory_entry& entry : fs::directory_iterator(root))
                if (entry.path().filename() != "f") sibling = entry.path().string();
            const int fd = ::open(sibling.c_str(), O_RDONLY);
            ASSERT_GE(fd, 0) << "no sibling linked yet";
            struct stat st {};
            EXPECT_TRUE(::fstat(fd, &st) == 0 && (st.st_mode & 07777) == 0600 && HasLeftoverMark(fd))
                << "not marked as a sibling: no cleaner would take it, held or not";
            ::close(fd);
            const int folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
            ASSERT_GE(folder, 0);
            RemoveAbandonedSiblingsAt(folder, AnsiString("f"));
            ::close(folder);
            cleared = true;
        }
    }
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_TRUE(cleared) << "the child never came to the end of its sibling name";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadFileBytes(root + "/f"), "new");
    EXPECT_EQ(dir.Entries().size(), 1u);
}

}  // namespace
