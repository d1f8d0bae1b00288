/*
 * Pins the text format of an encrypted folder's manifest from both ends: the lines a writer
 * builds, then the splitting and checking a reader does. Expected lines are spelled out as
 * literals rather than made by the writer and fed to the reader, so an error shared by both sides
 * would still show. The later tests go through CheckManifest or a ManifestChecker directly, which
 * takes the lines in order, header first, and gives its verdict only at Finish. Sound lines end in
 * rcStreamDecrypted, and the lists passed in then hold what was kept. Most cases sit in tables,
 * with SCOPED_TRACE naming the row that failed.
 */
#include "engine/manifest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/stringlist.h"

namespace {

// Must stay 40 characters long: the offsets 40 and 60 and the padding count of 433 below are
// worked out from that length.
const std::string kDigest = "0123456789ABCDEF0123456789ABCDEF01234567";

TEST(ManifestLinesTest, HeaderIsPaddedTo495Characters) {
    const AnsiString header = ManifestHeaderLine(kDigest.c_str(), 160, 2, "photos");
    const std::string prefix = kDigest + "==160==2==1.4==photos";
    // The digest's 40 characters and the 21 of "==160==2==1.4==photos" make 61; 433 equals signs
    // fill up to 494, and the end mark is character 495.
    EXPECT_EQ(header.bytes(), prefix + std::string(433, '=') + "|");
    EXPECT_EQ(header.Length(), 495);
    EXPECT_EQ(header.bytes().substr(40, 2), "==");

    // Sizes beyond 32 bits are written whole.
    const AnsiString big = ManifestHeaderLine(kDigest.c_str(), 5368709120LL, 1, "r");
    // 5368709120 is 5 * 2^30. The first 60 characters are 40 of digest, 12 for the size with its
    // separator, 3 for the count and 5 for the version, so the comparison stops just before the
    // root name.
    EXPECT_EQ(big.bytes().substr(0, 60), kDigest + "==5368709120==1==1.4");
    EXPECT_EQ(big.Length(), 495);

    // Fields already past the pad width get no padding, only the end mark.
    const std::string longRoot(460, 'n');
    // 40 + 13 + 460 is 513 characters before the end mark, already beyond the 494 that padding
    // fills up to. The name must come out whole, not cut to the usual width.
    const AnsiString unpadded = ManifestHeaderLine(kDigest.c_str(), 0, 0, AnsiString(longRoot));
    EXPECT_EQ(unpadded.bytes(), kDigest + "==0==0==1.4==" + longRoot + "|");
}

TEST(ManifestLinesTest, LinesUseBackslashWhateverTheLocalSeparator) {
    // The second argument is the number of leading characters to drop: "/d/data/" is 8 long, so
    // the path begins at the root folder's own name.
    EXPECT_EQ(ManifestRelativePath("/d/data/photos/2005/b.txt", 8).bytes(), "photos\\2005\\b.txt");
    EXPECT_EQ(ManifestRelativePath("photos/a.jpg", 0).bytes(), "photos\\a.jpg");
    EXPECT_EQ(ManifestFileLine("photos\\a.jpg", 128).bytes(), "photos\\a.jpg==128");
    // 4294967328 is 2^32 + 32, which would shrink to 32 if the length passed through a 32-bit
    // integer.
    EXPECT_EQ(ManifestFileLine("photos\\big", 4294967328LL).bytes(), "photos\\big==4294967328");
    EXPECT_EQ(ManifestEmptyDirLine("photos\\tmp", 2).bytes(), "photos\\tmp==XX2");
    EXPECT_EQ(ManifestTrailer(0).bytes(), "0==");
    EXPECT_EQ(ManifestPathToLocal("photos\\2005\\b.txt").bytes(), "photos/2005/b.txt");
}

// The share is part * factor / total, rounded down and then held between 1 and INT32_MAX: 128 * 50
// / 1000 is 6.4 and gives 6, while 10 * 50 / 1000 is 0.5 and is raised to 1. A total of 0 gives 1
// instead of a division by zero.
TEST(ProgressShareTest, StepsAreAtLeastOneAndNeverOverflow) {
    constexpr std::int64_t kTiB = std::int64_t{1} << 40;
    struct Case {
        std::int64_t part, factor, total;
        int expected;
    } cases[] = {
        {128, 50, 1000, 6},
        {720, 50, 1000, 36},
        {1000, 50, 1000, 50},
        {10, 50, 1000, 1},         // below one step: raised to 1
        {0, 50, 1000, 1},
        {32, 50, 0, 1},            // nothing to measure against
        {25600, 1, 1000, 25},
        {25600, 1, 3 * kTiB, 1},
        {kTiB, 50, 4 * kTiB, 12},  // 50 * 2^40 would not fit 32 bits
        {INT64_MAX, 50, INT64_MAX, 50},
        {INT64_MAX - 1, 50, INT64_MAX, 49},  // the remainder times 50 would overflow 64 bits
        {INT64_MAX, 50, 1, INT32_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.part) + " of " + std::to_string(c.total));
        EXPECT_EQ(ProgressShare(c.part, c.factor, c.total), c.expected);
    }
}

