// Safe output: the locked temporary sibling, the synced close, and the move into place, which
// never replaces a directory or a read-only file, keeps an existing file's permissions, owner and
// group, and replaces a link without touching what it names. Siblings that a killed run left are
// removed when the same output is written again; those a living process holds are not.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/rtl/leftovermark.h"
#include "platform/rtl/replacefile.h"
#include "platform/rtl/stdiofile.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

namespace {

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// True when some process holds the file with flock.
bool IsLocked(const std::string& path) {
    // A fresh open gets its own open file description, and flock treats each of those as a
    // separate holder. The probe therefore collides even with a lock this same process holds
    // through another stream.
    const int fd = ::open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0) << path;
    // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting; a different
    // failure counts as not locked. When the file was free the probe itself takes the lock, and
    // the close below gives it back.
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
}

// Writes content into a new sibling of target and moves it over target.
bool Replace(const std::string& target, const std::string& content) {
    AnsiString temp;
    std::FILE* stream = CreateSiblingFile(AnsiString(target), temp);
    if (stream == nullptr) return false;
    std::fputs(content.c_str(), stream);
    // The flush comes first, so a failed write stops the move and the old target stays. The stream
    // is still open during the move, and fclose comes after both the move and the cleanup.
    const bool moved = FlushSync(stream) && ReplaceFile(stream, temp, AnsiString(target));
    if (!moved) std::remove(temp.c_str());
    std::fclose(stream);
    return moved;
}

TEST(CreateSiblingFile, NewPrivateLockedFileBesideTheTarget) {
    ScratchDir dir;
    AnsiString first, second;
    std::FILE* a = CreateSiblingFile(AnsiString(dir / "report.txt"), first);
    // Asked for while the first stream is still open, so this call must choose another name and
    // leave the first file alone.
    std::FILE* b = CreateSiblingFile(AnsiString(dir / "report.txt"), second);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(first, second);
    // SubString counts from 1, and ".report.txt." is 12 characters: a dot, the ten of the name and
    // a dot. What follows that prefix is only required to differ between the two calls.
    EXPECT_EQ(first.SubString(1, static_cast<int>(dir.Path().size()) + 12).bytes(), dir.Path() + ".report.txt.");
    EXPECT_EQ(ReadFileBytes(first.bytes()), "");
    EXPECT_EQ(ModeOf(first.bytes()), 0600u);
    EXPECT_TRUE(IsLocked(first.bytes())) << "held while it is written";
    EXPECT_EQ(dir.Entries().size(), 2u) << "a held sibling is no leftover";
    std::fclose(a);
    std::fclose(b);
    // IsLocked opens the file by name, so this also needs the sibling to survive its stream:
    // closing ends the lock but does not delete the file.
    EXPECT_FALSE(IsLocked(first.bytes()));

    // Private whatever the umask, so the owner can still write and remove it.
    const mode_t mask = ::umask(0277);
    AnsiString masked;
    std::FILE* c = CreateSiblingFile(AnsiString(dir / "masked"), masked);
    ::umask(mask);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(ModeOf(masked.bytes()), 0600u);
    std::fclose(c);

    // A long name still gives a name the file system takes.
    AnsiString temp;
    // The name and a dot on each side take 252 of the 255 bytes common Linux file systems allow,
    // which leaves three for a unique ending. The name has to be shortened if the ending is
    // longer.
    const std::string longName(250, 'n');
    std::FILE* d = CreateSiblingFile(AnsiString(dir / longName), temp);
    EXPECT_NE(d, nullptr);
    if (d != nullptr) std::fclose(d);
    // A missing parent folder is a plain failure, reported as null; it is not created on the way.
    EXPECT_EQ(CreateSiblingFile(AnsiString(dir / "missing-folder/x"), temp), nullptr);
}

