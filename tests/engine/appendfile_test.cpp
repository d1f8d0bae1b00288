/*
 * Runs Engine.AppendFile on files in a scratch directory and checks the returned code and, in most
 * cases, the bytes left behind. The tests go from complete appends, through targets and sources
 * that cannot be opened, to a write that fails partway. Each test makes its own ScratchDir, so
 * none depends on files another one wrote.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "engine/cryptengine.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

namespace {

TEST(AppendFileTest, AppendsTheWholeSourceAcrossCopyChunks) {
    ScratchDir dir;
    const std::string target = dir / "target";
    // Two full chunks leave 500,001 bytes for a third, partial one, so a copy loop that drops or
    // pads its last chunk changes the result.
    const std::string big = PatternBytes(2500001, 7);  // more than two chunks of 1,000,000 bytes
    WriteFileBytes(dir / "big", big);
    WriteFileBytes(dir / "small", "tail");
    WriteFileBytes(dir / "empty", "");

    // A missing target is created, an existing one grows at its end, an empty source adds nothing.
    EXPECT_EQ(Engine.AppendFile(AnsiString(target), AnsiString(dir / "empty")), rcAppendDone);
    EXPECT_EQ(ReadFileBytes(target), "");
    EXPECT_EQ(Engine.AppendFile(AnsiString(target), AnsiString(dir / "big")), rcAppendDone);
    EXPECT_EQ(Engine.AppendFile(AnsiString(target), AnsiString(dir / "small")), rcAppendDone);
    EXPECT_EQ(Engine.AppendFile(AnsiString(target), AnsiString(dir / "empty")), rcAppendDone);
    EXPECT_EQ(ReadFileBytes(target), big + "tail");
    // Appending must leave the source as it was.
    EXPECT_EQ(ReadFileBytes(dir / "big"), big);
}

TEST(AppendFileTest, OpeningFailures) {
    ScratchDir dir;
    WriteFileBytes(dir / "src", "data");

    // The target is created before the source is looked at, so it remains, empty.
    EXPECT_EQ(Engine.AppendFile(AnsiString(dir / "new"), AnsiString(dir / "missing")), rcAppendSourceOpenFailed);
    EXPECT_EQ(ReadFileBytes(dir / "new"), "");

    ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);
    EXPECT_EQ(Engine.AppendFile(AnsiString(dir / "folder"), AnsiString(dir / "src")), rcAppendTargetOpenFailed);
    EXPECT_EQ(Engine.AppendFile(AnsiString(dir / "no/such/target"), AnsiString(dir / "src")), rcAppendTargetOpenFailed);

    WriteFileBytes(dir / "ro", "old");
    SetWritable(dir / "ro", false);
    EXPECT_EQ(Engine.AppendFile(AnsiString(dir / "ro"), AnsiString(dir / "src")), rcAppendTargetOpenFailed);
    EXPECT_EQ(ReadFileBytes(dir / "ro"), "old");
}

TEST(AppendFileTest, WriteFailureIsReported) {
    ScratchDir dir;
    // The target already holds 900 bytes, so the limit of 1000 leaves room for 100 of the 5000
    // source bytes: opening succeeds and the failure comes from writing.
    WriteFileBytes(dir / "target", std::string(900, 't'));
    WriteFileBytes(dir / "src", PatternBytes(5000));
    const std::int32_t result = RunWithFileSizeLimit(1000, [&] {
        return static_cast<std::int32_t>(Engine.AppendFile(AnsiString(dir / "target"), AnsiString(dir / "src")));
    });
    EXPECT_EQ(result, rcAppendWriteFailed);
}

}  // namespace
