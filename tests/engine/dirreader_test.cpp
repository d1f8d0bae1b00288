// The directory reader: round trips of real trees, a table of crafted containers that must be
// refused with their exact code before anything is created, the destination question, and
// failures that must leave only complete files behind.

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "crypto/sha1.h"
#include "engine/cryptengine.h"
#include "engine/manifest.h"
#include "platform/rtl/cp1252.h"
#include "platform/rtl/replacefile.h"
#include "platform/rtl/tempfolder.h"
#include "tests/engine/codec_fixture.h"
#include "tests/engine/fault_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/gui/scripted_interaction.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using codec_fixture::OtherKeyText;
using codec_fixture::Digest;
using codec_fixture::TestKeyText;

// The literal is split before "craser" because a hexadecimal escape takes in every hex digit that
// follows: without the break, the c would become part of \xA9.
const char* const kQuestion = "Le r\xC3\xA9pertoire de destination existe : voulez-vous l'\xC3\xA9" "craser ?";
// Marks a directory in a Tree. A file whose content is exactly this text could not be told from a
// directory, so no test file may hold it.
const std::string kDir = "<dir>";

using Tree = std::map<std::string, std::string>;  // relative path -> content, or kDir

// Builds a tree on disk. Parent folders are made as needed, so "2005/deep/er/c" alone brings in
// three folders, and an empty Tree still creates the root.
void MakeTree(const std::string& root, const Tree& tree) {
    fs::create_directories(root);
    for (const auto& [path, content] : tree) {
        const fs::path full = fs::path(root) / path;
        if (content == kDir) {
            fs::create_directories(full);
        } else {
            fs::create_directories(full.parent_path());
            WriteFileBytes(full.string(), content);
        }
    }
}

// Names directly inside a folder, sorted.
std::vector<std::string> ReadTreeNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Reads a tree back in the form MakeTree takes, except that every folder gets an entry of its own:
// a file at "sub/b" yields both "sub" and "sub/b". Expected trees must therefore list intermediate
// folders. Only paths and contents are recorded, not modes or owners.
Tree ReadTree(const std::string& root) {
    Tree tree;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
        const std::string rel = fs::relative(e.path(), root).string();
        tree[rel] = e.is_directory() ? kDir : ReadFileBytes(e.path().string());
    }
    return tree;
}

// Encrypts bytes through the engine's own stream writer under the test key. The shared context is
// keyed again on each call, so the result does not depend on which key or mode an earlier
// operation left there.
std::string EncryptBytes(const std::string& plain) {
    ScratchDir dir;
    WriteFileBytes(dir / "plain", plain);
    codec_fixture::KeyEngine(TestKeyText, AesModeEncrypt);
    EXPECT_EQ(codec_fixture::EncryptFile(dir / "plain", dir / "stream"), rcStreamEncrypted);
    return ReadFileBytes(dir / "stream");
}

// The search resumes behind the inserted text, so a replacement that contains the pattern is not
// expanded again. The pattern must not be empty, or the loop would find a match at each new
// position without end.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// A manifest written by hand, for the given member area. In the lines, {D} stands for the digest
// of the member area, {d} for the same less its last digit and {S} for the member area's size;
// the first line is padded with "=" to 494 characters and given the end mark unless it has one.
std::string CraftText(const std::vector<std::string>& lines, const std::string& area) {
    // Placeholders are filled from the area actually passed in, which lets a case state wrong
    // values by writing literals instead of {D} or {S}.
    const std::string digest = Digest(area);
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string line = lines[i];
        ReplaceAll(line, "{D}", digest);
        ReplaceAll(line, "{d}", digest.substr(0, 39));
        ReplaceAll(line, "{S}", std::to_string(area.size()));
        // With the mark, the padded line is 495 characters. Behind the 16-byte vector and the
        // LengthByte, it ends exactly at byte 512 of the container: 16 + 1 + 495. A line already
        // longer than 494 characters gets no padding, only the mark, which then lies beyond those
        // 512 bytes.
        if (i == 0 && line.back() != '|') line += std::string(line.size() < 494 ? 494 - line.size() : 0, '=') + "|";
        text += line + "\r\n";
    }
    return text;
}

// Joins one complete stream per member, each with its own vector and padding. The order must match
// the file lines of the manifest, because those lines give lengths and no offsets.
std::string MemberArea(const std::vector<std::string>& members) {
    std::string area;
    for (const std::string& m : members) area += EncryptBytes(m);
    return area;
}

// A container from a manifest written by hand (see CraftText) and the member streams of the given
// contents.
std::string Craft(const std::vector<std::string>& lines, const std::vector<std::string>& members) {
    // The area is built once and used twice, described in the manifest and then appended.
    // Encrypting the members a second time for either use could give other bytes than the digest
    // covers.
    const std::string area = MemberArea(members);
    return EncryptBytes(CraftText(lines, area)) + area;
}

// Gives each test a private working directory and a private temporary folder, so containers can be
// named by relative paths and leftovers can be counted. The teardown holds every test, including
// those that expect a failure, to the same rules: no temporary files, no manifest lists still held
// by the engine, and no message box that was not scripted.
class DirReaderTest : public ::testing::Test {
protected:
    // The old working directory is saved before the change, since TearDown needs it to return.
    void SetUp() override {
        SetTempFolderForTesting(AnsiString(temp.Path()));
        ASSERT_NE(::getcwd(savedCwd_, sizeof savedCwd_), nullptr);
        ASSERT_EQ(::chdir(work.Path().c_str()), 0);
    }
    void TearDown() override {
        // The process leaves the work folder first; it would otherwise stay inside a directory
        // that is about to be deleted with its ScratchDir.
        EXPECT_EQ(::chdir(savedCwd_), 0);
        EXPECT_EQ(temp.Entries(), std::vector<std::string>{}) << "temporary files left behind";
        SetTempFolderForTesting("");
        // The lists belong to one operation. A pointer still set here means that some path through
        // the reader or writer returned without releasing them.
        EXPECT_EQ(Engine.FileList, nullptr);
        EXPECT_EQ(Engine.EmptyDirList, nullptr);
        EXPECT_EQ(ui.unexpected, 0) << "a box that no test expected";
    }

    ResultCode Decrypt(const std::string& path, const char* key = TestKeyText) {
        return Engine.DecryptDirectory(AnsiString(path), key);
    }
    // Encrypts work/<root>, then moves the tree aside to work/original.
    void EncryptAndSetAside(const std::string& root, const Tree& tree) {
        // Moving the source away does two things: the destination is free, so the reader has no
        // reason to ask its question, and the original stays available for comparison. The
        // container remains at work/<root>.edf. Encryption reports rcAppendDone on success, not a
        // stream code.
        MakeTree(work / root, tree);
        ASSERT_EQ(Engine.EncryptDirectory(Utf8ToAnsi(work / root), TestKeyText), rcAppendDone);
        fs::rename(work / root, work / "original");
    }

    ScratchDir temp;
    ScratchDir work;
    ScriptedInteraction ui;

private:
    char savedCwd_[4096] = {};
};

