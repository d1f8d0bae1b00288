// The stdio wrapper: Windows-1252 paths, the read-only rule for every writing mode (also for
// root, and without emptying the file), directories refused, and 64-bit sizes.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/rtl/stdiofile.h"
#include "tests/support/scratch_dir.h"

namespace {

TEST(StdioFile, WritingModesFailOnAReadOnlyFile) {
    ScratchDir dir;
    WriteFileBytes(dir / "ro", "keep me");
    SetWritable(dir / "ro", false);
    // The "w" modes empty a file as part of opening it, so the refusal has to come before the real
    // open. The "r+" modes do not truncate, but they can write and fall under the same rule.
    for (const char* mode : {"wb", "w", "ab", "a", "r+b", "rb+", "w+b", "a+"}) {
        SCOPED_TRACE(mode);
        std::FILE* f = fopen(AnsiString(dir / "ro"), mode);
        EXPECT_EQ(f, nullptr);
        if (f) std::fclose(f);
        EXPECT_EQ(ReadFileBytes(dir / "ro"), "keep me") << "the file must not be emptied";
    }
    std::FILE* f = fopen(AnsiString(dir / "ro"), "rb");
    ASSERT_NE(f, nullptr);
    // Eight zeroed bytes for seven of text, so the last one ends the string for EXPECT_STREQ.
    char buffer[8] = {};
    EXPECT_EQ(std::fread(buffer, 1, 7, f), 7u);
    EXPECT_STREQ(buffer, "keep me");
    std::fclose(f);
}

TEST(StdioFile, OpensByWindows1252NameAndRefusesDirectories) {
    ScratchDir dir;
    // The byte EF is ï in Windows-1252 and becomes C3 AF in the UTF-8 name on disk, which is
    // checked below.
    std::FILE* f = fopen(AnsiString(dir / "na\xEFve"), "wb");  // "naïve"
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_TRUE(PathExists(dir / "na\xC3\xAFve"));

    ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);
    // On Linux the C library opens a directory for reading without complaint, so "rb" needs a
    // check of its own.
    for (const char* mode : {"rb", "wb"}) {
        SCOPED_TRACE(mode);
        f = fopen(AnsiString(dir / "folder"), mode);
        EXPECT_EQ(f, nullptr);
        if (f) std::fclose(f);
    }
    EXPECT_EQ(fopen(AnsiString(dir / "missing"), "rb"), nullptr);
}

TEST(StdioFile, StreamSizeIsSixtyFourBitAndRewinds) {
    ScratchDir dir;
    WriteFileBytes(dir / "small", "0123456789");
    // A sparse file just over 4 GiB: a 32-bit size would wrap to 5.
    const std::int64_t big = (std::int64_t{1} << 32) + 5;
    WriteFileBytes(dir / "big", "");
    ASSERT_EQ(::truncate((dir / "big").c_str(), big), 0);
    struct Case { const char* name; std::int64_t size; };
    for (const Case& c : {Case{"small", 10}, Case{"big", big}}) {
        SCOPED_TRACE(c.name);
        std::FILE* f = fopen(AnsiString(dir / c.name), "rb");
        ASSERT_NE(f, nullptr);
        // Moves off the start first, so that a size counted from the current position, or a
        // missing rewind, would show.
        std::fseek(f, 3, SEEK_SET);
        EXPECT_EQ(StreamSize(f), c.size);
        EXPECT_EQ(std::ftell(f), 0) << "back at the start";
        std::fclose(f);
    }
}

}  // namespace