TEST(FlushSyncClose, ReportsAFailedFlush) {
    ScratchDir dir;
    std::FILE* f = fopen(AnsiString(dir / "ok"), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("data", f);
    // The stream is closed by this call, so no fclose may follow.
    EXPECT_TRUE(FlushSyncClose(f));
    EXPECT_EQ(ReadFileBytes(dir / "ok"), "data");

    // Buffered bytes beyond the file-size limit only fail when flushed.
    const std::string path = dir / "limited";
    // The ten bytes fit the stdio buffer, so fwrite succeeds and the limit of two bytes is met
    // only at the flush. Negative results mark a broken setup, 1 a failure that went unnoticed,
    // and 0 the expected report.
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
    // 0640 differs from the sibling's own 0600, so the mode checked after the move must have been
    // taken from the replaced file.
    ASSERT_EQ(::chmod((dir / "target").c_str(), 0640), 0);
    EXPECT_TRUE(Replace(dir / "target", "new"));
    EXPECT_EQ(ReadFileBytes(dir / "target"), "new");
    EXPECT_EQ(ModeOf(dir / "target"), 0640u);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"target"});

    const mode_t mask = ::umask(027);
    // The result is kept in a variable so that the umask is restored before anything is checked.
    // Here 0666 without the bits of 027 gives 0640.
    const bool moved = Replace(dir / "fresh", "fresh");
    ::umask(mask);
    EXPECT_TRUE(moved);
    EXPECT_EQ(ModeOf(dir / "fresh"), 0640u) << "0666 less the umask, as a newly created file";
}

TEST(ReplaceFile, KeepsTheOwnerAndGroupOfTheReplacedFile) {
    ScratchDir dir;
    WriteFileBytes(dir / "theirs", "old");
    if (::chown((dir / "theirs").c_str(), 65534, 65534) != 0)
        GTEST_SKIP() << "giving a file to uid 65534 needs root";
    // Group write would be lost if the mode went through a umask of 022, which turns 0664 into
    // 0644.
    ASSERT_EQ(::chmod((dir / "theirs").c_str(), 0664), 0);
    EXPECT_TRUE(Replace(dir / "theirs", "new"));
    struct stat st {};
    ASSERT_EQ(::stat((dir / "theirs").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    EXPECT_EQ(ReadFileBytes(dir / "theirs"), "new");
}

TEST(ReplaceFile, ALinkIsReplacedWithoutTouchingWhatItNames) {
    ScratchDir dir;
    WriteFileBytes(dir / "outside", "outside");
    // Read-only on purpose: if the link were followed, the read-only rule would refuse the move.
    // Success shows that the link itself is what gets replaced.
    ASSERT_EQ(::chmod((dir / "outside").c_str(), 0444), 0);
    std::filesystem::create_symlink(dir / "outside", dir / "link");
    EXPECT_TRUE(Replace(dir / "link", "new"));
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "link"));
    EXPECT_EQ(ReadFileBytes(dir / "link"), "new");
    EXPECT_EQ(ReadFileBytes(dir / "outside"), "outside");
    EXPECT_EQ(ModeOf(dir / "outside"), 0444u) << "still read-only";
}

TEST(ReplaceFile, NeverReplacesADirectoryOrAReadOnlyFile) {
    ScratchDir dir;
    WriteFileBytes(dir / "ro", "keep");
    SetWritable(dir / "ro", false);
    ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);
    for (const char* name : {"ro", "folder"}) {
        SCOPED_TRACE(name);
        AnsiString temp;
        std::FILE* stream = CreateSiblingFile(AnsiString(dir / name), temp);
        ASSERT_NE(stream, nullptr);
        EXPECT_FALSE(ReplaceFile(stream, temp, AnsiString(dir / name)));
        EXPECT_TRUE(PathExists(temp.bytes())) << "the temporary file is left to the caller";
        // Still 0600, so a refused move has not handed the target's permissions to the temporary
        // file.
        EXPECT_EQ(ModeOf(temp.bytes()), 0600u);
        std::remove(temp.c_str());
        std::fclose(stream);
    }
    EXPECT_EQ(ReadFileBytes(dir / "ro"), "keep");
    EXPECT_FALSE(ReplaceFile(nullptr, AnsiString(dir / "no-temp"), AnsiString(dir / "x")));
}

