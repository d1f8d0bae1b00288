// The private temporary folder: made once under $TMPDIR with mode 0700, the test override,
// removal with its contents when the process ends (checked in a child run of this same program),
// and removal by a later start when the process was killed, unless a living process holds it.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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

TEST(TempFolder, FoldersOfKilledRunsGoAtTheNextStartHeldOnesStay) {
    ScratchDir base;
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
    HoldingChild killed(run("killed"));
    const std::string killedFolder = ReadFileBytes(reports / "killed");
    killed.Kill();
    ASSERT_TRUE(PathExists(killedFolder + "qev.tmp")) << "a killed run removes nothing itself";
    // A folder without its lock, as an earlier version leaves it, may still be in use.
    ASSERT_EQ(::mkdir((base / "qev-NoLock").c_str(), 0700), 0);

    HoldingChild living(run("living"));
    const std::string livingFolder = ReadFileBytes(reports / "living");
    EXPECT_FALSE(PathExists(killedFolder)) << "removed when the next run starts";
    HoldingChild next(run("next"));
    EXPECT_TRUE(PathExists(livingFolder + "qev.tmp")) << "held by a living process";

    living.Kill();
    next.Kill();
    HoldingChild last(run("last"));
    const std::string lastName = std::filesystem::path(ReadFileBytes(reports / "last")).parent_path().filename();
    std::vector<std::string> expected = {"qev-NoLock", lastName};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(base.Entries(), expected);
}

}  // namespace
