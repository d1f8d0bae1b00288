/*
 * Exercises a list of strings in memory and its text file form. Entries copies a list into a plain
 * vector, so each test can compare the whole content at once. The index tests require a failed
 * access to raise and leave the list as it was. The file tests write or read bytes in a scratch
 * folder, compare them exactly, and expect an exception when a file cannot be opened or written in
 * full.
 */
#include "platform/rtl/stringlist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

namespace {

std::vector<std::string> Entries(const TStringList& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i) out.push_back(static_cast<AnsiString>(list.Strings[i]).bytes());
    return out;
}

TEST(StringListTest, IndexOutsideTheListRaisesForEveryAccess) {
    TStringList list;
    list.Add("a");
    list.Add("b");
    for (const int bad : {-1, 2, 100}) {
        SCOPED_TRACE(bad);
        // The cast forces a real read through whatever Strings[] returns; the line below tries the
        // write path with the same index.
        EXPECT_THROW((void)static_cast<AnsiString>(list.Strings[bad]), EStringListError);
        EXPECT_THROW(list.Strings[bad] = "x", EStringListError);
        EXPECT_THROW(list.Delete(bad), EStringListError);
    }
    EXPECT_THROW(list.Insert(-1, "x"), EStringListError);
    // Insert accepts 0 up to Count, so with two entries 2 would append and 3 is the first position
    // refused.
    EXPECT_THROW(list.Insert(3, "x"), EStringListError);
    EXPECT_EQ(Entries(list), (std::vector<std::string>{"a", "b"}));

    TStringList empty;
    EXPECT_THROW((void)static_cast<AnsiString>(empty.Strings[0]), EStringListError);
}

TEST(StringListTest, DeleteAndInsertReplaceAnEntryInPlace) {
    TStringList list;
    EXPECT_EQ(list.Add("root"), 0);
    EXPECT_EQ(list.Add("/d/photos/a.jpg"), 1);
    EXPECT_EQ(list.Add("/d/photos/b.txt"), 2);
    list.Delete(1);
    list.Insert(1, "photos\\a.jpg==128");
    // After the delete and insert the list is root, photos\a.jpg==128, b.txt. This copies the text
    // of entry 2 over root, so b.txt stands at both ends.
    list.Strings[0] = list.Strings[2];
    list.Insert(3, "end");  // Insert at Count appends
    EXPECT_EQ(Entries(list), (std::vector<std::string>{"/d/photos/b.txt", "photos\\a.jpg==128", "/d/photos/b.txt", "end"}));
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

TEST(StringListTest, SaveEndsEveryEntryWithCrLf) {
    ScratchDir dir;
    struct Case {
        const char* name;
        std::vector<std::string> entries;
        std::string bytes;
    } cases[] = {
        {"empty list", {}, ""},
        {"one entry", {"0=="}, "0==\r\n"},
        {"empty entry inside", {"a", "", "b"}, "a\r\n\r\nb\r\n"},
        {"8-bit bytes kept", {"caf\xE9", "\x81\x9D"}, "caf\xE9\r\n\x81\x9D\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TStringList list;
        for (const std::string& e : c.entries) list.Add(AnsiString(e));
        // All cases save to the same path, so each save must replace what the previous case left
        // there.
        list.SaveToFile(AnsiString(dir / "out.txt"));
        EXPECT_EQ(ReadFileBytes(dir / "out.txt"), c.bytes);
        TStringList back;
        back.LoadFromFile(AnsiString(dir / "out.txt"));
        EXPECT_EQ(Entries(back), c.entries);
    }
}

TEST(StringListTest, LoadSplitsAtEveryLineEnd) {
    ScratchDir dir;
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> entries;
    } cases[] = {
        {"no bytes", "", {}},
        {"CR LF lines", "a\r\nb\r\n", {"a", "b"}},
        {"last line without end", "a\r\nb", {"a", "b"}},
        {"lone LF", "a\nb\n", {"a", "b"}},
        {"lone CR", "a\rb", {"a", "b"}},
        {"LF then CR are two ends", "a\n\rb", {"a", "", "b"}},
        {"blank lines kept", "\r\n\r\nx\r\n", {"", "", "x"}},
        {"equals signs untouched", "a==b===\r\n", {"a==b==="}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(dir / "in.txt", c.bytes);
        TStringList list;
        // Loading must replace this entry, even when the file has no bytes.
        list.Add("left over");
        list.LoadFromFile(AnsiString(dir / "in.txt"));
        EXPECT_EQ(Entries(list), c.entries);
    }
}

TEST(StringListTest, LoadOfLongLinesAcrossReadBuffers) {
    ScratchDir dir;
    const std::string longLine(200000, 'x');
    // The 200000 characters are meant to span several reads and must come back as one entry. The
    // closing CR is the last byte, so it has to end "y" with no LF to look for and without adding
    // an empty entry.
    WriteFileBytes(dir / "in.txt", longLine + "\r\n" + "y\r");
    TStringList list;
    list.LoadFromFile(AnsiString(dir / "in.txt"));
    EXPECT_EQ(Entries(list), (std::vector<std::string>{longLine, "y"}));
}

TEST(StringListTest, FileFailuresRaiseAndKeepWhatWasThere) {
    ScratchDir dir;
    TStringList list;
    list.Add("kept");
    EXPECT_THROW(list.LoadFromFile(AnsiString(dir / "missing.txt")), EFOpenError);
    // A failed load must not clear the list first.
    EXPECT_EQ(Entries(list), (std::vector<std::string>{"kept"}));

    EXPECT_THROW(list.SaveToFile(AnsiString(dir / "no/such/folder.txt")), Exception);

    WriteFileBytes(dir / "ro.txt", "old");
    SetWritable(dir / "ro.txt", false);
    EXPECT_THROW(list.SaveToFile(AnsiString(dir / "ro.txt")), Exception);
    // The save has to fail before the old content is emptied.
    EXPECT_EQ(ReadFileBytes(dir / "ro.txt"), "old");
}

TEST(StringListTest, SaveThatCannotBeWrittenCompletelyRaises) {
    ScratchDir dir;
    const std::string path = dir / "big.txt";
    const std::int32_t outcome = RunWithFileSizeLimit(1000, [&]() -> std::int32_t {
        TStringList list;
        // Each entry takes 102 bytes with its CR LF, so the whole list needs 10200 against a limit
        // of 1000.
        for (int i = 0; i < 100; ++i) list.Add(AnsiString(std::string(100, 'a')));
        // The exception is turned into a number here, since the callback reports its outcome as an
        // integer: 1 for raised, 0 for a save that wrongly seemed complete.
        try {
            list.SaveToFile(AnsiString(path));
        } catch (const Exception&) {
            return 1;
        }
        return 0;
    });
    EXPECT_EQ(outcome, 1);
}

}  // namespace
