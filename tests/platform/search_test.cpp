/*
 * Lists real entries in a scratch folder through two search interfaces, findfirst/findnext and
 * FindFirst/FindNext/FindClose, and compares names, attributes, sizes and errors. The fixture
 * builds the entries, and its two helpers drain a whole search into a map from name to attributes,
 * so the order of the listing never matters. The last two tests build their own folders instead,
 * because they need odd names or folder modes that deny access. The denied listings run as an
 * unprivileged user and hand back a number, which the test then compares.
 */
#include "platform/rtl/search.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

namespace {

// One entry of every kind the layer has to map onto Windows' attributes.
class SearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFileBytes(dir / "a.txt", "hello");
        WriteFileBytes(dir / "noext", "");
        WriteFileBytes(dir / ".hidden", "12");
        WriteFileBytes(dir / "ro.bin", "r");
        // Made read-only only after its content is written, since an ordinary user could not open
        // it for writing afterwards.
        SetWritable(dir / "ro.bin", false);
        WriteFileBytes(dir / "back\\slash", "b");
        ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
        ASSERT_EQ(::mkdir((dir / ".hdir").c_str(), 0755), 0);
        // Link targets are relative, so they resolve inside the scratch folder; symlink also
        // succeeds for "nowhere", which does not exist.
        ASSERT_EQ(::symlink("sub", (dir / "link_dir").c_str()), 0);
        ASSERT_EQ(::symlink("a.txt", (dir / ".link_file").c_str()), 0);
        ASSERT_EQ(::symlink("nowhere", (dir / "dangling").c_str()), 0);
        ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
    }

    // A search that fails at once gives an empty map, just like one with no match, so this helper
    // cannot tell an error from an empty result.
    std::map<std::string, int> ListRuntime(const std::string& mask, int attrib) {
        std::map<std::string, int> found;
        ffblk block;
        for (int r = findfirst((dir / mask).c_str(), &block, attrib); r == 0; r = findnext(&block))
            found[block.ff_name.bytes()] = block.ff_attrib;
        return found;
    }

    std::map<std::string, int> ListLibrary(const std::string& mask, int attr) {
        std::map<std::string, int> found;
        TSearchRec rec;
        for (int r = FindFirst(AnsiString(dir / mask), attr, rec); r == 0; r = FindNext(rec))
            found[rec.Name.bytes()] = rec.Attr;
        // Runs after a failed FindFirst too, as the loop falls through to it.
        FindClose(rec);
        return found;
    }

    // GoogleTest builds a new fixture for each test, so a file one test adds is not seen by the
    // others.
    ScratchDir dir;
};

TEST_F(SearchTest, ScanMaskListsEverythingButSystemEntriesWithTheirAttributes) {
    const std::map<std::string, int> expected = {
        {".", FA_DIREC},
        {"..", FA_DIREC},
        {".hdir", FA_DIREC | FA_HIDDEN},
        {".hidden", FA_ARCH | FA_HIDDEN},
        {"a.txt", FA_ARCH},
        {"back?slash", FA_ARCH},
        {"noext", FA_ARCH},
        {"ro.bin", FA_ARCH | FA_RDONLY},
        {"sub", FA_DIREC},
    };
    // The DOS mask "*.*" must also match names without a dot, such as "noext" and "sub". Comparing
    // whole maps also proves that the links and the pipe are left out.
    EXPECT_EQ(ListRuntime("*.*", FA_HIDDEN | FA_DIREC), expected);
    EXPECT_EQ(ListRuntime("*", FA_HIDDEN | FA_DIREC), expected);
}

TEST_F(SearchTest, LinksAndSpecialFilesAreSystemEntriesOnly) {
    const std::map<std::string, int> all = ListRuntime("*", FA_HIDDEN | FA_DIREC | FA_SYSFILE);
    for (const char* name : {"link_dir", ".link_file", "dangling", "pipe"}) {
        SCOPED_TRACE(name);
        // Stops here when the name is absent, as at() below would throw.
        ASSERT_TRUE(all.count(name));
        // The match is exact: ".link_file" gets no FA_HIDDEN despite its dot, and "link_dir" no
        // FA_DIREC despite its target.
        EXPECT_EQ(all.at(name), FA_SYSFILE);
    }
}

TEST_F(SearchTest, LibraryMaskZeroFindsPlainFilesOnly) {
    // "ro.bin" is listed though the mask lacks FA_RDONLY: unlike hidden or directory, read-only
    // does not exclude an entry.
    const std::map<std::string, int> expected = {
        {"a.txt", FA_ARCH}, {"back?slash", FA_ARCH}, {"noext", FA_ARCH}, {"ro.bin", FA_ARCH | FA_RDONLY}};
    EXPECT_EQ(ListLibrary("*.*", 0), expected);
    // Excluding rule: a hidden directory needs both bits in the mask.
    EXPECT_FALSE(ListLibrary("*", FA_DIREC).count(".hdir"));
    EXPECT_TRUE(ListLibrary("*", FA_DIREC | FA_HIDDEN).count(".hdir"));
}

