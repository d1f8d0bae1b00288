// The folders that a test program makes for itself (its runtime folder and its XDG folders) go
// under $TMPDIR, like every folder of the tests, and go with the program.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

namespace {

const char* const kReportVariable = "QEV_REPORT_TEST_FOLDERS";
const char* const kFolderVariables[] = {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME"};

// Runs this test again as a program of its own under a scratch TMPDIR; that run prints where its
// folders are and ends normally.
TEST(TestFolders, ATestProgramsOwnFoldersGoUnderTmpdirAndWithIt) {
    if (std::getenv(kReportVariable) != nullptr) {
        for (const char* name : kFolderVariables) std::printf("%s=%s\n", name, std::getenv(name));
        return;
    }
    ScratchDir base;
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const ProgramRun run = RunProgram(self, {"--gtest_filter=TestFolders.*"},
                                      {.environment = {std::string(kReportVariable) + "=1", "TMPDIR=" + base.Path()},
                                       .limits = {.watchdogSeconds = 30},
                                       .collected = Collected::OutputOnly});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    for (const char* name : kFolderVariables) {
        SCOPED_TRACE(name);
        std::string line = "\n";
        line.append(name).append("=").append(base.Path());
        EXPECT_NE(run.output.find(line), std::string::npos) << run.output;
    }
    EXPECT_EQ(base.Entries(), std::vector<std::string>{}) << "left behind by the program";
}

}  // namespace
