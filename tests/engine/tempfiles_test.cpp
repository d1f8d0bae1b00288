// The fixed temporary files: all inside the temporary folder, member numbers in plain decimal
// from 1, and no two names alike (a member must never overwrite the accumulator).

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/cryptengine.h"
#include "platform/rtl/tempfolder.h"

TEST(TempFiles, FixedNamesInsideTheTemporaryFolder) {
    SetTempFolderForTesting("/some/folder");
    struct Case { const char* name; AnsiString path; const char* expected; };
    const Case cases[] = {
        {"first member", TempMemberFile(1), "/some/folder/qev1"},
        {"tenth member", TempMemberFile(10), "/some/folder/qev10"},
        {"member 123", TempMemberFile(123), "/some/folder/qev123"},
        {"accumulator", TempAccumulatorFile(), "/some/folder/qev0"},
        {"manifest in clear", TempTmpFile(), "/some/folder/qev.tmp"},
        {"encrypted manifest", TempManifestEffFile(), "/some/folder/tmp.eff"},
        {"container head", TempEffFile(), "/some/folder/qev.eff"},
        {"member area", TempDirEffFile(), "/some/folder/qev_dir.eff"},
    };
    std::set<std::string> seen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.path.bytes(), c.expected);
        EXPECT_TRUE(seen.insert(c.path.bytes()).second) << "name used twice";
    }
    SetTempFolderForTesting("");
}