TEST_F(SearchTest, WildcardsAndNamedEntries) {
    struct Case {
        const char* mask;
        std::map<std::string, int> expected;
    } cases[] = {
        {"*.txt", {{"a.txt", FA_ARCH}}},
        {"?.t?t", {{"a.txt", FA_ARCH}}},
        {"n*", {{"noext", FA_ARCH}}},
        {"a.txt", {{"a.txt", FA_ARCH}}},
        {"sub", {}},       // a directory is not plain
        {"missing", {}},
        {"pipe", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        // Mask 0 filters exact names as well as wildcards, so "sub" and "pipe" give nothing
        // although both exist.
        EXPECT_EQ(ListLibrary(c.mask, 0), c.expected);
    }
}

TEST_F(SearchTest, SizesAreSixtyFourBit) {
    const std::string big = dir / "sparse";
    WriteFileBytes(big, "");
    // 5368709123 bytes. Cut to 32 bits it would read 1073741827, so a narrowed size cannot pass by
    // chance.
    constexpr std::int64_t kSize = 5LL * 1024 * 1024 * 1024 + 3;
    // Extends the file without writing data, so a file system with sparse files stores next to
    // nothing.
    ASSERT_EQ(::truncate(big.c_str(), kSize), 0);

    TSearchRec rec;
    ASSERT_EQ(FindFirst(AnsiString(big), 0, rec), 0);
    EXPECT_EQ(rec.Size, kSize);
    FindClose(rec);

    ffblk block;
    // Only "sparse" matches, so the very next call must report the end.
    ASSERT_EQ(findfirst((dir / "sp*").c_str(), &block, FA_HIDDEN | FA_DIREC), 0);
    EXPECT_EQ(block.ff_fsize, kSize);
    EXPECT_EQ(findnext(&block), -1);
    EXPECT_EQ(findnext(&block), -1);  // stays at its end

    // The block that reached its end is used again for a new search.
    ASSERT_EQ(findfirst((dir / "a.txt").c_str(), &block, 0), 0);
    EXPECT_EQ(block.ff_fsize, 5);
}

TEST_F(SearchTest, MissingFolderFindsNothing) {
    ffblk block;
    EXPECT_EQ(findfirst((dir / "nope/*.*").c_str(), &block, FA_HIDDEN | FA_DIREC), -1);
    TSearchRec rec;
    // Any nonzero result will do here; ListingsThatFailReportTheirError checks exact codes.
    EXPECT_NE(FindFirst(AnsiString(dir / "nope/*.*"), 0, rec), 0);
}

TEST(SearchNamesTest, NamesWindows1252CannotHoldComeBackAsQuestionMarks) {
    ScratchDir dir;
    WriteFileBytes(dir / "caf\xC3\xA9", "");           // é is in Windows-1252
    WriteFileBytes(dir / "\xE6\x97\xA5.txt", "");       // a CJK character is not
    WriteFileBytes(dir / "line\nfeed", "");
    WriteFileBytes(dir / "back\\slash", "");
    WriteFileBytes(dir / "real?mark", "");              // a "?" of its own is held
    std::map<std::string, bool> held;  // listed name -> ff_nameheld
    ffblk block;
    for (int r = findfirst((dir / "*").c_str(), &block, 0); r == 0; r = findnext(&block)) {
        EXPECT_EQ(block.ff_attrib, FA_ARCH);
        held[block.ff_name.bytes()] = block.ff_nameheld;
    }
    // The three UTF-8 bytes of the CJK character become one "?", and the two of é become the
    // single byte E9. Since "real?mark" and "line?feed" look alike, only ff_nameheld tells a real
    // question mark from a substitute.
    EXPECT_EQ(held, (std::map<std::string, bool>{{"caf\xE9", true},
                                                 {"?.txt", false},
                                                 {"line?feed", false},
                                                 {"back?slash", false},
                                                 {"real?mark", true}}));
}

// A failed listing must not read as an empty one. Run as an unprivileged user, since root lists
// and examines every folder whatever its mode.
TEST(SearchErrorsTest, ListingsThatFailReportTheirError) {
    ScratchDir dir;
    // The other user must be able to pass through the scratch folder, or even the empty folder
    // would give EACCES.
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    struct Case {
        const char* name;
        mode_t mode;
        const char* content;  // a file inside, when not null
        const char* mask;     // the pattern's last component
        int error;            // ff_error after findfirst
    } cases[] = {
        {"folder that cannot be opened", 0, "f", "*.*", EACCES},
        {"entries that cannot be examined", 0444, "f", "*.*", EACCES},  // read, but not searched
        // Looked up by its name alone: it may be there, so "no more files" would be a guess.
        {"a named entry in a folder that cannot be searched", 0444, "f", "f", EACCES},
        {"empty folder", 0755, nullptr, "*.*", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = dir / "folder";
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        if (c.content != nullptr) WriteFileBytes(folder + "/" + c.content, "x");
        // Comes after the file is created, because modes 0 and 0444 would stop an ordinary user
        // from creating it.
        ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
        const std::string pattern = folder + "/" + c.mask;
        const std::int32_t runtimeError = RunAsNobody([&pattern] {
            ffblk block;
            if (findfirst(pattern.c_str(), &block, FA_HIDDEN | FA_DIREC) == 0) {
                // "." and ".." are always there; a failed listing gives none of them.
                while (findnext(&block) == 0) {
                }
            }
            // Read once the listing has run out, so for the empty folder a normal end must leave 0
            // here.
            return block.ff_error;
        });
        EXPECT_EQ(runtimeError, c.error);
        const std::int32_t libraryResult = RunAsNobody([&pattern] {
            TSearchRec rec;
            const int r = FindFirst(AnsiString(pattern), FA_DIREC | FA_HIDDEN, rec);
            FindClose(rec);
            return r;
        });
        // FindFirst returns the error itself, so one expected value serves both interfaces; 0
        // means an entry was found.
        EXPECT_EQ(libraryResult, c.error);
        // Gives access back so that remove_all can empty the folder and the next row can create it
        // afresh.
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
        std::filesystem::remove_all(folder);
    }
}

}  // namespace
