// The private temporary folder: made once under $TMPDIR with mode 0700, the test override,
// removal with its contents when the process ends (checked in a child run of this same program),
// never by a forked child, and removal by a later start when the process was killed, unless a
// living process holds it or it is not surely one of ours.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/leftovermark.h"
#include "platform/rtl/tempfolder.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

namespace {

const char* const ReportVariable = "QEV_TEMPFOLDER_REPORT";

TEST(TempFolder, PrivateFolderEndingInSeparator) {
    const AnsiString folder = TempFolder();
    ASSERT_GT(folder.Length(), 1);
    EXPECT_EQ(folder[folder.Length()], '/');
    EXPECT_EQ(TempFolder(), folder) << "made once per process";
    struct stat st {};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, ::getuid());
}

TEST(TempFolder, TestOverrideAddsTheSeparatorAndCanBeUndone) {
    const AnsiString own = TempFolder();
    SetTempFolderForTesting("/some/where");
    EXPECT_EQ(TempFolder().bytes(), "/some/where/");
    SetTempFolderForTesting("/else/");
    EXPECT_EQ(TempFolder().bytes(), "/else/");
    SetTempFolderForTesting("");
    EXPECT_EQ(TempFolder(), own);
}

// Runs this test again in a child process with TMPDIR pointing at a scratch folder. The child
// makes its folder, leaves a file in it, reports the path and ends normally; the folder must
// then be gone.
TEST(TempFolder, RemovedWithItsContentsAtExit) {
    if (const char* report = std::getenv(ReportVariable)) {
        const AnsiString folder = TempFolder();
        WriteFileBytes(folder.bytes() + "qev.tmp", "left behind");
        WriteFileBytes(report, folder.bytes());
        return;
    }
    ScratchDir dir;
    const std::vector<std::string> environment{std::string(ReportVariable) + "=" + (dir / "report"),
                                               "TMPDIR=" + dir.Path()};
    ASSERT_EQ(WaitForChild(StartTestInChild("TempFolder.RemovedWithItsContentsAtExit", environment)), 0);
    const std::string folder = ReadFileBytes(dir / "report");
    EXPECT_EQ(folder.substr(0, dir.Path().size()), dir.Path()) << "made under $TMPDIR";
    EXPECT_FALSE(PathExists(folder));
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"report"});
}

// What lies under $TMPDIR when a run starts: only the folders that killed runs left are removed.
// Each row starts from the folder of a run killed for it, and changes it or puts a folder of the
// user's in its place. The row of another user's folder runs only as root, who alone can give a
// folder away.
TEST(TempFolder, FoldersOfKilledRunsGoAtTheNextStartAndNothingElse) {
    ScratchDir base;
    if (!KeepsUserAttributes(base.Path())) GTEST_SKIP() << "the file system of " << base.Path() << " keeps no user attributes";
    ScratchDir reports;
    // A run that makes its folder, leaves a file in it as an operation would, and says where.
    auto run = [&](const std::string& name) {
        return [&, name] {
            ::setenv("TMPDIR", base.Path().c_str(), 1);
            const AnsiString folder = TempFolder();
            WriteFileBytes(folder.bytes() + "qev.tmp", "a decrypted manifest");
            WriteFileBytes(reports / name, folder.bytes());
        };
    };
    const auto usersFolder = [&](bool withLock) {
        return [&, withLock](const std::string& killed) {
            std::filesystem::remove_all(killed);
            const std::string own = base / (withLock ? "qev-MyLock" : "qev-NoLock");
            EXPECT_EQ(::mkdir(own.c_str(), 0700), 0);
            if (withLock) {
                WriteFileBytes(own + "/qev.lock", "");
                EXPECT_EQ(::chmod((own + "/qev.lock").c_str(), 0600), 0);
            }
            return own;
        };
    };
    struct Case {
        const char* name;
        std::function<std::string(const std::string& killed)> make;
        bool stays;
        bool needsRoot;
    };
    const Case cases[] = {
        {"the folder of a killed run", [](const std::string& killed) { return killed; }, false, false},
        {"a folder without its lock file, as an earlier version leaves it", usersFolder(false), true, false},
        {"a user's folder of that name, with an unheld qev.lock of mode 0600", usersFolder(true), true, false},
        {"a killed run's folder without the mark",
         [](const std::string& killed) {
             EXPECT_TRUE(CallOnDescriptor(killed, ClearLeftoverMark));
             return killed;
         },
         true, false},
        {"a killed run's folder of mode 0755",
         [](const std::string& killed) {
             EXPECT_EQ(::chmod(killed.c_str(), 0755), 0);
             return killed;
         },
         true, false},
        {"a killed run's folder of another user",
         [](const std::string& killed) {
             EXPECT_EQ(::chown(killed.c_str(), 65534, 65534), 0);
             return killed;
         },
         true, true},
    };
    std::vector<const Case*> rows;
    for (const Case& c : cases)
        if (::geteuid() == 0 || !c.needsRoot) rows.push_back(&c);
    // All alive at once, since each start clears what the runs before it left.
    std::vector<std::unique_ptr<HoldingChild>> killed;
    for (std::size_t i = 0; i < rows.size(); ++i) killed.push_back(std::make_unique<HoldingChild>(run("killed" + std::to_string(i))));
    for (auto& child : killed) child->Kill();
    std::vector<std::string> folders;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string folder = ReadFileBytes(reports / ("killed" + std::to_string(i)));
        ASSERT_TRUE(PathExists(folder + "qev.tmp")) << "a killed run removes nothing itself";
        folders.push_back(folder.substr(0, folder.size() - 1));
    }
    ASSERT_TRUE(CallOnDescriptor(folders[0], HasLeftoverMark)) << "a run's folder carries the mark";
    std::vector<std::string> made;
    for (std::size_t i = 0; i < rows.size(); ++i) made.push_back(rows[i]->make(folders[i]));

    HoldingChild living(run("living"));
    const std::string livingFolder = ReadFileBytes(reports / "living");
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(PathExists(made[i]), rows[i]->stays) << rows[i]->name;
    HoldingChild next(run("next"));
    EXPECT_TRUE(PathExists(livingFolder + "qev.tmp")) << "held by a living process";

    living.Kill();
    next.Kill();
    HoldingChild last(run("last"));
    EXPECT_FALSE(PathExists(livingFolder)) << "left by runs that are gone now";
}

// A child made by fork inherits the exit handler that removes the private folder; when it ends
// normally, the folder it removes is its own, never its parent's.
TEST(TempFolder, AForkedChildThatExitsNormallyLeavesItsParentsFolder) {
    ScratchDir base;
    const std::int32_t result = RunInForkedChild({.watchdogSeconds = 30}, [&]() -> std::int32_t {
        ::setenv("TMPDIR", base.Path().c_str(), 1);
        const std::string parents = TempFolder().bytes();
        WriteFileBytes(parents + "qev.tmp", "the parent's");
        for (const bool ownFolder : {false, true}) {
            const int child = StartInForkedChild([&] {
                if (ownFolder) WriteFileBytes(TempFolder().bytes() + "qev.tmp", "the child's");
                std::exit(0);  // through the exit handlers
                return 0;
            });
            if (WaitForChild(child) != 0) return 1;
            if (!PathExists(parents + "qev.tmp")) return 2;
        }
        return base.Entries().size() == 1 ? 0 : 3;  // the child's own folder is gone
    });
    EXPECT_EQ(result, 0) << "1: a child did not exit normally; 2: the parent's folder went; 3: the child's stayed";
}

}  // namespace