TEST_F(DirReaderTest, RealTreesComeBackByteForByte) {
    const std::string big = PatternBytes(300000, 9);
    // The names with "=" probe the manifest's "==" separators, which a file or root name may
    // itself contain or end with. The sizes 15 and 16 sit on either side of a block boundary: with
    // the LengthByte they make 16 and 17 bytes, so one block and two. The 250-character root still
    // fits with ".edf" added, as 254 characters, into the usual limit of 255 bytes for a name, and
    // the 255-character file name reaches that limit.
    struct Case {
        const char* name;
        std::string root;  // UTF-8, as on disk
        Tree tree;
    } cases[] = {
        {"nested tree with every kind of name",
         "photos",
         {{"a.jpg", PatternBytes(100)},
          {"2005/b.txt", PatternBytes(15)},
          {"2005/deep/er/c", PatternBytes(16)},
          {"tmp", kDir},
          {"2005/empty_leaf", kDir},
          {"zero", ""},
          {"big.bin", big},
          {"a=b", "single equals"},
          {"a==b.txt", "double equals"},
          {"ends=", "trailing equals"},
          {"==", "only equals"},
          {".hidden", "hidden"},
          {".hidden_dir/x", "in hidden dir"},
          {"caf\xC3\xA9 \xC3\xA0 l'\xC3\xA9t\xC3\xA9.txt", "accents"},
          {"x", "plain x"},
          {"x.eff", "named like x's member"}}},
        {"root ending in =", "root=", {{"f", "1"}, {"e", kDir}}},
        {"root ending in ==", "root==", {{"f", "1"}}},
        {"root with = inside", "a=b", {{"f", "2"}}},
        {"root named =", "=", {{"f", "2"}}},
        {"root named == holding nothing", "==", {}},
        {"root with == inside", "a==b", {{"f", "3"}, {"sub/g", "4"}}},
        {"accented root", "\xC3\xA9t\xC3\xA9", {{"f", "5"}}},
        {"root of 250 characters", std::string(250, 'n'), {{"f", "6"}, {std::string(255, 'm'), "long name"}}},
        {"empty directories only", "r", {{"a", kDir}, {"b/c", kDir}}},
        {"nothing at all", "empty", {}},
        {"empty root ending in =", "nil=", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EncryptAndSetAside(c.root, c.tree);
        // Taken from disk and not from c.tree, which does not list intermediate folders such as
        // "2005/deep".
        const Tree original = ReadTree(work / "original");
        ASSERT_EQ(Engine.DecryptDirectory(Utf8ToAnsi(c.root + ".edf"), TestKeyText), rcStreamDecrypted);
        EXPECT_EQ(ReadTree(work / c.root), original);
        // Exactly these three names may be in the work folder; a stray file beside the root would
        // show up as an extra entry.
        std::vector<std::string> entries = {"original", c.root, c.root + ".edf"};
        std::sort(entries.begin(), entries.end());
        EXPECT_EQ(work.Entries(), entries);
        EXPECT_TRUE(temp.Entries().empty());
        // The next case renames its tree to "original" again, so that name has to be free.
        fs::remove_all(work / "original");
        fs::remove_all(work / c.root);
        fs::remove(work / (c.root + ".edf"));
    }
    EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(DirReaderTest, ReadOnlySourceFileRestores) {
    MakeTree(work / "r", {{"ro", "read only"}, {"rw", "writable"}});
    // The source file is made read-only before encryption, so the writer has to manage with read
    // access. The comparison at the end covers contents, not the mode of the restored file.
    SetWritable(work / "r/ro", false);
    ASSERT_EQ(Engine.EncryptDirectory(AnsiString(work / "r"), TestKeyText), rcAppendDone);
    fs::rename(work / "r", work / "original");
    ASSERT_EQ(Decrypt("r.edf"), rcStreamDecrypted);
    EXPECT_EQ(ReadTree(work / "r"), (Tree{{"ro", "read only"}, {"rw", "writable"}}));
}

// The base manifest: two files (5 and 20 bytes: streams of 32 and 48 bytes) and an empty folder.
const std::vector<std::string> kGoodLines = {
    "{D}=={S}==2==1.4==photos", "photos\\a==32", "photos\\sub\\b==48", "photos\\e==XX1", "1=="};
// The stream sizes follow from the LengthByte and the vector: 5 + 1 bytes fill one block, giving
// 16 + 16 = 32, and 20 + 1 bytes need two, giving 16 + 32 = 48. The member area is therefore 80
// bytes, the sum that the length fields have to reach.
const std::vector<std::string> kMembers = {"AAAAA", "BBBBBBBBBBBBBBBBBBBB"};

TEST_F(DirReaderTest, CraftedManifestsAreRefusedBeforeAnythingIsCreated) {
    const std::string pad(470, 'x');
    // The first line is padded to a fixed width, so a header of any size gives a container of the
    // same length: one byte too close to its end for the manifest stream's minimum.
    const std::vector<std::string> plain = {"{D}=={S}==2==1.4==photos", "photos\\a==32", "photos\\sub\\b==48", "0=="};
    const std::string tooClose = std::to_string(Craft(plain, kMembers).size() - ManifestStreamMinimum + 1);
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        ResultCode expected;
    } cases[] = {
        {"escape with ..", {"{D}=={S}==2==1.4==photos", "photos\\..\\..\\x==32", "photos\\sub\\b==48", "0=="}, rcDecDirBadManifest},
        {"absolute path", {"{D}=={S}==2==1.4==photos", "\\etc\\x==32", "photos\\sub\\b==48", "0=="}, rcDecDirBadManifest},
        {"empty component", {"{D}=={S}==2==1.4==photos", "photos\\\\a==32", "photos\\sub\\b==48", "0=="}, rcDecDirBadManifest},
        {"dot component", {"{D}=={S}==2==1.4==photos", "photos\\.\\a==32", "photos\\sub\\b==48", "0=="}, rcDecDirBadManifest},
        {"another root", {"{D}=={S}==2==1.4==photos", "other\\a==32", "photos\\sub\\b==48", "0=="}, rcDecDirBadManifest},
        {"slash inside a name", {"{D}=={S}==2==1.4==photos", "photos\\a/../../x==32", "photos\\sub\\b==48", "0=="}, rcDecDirBadManifest},
        {"root as a file", {"{D}=={S}==2==1.4==photos", "photos==32", "photos\\sub\\b==48", "0=="}, rcDecDirBadManifest},
        {"empty directory escaping", {"{D}=={S}==2==1.4==photos", "photos\\a==32", "photos\\sub\\b==48", "photos\\..\\e==XX1", "1=="}, rcDecDirBadManifest},
        {"length not a number", {"{D}=={S}==2==1.4==photos", "photos\\a==3x2", "photos\\sub\\b==48", "0=="}, rcDecDirBadManifest},
        {"negative length", {"{D}=={S}==2==1.4==photos", "photos\\a==-32", "photos\\sub\\b==112", "0=="}, rcDecDirBadManifest},
        {"line longer than a path can be", {"{D}=={S}==2==1.4==photos", "photos\\" + std::string(4200, 'x') + "==32", "photos\\sub\\b==48", "0=="}, rcDecDirBadManifest},
        {"lengths short of the area", {"{D}=={S}==2==1.4==photos", "photos\\a==32", "photos\\sub\\b==32", "0=="}, rcDecDirBadManifest},
        {"lengths beyond the area", {"{D}=={S}==2==1.4==photos", "photos\\a==32", "photos\\sub\\b==64", "0=="}, rcDecDirBadManifest},
        {"one file line too many", {"{D}=={S}==1==1.4==photos", "photos\\a==32", "photos\\sub\\b==48", "0=="}, rcDecDirBadManifest},
        {"one file line too few", {"{D}=={S}==3==1.4==photos", "photos\\a==32", "photos\\sub\\b==48", "0=="}, rcDecDirBadManifest},
        {"trailer without ==", {"{D}=={S}==2==1.4==photos", "photos\\a==32", "photos\\sub\\b==48", "0=x"}, rcDecDirBadManifest},
        {"trailer too short", {"{D}=={S}==2==1.4==photos", "photos\\a==32", "photos\\sub\\b==48", "=="}, rcDecDirBadManifest},
        {"no trailer", {"{D}=={S}==2==1.4==photos", "photos\\a==32", "photos\\sub\\b==48", "photos\\e==XX1"}, rcDecDirBadManifest},
        {"trailer announces too many", {"{D}=={S}==2==1.4==photos", "photos\\a==32", "photos\\sub\\b==48", "photos\\e==XX1", "2=="}, rcDecDirBadManifest},
        {"trailer reaches the header", {"{D}=={S}==0==1.4==photos", "photos\\e==XX1", "2=="}, rcDecDirBadManifest},
        {"1.3 manifest with a trailer", {"{D}=={S}==2==1.3==photos", "photos\\a==32", "photos\\sub\\b==48", "0=="}, rcDecDirBadManifest},
        {"four pairs only", {"{D}=={S}==2==1.4==photos|" + pad, "photos\\a==32", "photos\\sub\\b==48", "0=="}, rcDecDirBadHeader},
        {"digest of 39 digits", {"{d}=={S}==2==1.4==photos", "photos\\a==32", "photos\\sub\\b==48", "0=="}, rcDecDirBadHeader},
        {"no separator after the digest", {"{D}XY{S}==2==1.4==photos==", "photos\\a==32", "photos\\sub\\b==48", "0=="}, rcDecDirBadHeader},
        {"size not a number", {"{D}==8O==2==1.4==photos", "photos\\a==32", "photos\\sub\\b==48", "0=="}, rcDecDirBadHeader},
        {"size beyond the container", {"{D}==99999999==2==1.4==photos", "photos\\a==32", "photos\\sub\\b==48", "0=="}, rcDecDirBadHeader},
        {"size leaving the manifest less than its minimum", {"{D}==" + tooClose + "==2==1.4==photos", "photos\\a==32", "photos\\sub\\b==48", "0=="}, rcDecDirBadHeader},
        {"count not a number", {"{D}=={S}==two==1.4==photos", "photos\\a==32", "photos\\sub\\b==48", "0=="}, rcDecDirBadHeader},
        {"root ..", {"{D}=={S}==2==1.4==..", "..\\a==32", "..\\sub\\b==48", "0=="}, rcDecDirBadHeader},
        {"empty root", {"{D}=={S}==2==1.4==", "\\a==32", "\\sub\\b==48", "0=="}, rcDecDirBadHeader},
        {"size short of the members", {"{D}==48==2==1.4==photos", "photos\\a==32", "photos\\sub\\b==48", "0=="}, rcDecDirBadManifest},
        // Member lengths that add up to the area but that no writer produces: a stream is its
        // initialisation vector and whole blocks, at least one.
        {"member of no bytes", {"{D}=={S}==2==1.4==photos", "photos\\a==0", "photos\\sub\\b==80", "0=="}, rcDecDirBadManifest},
        {"member shorter than its initialisation vector", {"{D}=={S}==2==1.4==photos", "photos\\a==8", "photos\\sub\\b==72", "0=="}, rcDecDirBadManifest},
        {"member of its initialisation vector alone, after a sound one", {"{D}=={S}==3==1.4==photos", "photos\\a==32", "photos\\sub\\b==16", "photos\\c==32", "0=="}, rcDecDirBadManifest},
        {"member of one block and a byte", {"{D}=={S}==2==1.4==photos", "photos\\a==33", "photos\\sub\\b==47", "0=="}, rcDecDirBadManifest},
        // What the file system would refuse only once the root and earlier files were made.
        {"file name of 256 bytes in UTF-8", {"{D}=={S}==2==1.4==photos", "photos\\a==32", "photos\\" + std::string(128, '\xE9') + "==48", "0=="}, rcDecDirBadManifest},
        {"folder name of 256 bytes in UTF-8", {"{D}=={S}==2==1.4==photos", "photos\\a==32", "photos\\" + std::string(128, '\xE9') + "\\b==48", "0=="}, rcDecDirBadManifest},
        {"empty directory name of 256 bytes", {"{D}=={S}==2==1.4==photos", "photos\\a==32", "photos\\sub\\b==48", "photos\\" + std::string(256, 'e') + "==XX1", "1=="}, rcDecDirBadManifest},
        {"root name of 256 bytes in UTF-8", {"{D}=={S}==2==1.4==" + std::string(128, '\xE9'), std::string(128, '\xE9') + "\\a==32", std::string(128, '\xE9') + "\\b==48", "0=="}, rcDecDirBadManifest},
        {"file at the path of an empty directory", {"{D}=={S}==2==1.4==photos", "photos\\a==32", "photos\\sub\\b==48", "photos\\a==XX1", "1=="}, rcDecDirBadManifest},
        {"file that another file needs as its folder", {"{D}=={S}==2==1.4==photos", "photos\\a==32", "photos\\a\\b==48", "0=="}, rcDecDirBadManifest},
        {"file that an earlier file needs as its folder", {"{D}=={S}==2==1.4==photos", "photos\\a\\b==32", "photos\\a==48", "0=="}, rcDecDirBadManifest},
        {"file that an empty directory needs as its folder", {"{D}=={S}==2==1.4==photos", "photos\\a==32", "photos\\sub\\b==48", "photos\\a\\e==XX1", "1=="}, rcDecDirBadManifest},
        {"digest of other bytes", {"0000000000000000000000000000000000000000=={S}==2==1.4==photos", "photos\\a==32", "photos\\sub\\b==48", "0=="}, rcDecDirDigestMismatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(work / "c.edf", Craft(c.lines, kMembers));
        EXPECT_EQ(Decrypt("c.edf"), c.expected);
        EXPECT_EQ(work.Entries(), std::vector<std::string>{"c.edf"});
        EXPECT_TRUE(temp.Entries().empty());
    }
    EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(DirReaderTest, CraftedManifestsThatAreSound) {
    // These are the counterparts of the refusals above, showing that the checks do not reject too
    // much. In the last case the header text is 60 characters before the 500 added "=", so the end
    // mark follows 560 characters, while the first 512 bytes of the container hold only 495. The
    // reader has to find the root name without the mark.
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        Tree expected;
    } cases[] = {
        {"as the writer writes it", kGoodLines, {{"a", "AAAAA"}, {"sub", kDir}, {"sub/b", std::string(20, 'B')}, {"e", kDir}}},
        {"format 1.3 has no trailer", {"{D}=={S}==2==1.3==photos", "photos\\a==32", "photos\\sub\\b==48"},
         {{"a", "AAAAA"}, {"sub", kDir}, {"sub/b", std::string(20, 'B')}}},
        {"header cut before its end mark", {"{D}=={S}==2==1.4==photos" + std::string(500, '='), "photos\\a==32", "photos\\sub\\b==48", "0=="},
         {{"a", "AAAAA"}, {"sub", kDir}, {"sub/b", std::string(20, 'B')}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(work / "c.edf", Craft(c.lines, kMembers));
        ASSERT_EQ(Decrypt("c.edf"), rcStreamDecrypted);
        EXPECT_EQ(ReadTree(work / "photos"), c.expected);
        // With the root gone, the next case again finds its destination free and no question is
        // asked.
        fs::remove_all(work / "photos");
    }
}

TEST_F(DirReaderTest, DamagedContainersAndWrongKey) {
    MakeTree(work / "r", {{"a", PatternBytes(1000)}, {"long_name_for_the_last_file", PatternBytes(77)}});
    ASSERT_EQ(Engine.EncryptDirectory(AnsiString(work / "r"), TestKeyText), rcAppendDone);
    // The source goes away so that its folder cannot count as an existing destination.
    fs::remove_all(work / "r");
    const std::string good = ReadFileBytes(work / "r.edf");
    std::string flipped = good;
    // The last byte of the container belongs to the last member's stream, so the manifest still
    // decodes and only the digest of the member area can reveal the change.
    flipped[flipped.size() - 1] ^= 0x01;
    struct Case {
        const char* name;
        std::string bytes;
        const char* key;
        ResultCode expected;
    } cases[] = {
        {"shorter than the header", good.substr(0, 511), TestKeyText, rcDecDirHeaderReadFailed},
        {"last block cut off", good.substr(0, good.size() - 16), TestKeyText, rcDecDirBadManifest},
        {"one member byte changed", flipped, TestKeyText, rcDecDirDigestMismatch},
        // A wrong key turns the header into noise, which is refused before the digest is reached.
        {"wrong key", good, OtherKeyText, rcDecDirBadHeader},
        {"bad key text", good, "not hex", rcDecDirBadKey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case replaces the container under the same name, so the folder listing below stays
        // the same for all of them.
        WriteFileBytes(work / "r.edf", c.bytes);
        EXPECT_EQ(Decrypt("r.edf", c.key), c.expected);
        EXPECT_EQ(work.Entries(), std::vector<std::string>{"r.edf"});
    }
}

// Containers whose manifest decodes to a great deal of what no tree holds must be refused in
// bounded memory, whether or not the noise holds line breaks. Measured in a process of its own:
// this program's peak is that of its most demanding test so far, whatever this one does.
TEST_F(DirReaderTest, ManifestsOfNoiseAreRefusedInBoundedMemory) {
    constexpr std::int64_t kPeakLimitKiB = 64 * 1024;
    const std::string area = MemberArea({"aaaa"});

    // 64 MiB between the manifest and the member area: the header and the digest stay valid, the
    // manifest decodes to that much noise. Written in chunks, so that the test holds none of it.
    const auto slipInNoise = [&] {
        const std::string manifest = EncryptBytes(CraftText({"{D}=={S}==1==1.4==r", "r\\a==32", "0=="}, area));
        std::FILE* out = std::fopen((work / "c.edf").c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(manifest.data(), 1, manifest.size(), out);
        for (std::uint32_t i = 0; i < 1024; ++i) {
            const std::string chunk = PatternBytes(65536, i + 1);
            std::fwrite(chunk.data(), 1, chunk.size(), out);
        }
        std::fwrite(area.data(), 1, area.size(), out);
        ASSERT_EQ(std::fclose(out), 0);
    };
    // 16 million empty lines (16 MB), as many as the header announces files.
    const auto emptyLines = [&] {
        const std::string text = CraftText({"{D}=={S}==16000000==1.4==r"}, area) + std::string(16000000, '\n') + "0==\r\n";
        WriteFileBytes(work / "c.edf", EncryptBytes(text) + area);
    };
    // One line of 64 MiB, the header at its start, without any line break. Encrypted from a file,
    // so that the test holds none of it either.
    const auto oneLongLine = [&] {
        std::string header = CraftText({"{D}=={S}==1==1.4==r"}, area);
        header.resize(header.size() - 2);  // no line end
        std::FILE* plain = std::fopen((temp / "plain").c_str(), "wb");
        ASSERT_NE(plain, nullptr);
        std::fwrite(header.data(), 1, header.size(), plain);
        const std::string chunk(65536, 'x');
        for (std::size_t written = header.size(); written < (64u << 20); written += chunk.size())
            std::fwrite(chunk.data(), 1, std::min(chunk.size(), (64u << 20) - written), plain);
        ASSERT_EQ(std::fclose(plain), 0);
        codec_fixture::KeyEngine(TestKeyText, AesModeEncrypt);
        ASSERT_EQ(codec_fixture::EncryptFile(temp / "plain", work / "c.edf"), rcStreamEncrypted);
        ASSERT_EQ(::unlink((temp / "plain").c_str()), 0);
        std::FILE* out = std::fopen((work / "c.edf").c_str(), "ab");
        ASSERT_NE(out, nullptr);
        std::fwrite(area.data(), 1, area.size(), out);
        ASSERT_EQ(std::fclose(out), 0);
    };
    struct Case {
        const char* name;
        std::function<void()> make;
    } cases[] = {
        {"bytes slipped in before the members", slipInNoise},
        {"millions of empty lines", emptyLines},
        {"one line of 64 MiB", oneLongLine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        const ProgramRun run = RunProgram(QEV_ENGINE_DRIVER, {temp.Path(), "decrypt", "c.edf"});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find("Result=" + std::to_string(rcDecDirBadManifest) + "\n"), std::string::npos) << run.output;
        const std::size_t peak = run.output.find("PeakKiB=");
        ASSERT_NE(peak, std::string::npos) << run.output;
        EXPECT_LT(std::stoll(run.output.substr(peak + 8)), kPeakLimitKiB) << "KiB at the peak";
        EXPECT_EQ(work.Entries(), std::vector<std::string>{"c.edf"});
        EXPECT_TRUE(temp.Entries().empty());
    }
}

TEST_F(DirReaderTest, PathRefusals) {
    WriteFileBytes(work / "x.EdF", "x");
    WriteFileBytes(work / "d.edf", "x");
    struct Case {
        const char* path;
        const char* key;
        ResultCode expected;
    } cases[] = {
        {"a.ed", "nonsense", rcDecDirBadKey},  // the key is looked at first
        {".edf", TestKeyText, rcDecDirNameTooShort},
        {"x.EdF", TestKeyText, rcDecDirBadExtension},
        {"missing.edf", TestKeyText, rcDecDirInputOpenFailed},
        {"d.edf", TestKeyText, rcDecDirHeaderReadFailed},
        {"abedf", TestKeyText, rcDecDirInputOpenFailed},  // five characters ending in "edf" pass the name checks
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Decrypt(c.path, c.key), c.expected);
    }
    ASSERT_EQ(::mkdir((work / "dir.edf").c_str(), 0755), 0);
    EXPECT_EQ(Decrypt("dir.edf"), rcDecDirInputOpenFailed);

    // Nor is anything else but a regular file a container: a FIFO without a writer, whose open
    // would wait for one for ever, and a device. Run in the driver under a watchdog, so that an
    // open that blocks fails the test instead of hanging it.
    ASSERT_EQ(::mkfifo((work / "fifo.edf").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", (work / "zero.edf").c_str()), 0);
    for (const char* name : {"fifo.edf", "zero.edf"}) {
        SCOPED_TRACE(name);
        const ProgramRun run = RunProgram(QEV_ENGINE_DRIVER, {temp.Path(), "decrypt", name},
                                          {.limits = {.watchdogSeconds = 20}});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find("Result=" + std::to_string(rcDecDirInputOpenFailed) + "\n"), std::string::npos)
            << run.output;
    }
    EXPECT_EQ(work.Entries(), (std::vector<std::string>{"d.edf", "dir.edf", "fifo.edf", "x.EdF", "zero.edf"}));
}

// Starts every test with a sound container and a "photos" folder already in its place. The old "a"
// differs from the container's "a", and "keep" does not occur in the container, so overwriting,
// merging and leaving alone can be told apart. The answer has to be scripted before Decrypt is
// called, since the question comes up during the call.
class DestinationTest : public DirReaderTest {
protected:
    void SetUp() override {
        DirReaderTest::SetUp();
        WriteFileBytes(work / "c.edf", Craft(kGoodLines, kMembers));
        MakeTree(work / "photos", {{"a", "old a"}, {"keep", "kept"}});
    }
    // Expects exactly one box since the start of the test, so it fits after the first Decrypt
    // only; a later question would make the count two.
    void ExpectQuestion() {
        ASSERT_EQ(ui.boxes.size(), 1u);
        EXPECT_EQ(ui.boxes[0].type, BoxType::Confirmation);
        EXPECT_EQ(ui.boxes[0].caption, "Confirmation");
        EXPECT_EQ(ui.boxes[0].text, kQuestion);
        EXPECT_EQ(ui.boxes[0].buttons, (std::vector<BoxButton>{BoxButton::Yes, BoxButton::No, BoxButton::Cancel}));
    }
    // The tree includes "sub", which no manifest line names by itself; it comes into being as the
    // folder of "sub/b".
    const Tree restored_ = {{"a", "AAAAA"}, {"sub", kDir}, {"sub/b", std::string(20, 'B')}, {"e", kDir}};
    const Tree existing_ = {{"a", "old a"}, {"keep", "kept"}};
};

TEST_F(DestinationTest, CancelCreatesNothing) {
    ui.AnswerBox(BoxButton::Cancel);
    EXPECT_EQ(Decrypt("c.edf"), rcCancelledByUser);
    ExpectQuestion();
    // The old content of "a" proves that nothing was overwritten before the answer was taken into
    // account.
    EXPECT_EQ(ReadTree(work / "photos"), existing_);
    EXPECT_EQ(work.Entries(), (std::vector<std::string>{"c.edf", "photos"}));
}

TEST_F(DestinationTest, NoRestoresBesideUnderASuffixedRoot) {
    ui.AnswerBox(BoxButton::No);
    EXPECT_EQ(Decrypt("c.edf"), rcStreamDecrypted);
    ExpectQuestion();
    EXPECT_EQ(ReadTree(work / "photos"), existing_);
    EXPECT_EQ(ReadTree(work / "photos_1"), restored_);

    // A second No finds the suffixed root taken too.
    ui.AnswerBox(BoxButton::No);
    // Only one alternative name is tried: there is no "photos_2", and the earlier restore in
    // "photos_1" has to survive the failure.
    EXPECT_EQ(Decrypt("c.edf"), rcDecDirRootCreateFailed);
    EXPECT_EQ(ReadTree(work / "photos_1"), restored_);
    EXPECT_EQ(work.Entries(), (std::vector<std::string>{"c.edf", "photos", "photos_1"}));
}

TEST_F(DestinationTest, YesRestoresIntoTheExistingRoot) {
    // The file to be replaced is read-only, and Yes must replace it all the same.
    SetWritable(work / "photos/a", false);
    ui.AnswerBox(BoxButton::Yes);
    EXPECT_EQ(Decrypt("c.edf"), rcStreamDecrypted);
    ExpectQuestion();
    // Yes merges and does not empty the folder first, so the file the container knows nothing
    // about is still there.
    Tree merged = restored_;
    merged["keep"] = "kept";
    EXPECT_EQ(ReadTree(work / "photos"), merged);
}

// Failures while the tree goes into the existing root: what was restored before stays, and a file
// that was to be replaced stays as it was.
TEST_F(DestinationTest, FailuresLeaveOnlyCompleteFiles) {
    Tree beforeTheFirstFile = existing_;
    beforeTheFirstFile.insert({"e", kDir});
    struct Case {
        const char* name;
        const char* container;
        const char* folderInTheWay;  // below photos, with a file in it; null for none
        bool syncsFail;              // run in the engine driver, where every fsync fails with EIO
        ResultCode expected;
        Tree left;  // below photos
    } cases[] = {
        // The files before it are restored, the folder stays.
        {"a folder where a file is to go", "c.edf", "sub/b", false, rcDecDirOutputCreateFailed,
         {{"a", "AAAAA"}, {"keep", "kept"}, {"e", kDir}, {"sub", kDir}, {"sub/b", kDir}, {"sub/b/inside", "i"}}},
        // A file that replaces another is synced before its rename, which it must not reach.
        {"a sync that fails before a file replaces another", "c.edf", nullptr, true, rcDecStreamLastWriteFailed,
         beforeTheFirstFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(work / "photos");
        MakeTree(work / "photos", existing_);
        if (c.folderInTheWay != nullptr) MakeTree(work / "photos/" + c.folderInTheWay, {{"inside", "i"}});
        if (c.syncsFail) {
            // The driver answers the question with its first button, Yes.
            const ProgramRun run = RunProgram(QEV_ENGINE_DRIVER, {temp.Path(), "decrypt", c.container},
                                              {.limits = {.syncsFail = true, .watchdogSeconds = 30}});
            if (run.exitCode == 125) GTEST_SKIP() << "this machine takes no seccomp filter from a test";
            ASSERT_EQ(run.exitCode, 0) << run.output;
            EXPECT_NE(run.output.find("Box="), std::string::npos) << run.output;
            EXPECT_NE(run.output.find("Result=" + std::to_string(c.expected) + "\n"), std::string::npos) << run.output;
        } else {
            ui.AnswerBox(BoxButton::Yes);
            EXPECT_EQ(Decrypt(c.container), c.expected);
        }
        EXPECT_EQ(ReadTree(work / "photos"), c.left);
    }
}

const char* const kFullVolumeChild = "QEV_FULL_VOLUME_CHILD";

// Restores whose last file fills the destination volume while it is decoded, so that decoding it
// fails: into a fresh destination, and into one where the file exists.
struct FullVolumeCase {
    const char* name;
    Tree existing;  // below photos/ before the restore; empty: no photos/ at all
    std::string report;
};
const FullVolumeCase kFullVolumeCases[] = {
    {"a new file is removed", {}, std::to_string(rcDecStreamWriteFailed) + " a=AAAAA"},
    {"a file replaced stays whole", {{"big", "old big"}, {"keep", "kept"}},
     std::to_string(rcDecStreamWriteFailed) + " a=AAAAA big=old big keep=kept"},
};

// What a restore into photos/ gave: its result, then every entry below photos/ with its content.
std::string RestoreReport(ResultCode result) {
    std::string report = std::to_string(result);
    for (const auto& [path, content] : ReadTree("photos"))
        report += " " + path + "=" + (content.size() < 100 ? content : std::to_string(content.size()) + " bytes");
    return report;
}

// A file whose decoding fails, here on a destination volume that fills up, leaves no cut file,
// under its name or beside it, and no damaged one: a new file is removed, a file it was to
// replace stays as it was, and the files restored before it stay. The volume is a small one
// mounted in a child's own namespace; skipped where the machine does not allow that.
TEST_F(DirReaderTest, FilesWhoseDecodingFailsLeaveNoCutFile) {
    if (const char* dir = std::getenv(kFullVolumeChild)) {
        ::alarm(30);  // a restore that hangs ends here, and the parent sees a signal
        const std::string volume = std::string(dir) + "/volume";
        if (!EnterOwnMountNamespace() || ::mount("tmpfs", volume.c_str(), "tmpfs", 0, "size=64k") != 0) ::_exit(77);
        if (::chdir(volume.c_str()) != 0) ::_exit(3);
        std::string reports;
        for (const FullVolumeCase& c : kFullVolumeCases) {
            fs::remove_all("photos");
            if (!c.existing.empty()) {
                MakeTree("photos", c.existing);
                ui.AnswerBox(BoxButton::Yes);
            }
            reports += std::string(c.name) + ": " + RestoreReport(Decrypt(std::string(dir) + "/c.edf")) + "\n";
        }
        WriteFileBytes(std::string(dir) + "/reports", reports);  // the volume goes with the child
        ::_exit(0);
    }
    WriteFileBytes(work / "c.edf", Craft({"{D}=={S}==2==1.4==photos", "photos\\a==32", "photos\\big==200032", "0=="},
                                         {"AAAAA", PatternBytes(200000)}));
    ASSERT_EQ(::mkdir((work / "volume").c_str(), 0700), 0);
    ScratchDir childTemp;
    const int child = StartTestInChild("DirReaderTest.FilesWhoseDecodingFailsLeaveNoCutFile",
                                       {std::string(kFullVolumeChild) + "=" + work.Path(), "TMPDIR=" + childTemp.Path()});
    ASSERT_GT(child, 0);
    const int status = WaitForChild(child);
    if (status == 77) GTEST_SKIP() << "no mount namespace for a test";
    ASSERT_EQ(status, 0) << "the restores did not end";
    std::string expected;
    for (const FullVolumeCase& c : kFullVolumeCases) expected += std::string(c.name) + ": " + c.report + "\n";
    EXPECT_EQ(ReadFileBytes(work / "reports"), expected);
}

TEST_F(DestinationTest, NothingAtOrBelowTheRootIsFollowedIfItIsALink) {
    // Outside the destination: a read-only file and a folder that links may point at.
    WriteFileBytes(work / "outside", "outside");
    // Being read-only, the file also reveals a reader that makes an existing target writable
    // before replacing it: through a link, that change would land here.
    SetWritable(work / "outside", false);
    fs::create_directories(work / "elsewhere");
    // The cases separate two rules. A link in the place of a file is replaced by the restored
    // file, whether or not its target exists. A link in the place of a folder, the root included,
    // stops the restore, since going through it would create files elsewhere.
    struct Case {
        const char* name;
        const char* link;    // below work/, replacing what SetUp made there
        const char* target;  // below work/
        ResultCode expected;
    } cases[] = {
        {"a link at a file's name is replaced", "photos/a", "outside", rcStreamDecrypted},
        {"a dangling link at a file's name is replaced", "photos/a", "nowhere", rcStreamDecrypted},
        {"a link where a file's folder goes", "photos/sub", "elsewhere", rcDecDirOutputCreateFailed},
        {"a link where an empty folder goes", "photos/e", "elsewhere", rcDecDirOutputCreateFailed},
        {"the root is a link", "photos", "elsewhere", rcDecDirOutputCreateFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing a link removes the link itself and not its target, so the reset after the last
        // kind of case leaves "elsewhere" alone. Here and below, whatever stands at the path goes,
        // be it a file, a folder or nothing.
        fs::remove_all(work / "photos");
        MakeTree(work / "photos", existing_);
        fs::remove_all(work / c.link);
        // The target is an absolute path, so the link resolves the same way at any depth below the
        // work folder.
        fs::create_symlink(work / c.target, work / c.link);
        ui.AnswerBox(BoxButton::Yes);
        EXPECT_EQ(Decrypt("c.edf"), c.expected);
        EXPECT_EQ(ReadFileBytes(work / "outside"), "outside");
        struct stat st {};
        ASSERT_EQ(::stat((work / "outside").c_str(), &st), 0);
        // The mask 0222 covers the write bits of owner, group and others.
        EXPECT_EQ(st.st_mode & 0222, 0u) << "what the link names keeps its read-only bit";
        EXPECT_TRUE(fs::is_empty(work / "elsewhere"));
        // Writing through the dangling link would have created this file.
        EXPECT_FALSE(PathExists(work / "nowhere"));
        if (c.expected == rcStreamDecrypted) {
            EXPECT_FALSE(fs::is_symlink(work / c.link));
            Tree merged = restored_;
            merged["keep"] = "kept";
            EXPECT_EQ(ReadTree(work / "photos"), merged);
        } else {
            // A refused link is left in place, not deleted or turned into a folder.
            EXPECT_TRUE(fs::is_symlink(work / c.link));
        }
    }
}

// Each restored file replaces one of the same name keeping its owner and group (that it does so
// only as a whole is FilesWhoseDecodingFailsLeaveNoCutFile's).
TEST_F(DestinationTest, ReplacedFilesKeepTheirOwner) {
    if (::chown((work / "photos/a").c_str(), 65534, 65534) != 0) GTEST_SKIP() << "giving a file to uid 65534 needs root";
    ASSERT_EQ(::chmod((work / "photos/a").c_str(), 0640), 0);
    ui.AnswerBox(BoxButton::Yes);
    EXPECT_EQ(Decrypt("c.edf"), rcStreamDecrypted);
    EXPECT_EQ(ReadFileBytes(work / "photos/a"), "AAAAA");
    struct stat st {};
    ASSERT_EQ(::stat((work / "photos/a").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    ASSERT_EQ(::stat((work / "photos/sub/b").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, ::geteuid()) << "a new file is the process's own";
}

// The variable serves as switch and argument at once: when it is set, the test body acts as the
// child, and its value is the folder to work in.
const char* const kRestoreChild = "QEV_RESTORE_CHILD";

// A restore killed while it writes a large new file leaves no cut file under the file's name;
// the next restore into that folder also removes what a killed run of an older kind left beside
// it, a hidden sibling that no process holds. The child is traced and killed while it is held at
// a write into the tree, once a megabyte of the file is written.
TEST_F(DirReaderTest, KilledRestoreLeavesNoCutFileUnderTheRealName) {
    if (const char* dir = std::getenv(kRestoreChild)) {
        SetTempFolderForTesting("");
        if (::chdir(dir) != 0) ::_exit(3);
        fault_fixture::BeTraced();
        (void)Decrypt("big.edf");
        ::_exit(0);  // reached only when no write was caught
    }
    if (!KeepsUserAttributes(work.Path())) GTEST_SKIP() << "the file system of " << work.Path() << " keeps no user attributes";
    const std::string large = PatternBytes(16u << 20, 5);
    MakeTree(work / "big", {{"large.bin", large}});
    ASSERT_EQ(Engine.EncryptDirectory(AnsiString(work / "big"), TestKeyText), rcAppendDone);
    fs::remove_all(work / "big");
    ScratchDir childTemp;
    const int child = StartTestInChild("DirReaderTest.KilledRestoreLeavesNoCutFileUnderTheRealName",
                                       {std::string(kRestoreChild) + "=" + work.Path(), "TMPDIR=" + childTemp.Path()});
    ASSERT_GT(child, 0);
    const fault_fixture::TracedChild end =
        fault_fixture::KillAtWriteBelow(child, fs::canonical(work.Path()).string() + "/big/", 1 << 20);
    if (end == fault_fixture::TracedChild::NotTraceable) GTEST_SKIP() << "this machine lets no process trace its child";
    ASSERT_EQ(end, fault_fixture::TracedChild::KilledAtTheWrite) << "the restore never wrote a megabyte of the file";
    EXPECT_FALSE(PathExists(work / "big/large.bin")) << "a cut file under the real name";

    HoldingChild killedWriter([&] {
        AnsiString temp;
        if (CreateSiblingFile(AnsiString(work / "big/large.bin"), temp) == nullptr) ::_exit(1);
    });
    killedWriter.Kill();
    ASSERT_EQ(ReadTreeNames(work / "big").size(), 1u);
    // A private file of the user's, named much like a leftover, is not one.
    WriteFileBytes(work / "big/.large.bin.backup", "user's");
    ASSERT_EQ(::chmod((work / "big/.large.bin.backup").c_str(), 0600), 0);
    ui.AnswerBox(BoxButton::Yes);
    EXPECT_EQ(Decrypt("big.edf"), rcStreamDecrypted);
    EXPECT_EQ(ReadTreeNames(work / "big"), (std::vector<std::string>{".large.bin.backup", "large.bin"}))
        << "the leftover is removed, the user's file stays";
    EXPECT_TRUE(ReadFileBytes(work / "big/large.bin") == large);
}

// A restored file whose name only looks like a sibling's (".x.qev-abcdef" beside "x") is the
// user's, also when it is private: it is not taken for a leftover when the restore writes "x".
// The container holds it, then a file of another folder, then x, so the restore lists the first
// folder again when it comes back to it.
TEST_F(DirReaderTest, AFileOfTheSiblingNameShapeThatTheRestoreWroteStays) {
    const std::vector<std::string> lines = {"{D}=={S}==3==1.4==photos", "photos\\.x.qev-abcdef==32", "photos\\other\\y==48",
                                            "photos\\x==32", "0=="};
    WriteFileBytes(work / "c.edf", Craft(lines, {"AAAAA", std::string(20, 'B'), "CCCCC"}));
    const Tree restored = {{".x.qev-abcdef", "AAAAA"}, {"other", kDir}, {"other/y", std::string(20, 'B')}, {"x", "CCCCC"}};
    struct Case {
        const char* name;
        mode_t umask;
        std::function<void()> before;  // what the folder holds before the restore with Yes
    } cases[] = {
        {"new files under umask 077, into a folder that was there", 077,
         [&] { MakeTree(work / "photos", {{"x", "old x"}}); }},
        {"over a file of that name of mode 0600", 022,
         [&] {
             MakeTree(work / "photos", {{".x.qev-abcdef", "old"}});
             ASSERT_EQ(::chmod((work / "photos/.x.qev-abcdef").c_str(), 0600), 0);
         }},
        {"the same container restored a second time, under umask 077", 077,
         [&] { ASSERT_EQ(Decrypt("c.edf"), rcStreamDecrypted); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const mode_t saved = ::umask(c.umask);
        c.before();
        ui.AnswerBox(BoxButton::Yes);
        const ResultCode result = Decrypt("c.edf");
        ::umask(saved);
        EXPECT_EQ(result, rcStreamDecrypted);
        EXPECT_EQ(ReadTree(work / "photos"), restored);
        EXPECT_EQ(ui.boxes.size(), 1u) << "the question only";
        ui.boxes.clear();
        fs::remove_all(work / "photos");
    }
}

const char* const kUmaskChild = "QEV_UMASK_CHILD";  // the folder the child works in
const char* const kUmaskValue = "QEV_UMASK";        // its umask, in octal

// The outputs get 0666 (files) and 0777 (folders) less the umask, whatever the umask takes away.
// Without the owner's write bit (0277) the temporary files must still be the program's to write
// and remove, and the folders a restore makes must take their files; without the owner's search
// bit as well (0177) the folders get their final modes deepest first, as a parent that can no
// longer be searched would hide its children. Run by an unprivileged user, whom modes bind: uid
// 65534 when the test runs as root.
TEST(DirectoryUmask, OutputsTakeTheModesOfNewEntriesAndNoUmaskBreaksAnOperation) {
    if (const char* dir = std::getenv(kUmaskChild)) {
        if (!DropToNobody()) ::_exit(4);
        ::umask(static_cast<mode_t>(std::strtoul(std::getenv(kUmaskValue), nullptr, 8)));
        if (::chdir(dir) != 0) ::_exit(3);
        const ResultCode encrypted = Engine.EncryptDirectory("u", TestKeyText);
        fs::rename("u", "original");
        const ResultCode decrypted = Engine.DecryptDirectory("u.edf", TestKeyText);
        WriteFileBytes("results", std::to_string(encrypted) + " " + std::to_string(decrypted));
        return;  // a normal exit, which removes the private temporary folder
    }
    struct Case {
        const char* umask;
        mode_t file;
        mode_t folder;
    } cases[] = {
        {"022", 0644, 0755},
        {"0277", 0400, 0500},
        {"0177", 0600, 0600},
    };
    // Parents before their children: each folder is opened up for its owner once its mode is
    // read, so that an ordinary user running the test can look further down.
    struct Output {
        const char* path;
        bool folder;
    } outputs[] = {{"w/u.edf", false}, {"w/u", true},          {"w/u/f", false},          {"w/u/e", true},
                   {"w/u/sub", true},  {"w/u/sub/deeper", true}, {"w/u/sub/deeper/g", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("umask ") + c.umask);
        ScratchDir work;
        ScratchDir childTemp;
        MakeTree(work / "w", {{"u/f", "content"}, {"u/sub/deeper/g", "deeper"}, {"u/e", kDir}});
        if (::geteuid() == 0) {
            for (const std::string& p : {work.Path(), childTemp.Path()}) ASSERT_EQ(::chmod(p.c_str(), 0711), 0);
            for (const std::string& p : {work / "w", childTemp.Path()}) ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
            for (const fs::directory_entry& e : fs::recursive_directory_iterator(work / "w"))
                ASSERT_EQ(::lchown(e.path().c_str(), 65534, 65534), 0);
        }
        const int child = StartTestInChild(
            "DirectoryUmask.OutputsTakeTheModesOfNewEntriesAndNoUmaskBreaksAnOperation",
            {std::string(kUmaskChild) + "=" + (work / "w"), std::string(kUmaskValue) + "=" + c.umask,
             "TMPDIR=" + childTemp.Path()});
        ASSERT_GT(child, 0);
        EXPECT_EQ(WaitForChild(child), 0);
        EXPECT_EQ(ReadFileBytes(work / "w/results"), "8000 2000");
        for (const Output& o : outputs) {
            SCOPED_TRACE(o.path);
            struct stat st {};
            ASSERT_EQ(::stat((work / o.path).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, o.folder ? c.folder : c.file);
            if (o.folder) {
                ASSERT_EQ(::chmod((work / o.path).c_str(), 0700), 0);
            }
        }
        EXPECT_EQ(ReadTree(work / "w/u"), ReadTree(work / "w/original"));
        // The child's test program made its own folders there too, before it gave up root; those
        // go with childTemp.
        std::vector<std::string> left = childTemp.Entries();
        std::erase_if(left, [](const std::string& name) { return name.rfind("qev-test-", 0) == 0; });
        EXPECT_EQ(left, std::vector<std::string>{}) << "temporary files left behind";
    }
}

// A folder under the name of a temporary file keeps that file from being created, even for root,
// which makes each step fail in turn and shows how far the restore had got.
TEST_F(DirReaderTest, TemporaryFilesInTheWayFailWithTheirStepsCode) {
    WriteFileBytes(work / "c.edf", Craft(kGoodLines, kMembers));
    struct Case {
        const char* obstacle;  // a folder of that name in the temporary folder
        ResultCode expected;
        std::vector<std::string> created;  // what the destination then holds
    } cases[] = {
        {"qev.eff", rcDecDirTempEffCreateFailed, {}},
        {"qev.tmp", rcDecDirTempTmpCreateFailed, {}},
        {"qev_dir.eff", rcDecDirTempDirEffCreateFailed, {}},
        // The member copy comes after the root and the empty folders, and before any file.
        {"qev_member.eff", rcDecDirMemberCreateFailed, {"photos", "photos/e"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.obstacle);
        ASSERT_EQ(::mkdir((temp / c.obstacle).c_str(), 0755), 0);
        EXPECT_EQ(Decrypt("c.edf"), c.expected);
        // Only the obstacle is left: temporary files made in earlier steps are removed, and the
        // folder in the way is not.
        EXPECT_EQ(temp.Entries(), std::vector<std::string>{c.obstacle});
        ASSERT_EQ(::rmdir((temp / c.obstacle).c_str()), 0);
        std::vector<std::string> created;
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(work.Path()))
            if (e.path().filename() != "c.edf") created.push_back(fs::relative(e.path(), work.Path()).string());
        // Directory iteration has no fixed order, so the names are sorted before the comparison.
        std::sort(created.begin(), created.end());
        EXPECT_EQ(created, c.created);
        fs::remove_all(work / "photos");
    }
}

TEST_F(DirReaderTest, FailuresAfterTheChecksLeaveNoFileBehind) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::vector<std::string> members;
        bool fileInTheRootsPlace;
        ResultCode expected;
        Tree left;  // below work/photos
    } cases[] = {
        {"a file where the root goes", kGoodLines, kMembers, true, rcDecDirRootCreateFailed, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(work / "c.edf", Craft(c.lines, c.members));
        if (c.fileInTheRootsPlace) WriteFileBytes(work / "photos", "a plain file");
        EXPECT_EQ(Decrypt("c.edf"), c.expected);
        if (c.fileInTheRootsPlace) {
            EXPECT_EQ(ReadFileBytes(work / "photos"), "a plain file");
        } else {
            EXPECT_EQ(ReadTree(work / "photos"), c.left);
        }
        EXPECT_EQ(work.Entries(), (std::vector<std::string>{"c.edf", "photos"}));
        EXPECT_TRUE(temp.Entries().empty());
        fs::remove_all(work / "photos");
    }
    EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(DirReaderTest, WriteFailuresCreateNothing) {
    // The larger file becomes a stream of 20032 bytes: 20001 with the LengthByte, padded to 20016,
    // plus the vector. With 32 bytes for the small one, the member area is 20064 bytes, about
    // twice the second limit below.
    MakeTree(work / "r", {{"big", PatternBytes(20000)}, {"small", "s"}});
    ASSERT_EQ(Engine.EncryptDirectory(AnsiString(work / "r"), TestKeyText), rcAppendDone);
    fs::remove_all(work / "r");
    struct Case {
        const char* name;
        // The most bytes a file may grow to during the case. The first value is just above the 512
        // bytes of the header, so the manifest copy runs into it; the second has room for the
        // manifest but not for the member area.
        rlim_t limit;
        ResultCode expected;
    } cases[] = {
        {"manifest copy", 540, rcDecDirManifestWriteFailed},
        {"member area copy", 10000, rcDecDirTempDirEffCreateFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResultCode result;
        {
            // The limit lasts only for this block, so the checks below run without it.
            ScopedFileSizeLimit limit(c.limit);
            result = Decrypt("r.edf");
        }
        EXPECT_EQ(result, c.expected);
        // Both copies are made before the destination is touched, so neither failure may leave a
        // root folder behind.
        EXPECT_EQ(work.Entries(), std::vector<std::string>{"r.edf"});
        EXPECT_TRUE(temp.Entries().empty());
    }
}

}  // namespace