// The first four "==" pairs close the digest, size, count and version; the root name is the rest
// of the line without its end mark and trailing equals signs. A fifth pair is required, which is
// why a header with no padding after the root fails. Since the padding is made of the same
// character, "x=" can only come back as "x".
TEST(ManifestHeaderSplitTest, FieldsAndRootName) {
    const std::string pad(300, '=');
    struct Case {
        const char* name;
        std::string text;
        bool ok;
        std::string digest, size, count, version, root;
    } cases[] = {
        {"written header", kDigest + "==160==2==1.4==photos" + pad + "|", true, kDigest, "160", "2", "1.4", "photos"},
        {"cut inside the padding", kDigest + "==160==2==1.4==photos" + pad, true, kDigest, "160", "2", "1.4", "photos"},
        {"root with a single =", kDigest + "==1==1==1.4==a=b" + pad + "|", true, kDigest, "1", "1", "1.4", "a=b"},
        {"root with ==", kDigest + "==1==1==1.4==a==b" + pad + "|", true, kDigest, "1", "1", "1.4", "a==b"},
        {"root ending in = loses it", kDigest + "==1==1==1.4==x=" + pad + "|", true, kDigest, "1", "1", "1.4", "x"},
        {"root ending in |", kDigest + "==1==1==1.4==p|" + pad + "|", true, kDigest, "1", "1", "1.4", "p|"},
        {"stops at the line end", kDigest + "==1==1==1.4==r==\r\nr\\a==32\r\n", true, kDigest, "1", "1", "1.4", "r"},
        {"single = in a field dropped", "AB=CD==1==1==1.4==r" + pad, true, "ABCD", "1", "1", "1.4", "r"},
        {"four pairs only", kDigest + "==160==2==1.4==photos|", false, "", "", "", "", ""},
        {"no pair at all", std::string(480, 'x'), false, "", "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManifestHeaderFields f;
        ASSERT_EQ(SplitManifestHeader(AnsiString(c.text), f), c.ok);
        // A refused header promises nothing about the fields, so they are compared only after a
        // success.
        if (!c.ok) continue;
        EXPECT_EQ(f.StreamDigest.bytes(), c.digest);
        EXPECT_EQ(f.StreamSize.bytes(), c.size);
        EXPECT_EQ(f.FileCount.bytes(), c.count);
        EXPECT_EQ(f.FormatVersion.bytes(), c.version);
        EXPECT_EQ(f.RootName.bytes(), c.root);
    }
}

// The equals signs that follow the header's root in the first path are given back only if a
// backslash or the end of the path comes after them: "x" with "x===\a.txt" gives "x===". Anything
// else leaves the header's root unchanged.
TEST(ManifestHeaderSplitTest, RootNameGetsItsFinalEqualsBackFromTheFirstPath) {
    struct Case {
        const char* headerRoot;
        const char* firstPath;
        const char* expected;
    } cases[] = {
        {"x", "x=\\a.txt", "x="},
        {"x", "x===\\a.txt", "x==="},
        {"x", "x\\a.txt", "x"},
        {"x", "x=", "x="},               // an empty root directory line
        {"x", "xy\\a.txt", "x"},          // not the root: left to the path check
        {"photos", "other\\a", "photos"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firstPath);
        EXPECT_EQ(RecoverRootName(c.headerRoot, c.firstPath).bytes(), c.expected);
    }
}

// The line is divided at its last "==", so a path may hold pairs of its own: "photos\x===32" gives
// the path "photos\x=" and the length 32. The length must be plain digits, without sign, blank or
// tail. The 19-digit case is refused although its value would fit 64 bits.
TEST(ManifestLineSplitTest, FileLines) {
    struct Case {
        const char* line;
        bool ok;
        const char* path;
        std::int64_t length;
    } cases[] = {
        {"photos\\a.jpg==128", true, "photos\\a.jpg", 128},
        {"photos\\a==b.txt==32", true, "photos\\a==b.txt", 32},
        {"photos\\x===32", true, "photos\\x=", 32},
        {"photos\\huge==6442450976", true, "photos\\huge", 6442450976LL},
        {"photos\\a=32", false, "", 0},
        {"photos\\a==", false, "", 0},
        {"photos\\a==-32", false, "", 0},
        {"photos\\a== 32", false, "", 0},
        {"photos\\a==32x", false, "", 0},
        {"photos\\a==1234567890123456789", false, "", 0},
        {"no separator", false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        AnsiString path;
        // No row expects -1, so a split that reports success without setting the length is caught.
        std::int64_t length = -1;
        ASSERT_EQ(SplitManifestFileLine(c.line, path, length), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(path.bytes(), c.path);
        EXPECT_EQ(length, c.length);
    }
}

// An empty directory is told from a file by the "XX" after the separator, which no file length can
// begin with. The trailer is digits followed by "==" and nothing more, so an empty count, a sign
// or trailing text is refused.
TEST(ManifestLineSplitTest, EmptyDirectoryLinesAndTrailer) {
    struct DirCase {
        const char* line;
        bool ok;
        const char* path;
    } dirs[] = {
        {"photos\\tmp==XX1", true, "photos\\tmp"},
        {"photos\\a=b==XX12", true, "photos\\a=b"},
        {"photos\\tmp==XX", true, "photos\\tmp"},  // the ordinal is not read
        {"photos\\tmp=XX1", false, ""},
        {"photos\\tmp==X1", false, ""},
        {"photos\\b.txt==32", false, ""},
    };
    for (const DirCase& c : dirs) {
        SCOPED_TRACE(c.line);
        AnsiString path;
        ASSERT_EQ(SplitManifestEmptyDirLine(c.line, path), c.ok);
        if (c.ok) {
            EXPECT_EQ(path.bytes(), c.path);
        }
    }

    struct TrailerCase {
        const char* line;
        bool ok;
        std::int64_t count;
    } trailers[] = {
        {"0==", true, 0}, {"12==", true, 12}, {"==", false, 0}, {"1=", false, 0},
        {"12", false, 0}, {"x==", false, 0},  {"-1==", false, 0}, {"1==x", false, 0},
    };
    for (const TrailerCase& c : trailers) {
        SCOPED_TRACE(c.line);
        std::int64_t count = -1;
        ASSERT_EQ(ParseManifestTrailer(c.line, count), c.ok);
        if (c.ok) {
            EXPECT_EQ(count, c.count);
        }
    }
}

// A path passes only if its first part equals the root exactly and no later part is empty, "." or
// "..". A forward slash is refused as well, because it would act as a separator once the path is
// made local. "photosX\a" shows that sharing the root's first letters is not enough.
TEST(ManifestPathTest, OnlyPathsBelowTheRootPass) {
    struct Case {
        const char* path;
        bool asFile;
        bool asDir;
    } cases[] = {
        {"photos\\a.jpg", true, true},
        {"photos\\2005\\b.txt", true, true},
        {"photos", false, true},  // the root itself may be an empty directory, never a file
        {"photos\\..\\..\\x", false, false},
        {"photos\\..", false, false},
        {"photos\\.\\a", false, false},
        {"\\etc\\x", false, false},
        {"photos\\\\a", false, false},
        {"photos\\a\\", false, false},
        {"photos/../x", false, false},
        {"photos\\a/b", false, false},
        {"other\\a", false, false},
        {"photosX\\a", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ManifestPathUnderRoot(c.path, "photos", false), c.asFile);
        // The last argument admits the root itself, the only row where the two answers differ.
        EXPECT_EQ(ManifestPathUnderRoot(c.path, "photos", true), c.asDir);
    }
    // The explicit length of 10 keeps the NUL and the "b" after it. Built from the literal alone,
    // the string would end at the NUL and become "photos\a", a path that passes.
    EXPECT_FALSE(ManifestPathUnderRoot(AnsiString(std::string("photos\\a\0b", 10)), "photos", false));

    for (const char* root : {"", ".", "..", "a\\b", "a/b", "a\nb"}) {
        SCOPED_TRACE(root);
        EXPECT_FALSE(ManifestRootNameValid(root));
    }
    // Equals signs are allowed in a root name: inner pairs survive the header split, and a final
    // one is recovered from the first path.
    EXPECT_TRUE(ManifestRootNameValid("a==b="));
}

// Feeds the lines (header first) to the reader's check, as a manifest of format 1.4 rooted at r.
ResultCode CheckManifest(const std::vector<std::string>& lines, std::int64_t fileCount, std::int64_t streamSize) {
    ManifestHeaderFields fields;
    fields.FormatVersion = "1.4";
    fields.RootName = "r";
    TStringList fileLines;
    TStringList emptyDirs;
    // The expected file count and stream size are handed over separately, as numbers; the text
    // fields of the same name in the header stay unset here.
    ManifestChecker checker(fields, fileCount, streamSize, fileLines, emptyDirs);
    for (const std::string& line : lines) checker.TakeLine(line);
    return checker.Finish();
}

// 128 + 32 is exactly 160, so one byte less or more in the announced size must fail. The trailer
// "1==" counts the empty directories, not the files.
TEST(ManifestCheckTest, StreamLengthsMustAddUpToTheMemberArea) {
    const std::vector<std::string> lines = {"header", "r\\a.jpg==128", "r\\2005\\b.txt==32", "r\\tmp==XX1", "1=="};
    EXPECT_EQ(CheckManifest(lines, 2, 160), rcStreamDecrypted);
    EXPECT_EQ(CheckManifest(lines, 2, 159), rcDecDirBadManifest);
    EXPECT_EQ(CheckManifest(lines, 2, 161), rcDecDirBadManifest);
    // Lengths that would wrap around when added are refused, not summed.
    EXPECT_EQ(CheckManifest({"header", "r\\a==900000000000000000", "r\\b==900000000000000000", "0=="}, 2,
                            900000000000000000LL),
              rcDecDirBadManifest);
}

TEST(ManifestCheckTest, StreamLengthsAreThoseAWriterProduces) {
    // A writer's member stream: the 16-byte initialisation vector and 1 + size / 16 blocks.
    struct Case {
        std::int64_t length;
        bool sound;
    } cases[] = {
        {0, false},  {15, false}, {16, false}, {31, false}, {32, true},  // an empty file
        {33, false}, {47, false}, {48, true},  {4294967328LL, true}, {4294967336LL, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const std::vector<std::string> lines = {"header", "r\\a==" + std::to_string(c.length), "0=="};
        // The stream size passed in equals the one line's length, so the sum always agrees and
        // only the length's own form can cause a refusal. An empty file gives 16 + 16 * 1 = 32,
        // the smallest sound length; 4294967336 fails because it is 8 beyond a multiple of 16.
        EXPECT_EQ(CheckManifest(lines, 1, c.length), c.sound ? rcStreamDecrypted : rcDecDirBadManifest);
    }
}

TEST(ManifestCheckTest, KeepsOnlyWhatASoundManifestHolds) {
    ManifestHeaderFields fields;
    fields.FormatVersion = "1.4";
    fields.RootName = "r";
    TStringList fileLines;
    TStringList emptyDirs;
    {
        // The checker lives in an inner scope to show that the lists remain filled after it is
        // gone.
        ManifestChecker checker(fields, 1, 32, fileLines, emptyDirs);
        for (const char* line : {"header", "r\\a==32", "r\\e1==XX1", "r\\e2==XX2", "2=="}) checker.TakeLine(line);
        ASSERT_EQ(checker.Finish(), rcStreamDecrypted);
    }
    // The header is kept as entry 0, so the single file line is entry 1; the trailer and the
    // directory lines are not in this list.
    ASSERT_EQ(fileLines.Count(), 2);
    EXPECT_EQ(fileLines.Strings[1], AnsiString("r\\a==32"));
    // The manifest's last empty directory first.
    ASSERT_EQ(emptyDirs.Count(), 2);
    EXPECT_EQ(emptyDirs.Strings[0], AnsiString("r\\e2"));
    EXPECT_EQ(emptyDirs.Strings[1], AnsiString("r\\e1"));

    // After the first line that fails, nothing more is kept, however many lines follow.
    TStringList noisyFiles;
    TStringList noisyDirs;
    // With 100000 files announced, the blank lines below fall where file lines are expected, so
    // their number alone does not make them surplus.
    ManifestChecker checker(fields, 100000, 0, noisyFiles, noisyDirs);
    checker.TakeLine("header");
    for (int i = 0; i < 100000; ++i) checker.TakeLine("");
    checker.TakeLine("0==");
    EXPECT_EQ(checker.Finish(), rcDecDirBadManifest);
    // Only the header, taken before the first blank line failed. A list that grew with the input
    // would hold far more, and the later "0==" does not undo the failure.
    EXPECT_EQ(noisyFiles.Count(), 1);
    EXPECT_EQ(noisyDirs.Count(), 0);
}

}  // namespace