// What lies beside an output when it is written again: only what a killed run left is removed.
// A killed run leaves one sibling for each row; the row changes it, or puts a file of the user's
// that merely has a sibling's name in its place, and gives the path of what it made. The row of
// another user's file runs only as root, who alone can give a file away.
TEST(CreateSiblingFile, RemovesWhatAKilledRunLeftAndNothingElse) {
    ScratchDir dir;
    if (!KeepsUserAttributes(dir.Path())) GTEST_SKIP() << "the file system of " << dir.Path() << " keeps no user attributes";
    const std::string target = dir / "out.txt";
    const auto usersFile = [&](const std::string& name) {
        return [&, name](const std::string& sibling) {
            EXPECT_EQ(::unlink(sibling.c_str()), 0);
            WriteFileBytes(dir / name, "user's");
            EXPECT_EQ(::chmod((dir / name).c_str(), 0600), 0);
            return dir / name;
        };
    };
    const auto chmodTo = [](mode_t mode) {
        return [mode](const std::string& sibling) {
            EXPECT_EQ(::chmod(sibling.c_str(), mode), 0);
            return sibling;
        };
    };
    struct Case {
        const char* name;
        std::function<std::string(const std::string& sibling)> make;
        bool stays;
        bool needsRoot;
    };
    const Case cases[] = {
        {"a sibling of a killed run", [](const std::string& sibling) { return sibling; }, false, false},
        {"a user's file of the sibling name shape, 0600", usersFile(".out.txt.qev-backup"), true, false},
        {"a user's file of another shape, 0600", usersFile(".out.txt.backup"), true, false},
        {"a sibling without the mark",
         [&](const std::string& sibling) {
             EXPECT_TRUE(CallOnDescriptor(sibling, ClearLeftoverMark));
             return sibling;
         },
         true, false},
        {"a sibling of another user",
         [](const std::string& sibling) {
             EXPECT_EQ(::chown(sibling.c_str(), 65534, 65534), 0);
             return sibling;
         },
         true, true},
        {"a sibling of mode 0644", chmodTo(0644), true, false},
        {"a sibling of mode 0, as before its lock", chmodTo(0), true, false},
    };
    std::vector<const Case*> rows;
    for (const Case& c : cases)
        if (::geteuid() == 0 || !c.needsRoot) rows.push_back(&c);

    const auto startWriting = [&](std::size_t count) {
        return [&, count] {
            for (std::size_t i = 0; i < count; ++i) {
                AnsiString temp;
                std::FILE* stream = CreateSiblingFile(AnsiString(target), temp);
                if (stream == nullptr) ::_exit(1);
                std::fputs("partial", stream);
                std::fflush(stream);
            }
        };
    };
    HoldingChild killed(startWriting(rows.size()));
    killed.Kill();
    const std::vector<std::string> left = dir.Entries();
    ASSERT_EQ(left.size(), rows.size());
    ASSERT_TRUE(CallOnDescriptor(dir / left[0], HasLeftoverMark)) << "a sibling carries the mark";
    std::vector<std::string> made;
    for (std::size_t i = 0; i < rows.size(); ++i) made.push_back(rows[i]->make(dir / left[i]));
    const std::vector<std::string> before = dir.Entries();
    HoldingChild living(startWriting(1));
    std::string held;
    for (const std::string& name : dir.Entries())
        if (std::find(before.begin(), before.end(), name) == before.end()) held = dir / name;
    ASSERT_FALSE(held.empty());

    EXPECT_TRUE(Replace(target, "complete"));
    EXPECT_EQ(ReadFileBytes(target), "complete");
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(PathExists(made[i]), rows[i]->stays) << rows[i]->name;
    EXPECT_TRUE(IsLocked(held)) << "a living run's sibling stays, held";

    living.Kill();
    EXPECT_TRUE(Replace(target, "again"));
    EXPECT_FALSE(PathExists(held)) << "left by a run that is gone now";
}

}  // namespace
