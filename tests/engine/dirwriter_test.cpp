// The directory writer: the container's manifest byte for byte, what is taken from a tree, the
// overwrite question, refusals, and forced failures that must leave an old container as it was.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "crypto/sha1.h"
#include "engine/cryptengine.h"
#include "platform/rtl/tempfolder.h"
#include "tests/engine/codec_fixture.h"
#include "tests/engine/fault_fixture.h"
#include "tests/engine/progress_watch.h"
#include "tests/support/child_process.h"
#include "tests/support/gui/scripted_interaction.h"
#include "tests/support/scratch_dir.h"


namespace {

using codec_fixture::Digest;
using codec_fixture::TestKeyText;

const std::string kNoBytesDigest = "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709";  // SHA-1 of nothing (FIPS 180-1)
const char* const kQuestion = "Le fichier de destination existe : voulez-vous l'\xC3\xA9" "craser ?";

// The decrypted manifest of a container, split at CR LF (each line must end with it), and the
// member area behind it.
struct OpenedContainer {
    std::vector<std::string> lines;
    std::string text;
    std::string memberArea;
};

OpenedContainer OpenContainer(const std::string& path, const char* keyText = TestKeyText) {
    OpenedContainer out;
    const std::string bytes = ReadFileBytes(path);
    if (bytes.size() < 512) {
        ADD_FAILURE() << "container of " << bytes.size() << " bytes";
        return out;
    }
    ScratchDir dir;
    codec_fixture::KeyEngine(keyText, AesModeDecrypt);
    WriteFileBytes(dir / "head", bytes.substr(0, 512));
    EXPECT_EQ(codec_fixture::DecryptFile(dir / "head", dir / "head.txt"), rcStreamDecrypted);
    const std::string head = ReadFileBytes(dir / "head.txt");
    const std::size_t sizeEnd = head.find("==", 42);
    const std::size_t streamSize = std::stoull(head.substr(42, sizeEnd - 42));
    WriteFileBytes(dir / "manifest", bytes.substr(0, bytes.size() - streamSize));
    EXPECT_EQ(codec_fixture::DecryptFile(dir / "manifest", dir / "manifest.txt"), rcStreamDecrypted);
    out.text = ReadFileBytes(dir / "manifest.txt");
    out.memberArea = bytes.substr(bytes.size() - streamSize);
    std::size_t start = 0;
    while (start < out.text.size()) {
        const std::size_t end = out.text.find("\r\n", start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "line without CR LF: " << out.text.substr(start);
            break;
        }
        out.lines.push_back(out.text.substr(start, end - start));
        start = end + 2;
    }
    return out;
}

std::string Header(const std::string& digest, const std::string& fields) {
    std::string header = digest + "==" + fields;
    header.append(494 - header.size(), '=');
    return header + "|";
}

class DirWriterTest : public ::testing::Test {
protected:
    void SetUp() override { SetTempFolderForTesting(AnsiString(temp.Path())); }
    void TearDown() override {
        EXPECT_EQ(temp.Entries(), std::vector<std::string>{}) << "temporary files left behind";
        SetTempFolderForTesting("");
        EXPECT_EQ(Engine.FileList, nullptr);
        EXPECT_EQ(Engine.EmptyDirList, nullptr);
        EXPECT_EQ(ui.unexpected, 0) << "a box that no test expected";
    }

    void Mkdir(const std::string& path) { ASSERT_EQ(::mkdir((work / path).c_str(), 0755), 0) << path; }
    ResultCode Encrypt(const std::string& path, const char* key = TestKeyText) {
        return Engine.EncryptDirectory(AnsiString(path), key);
    }

    ScratchDir temp;
    ScratchDir work;
    ScriptedInteraction ui;
};

TEST_F(DirWriterTest, WorkedExampleGivesItsManifestByteForByte) {
    Mkdir("photos");
    Mkdir("photos/2005");
    Mkdir("photos/tmp");
    const std::string a = PatternBytes(100, 1), b = PatternBytes(15, 2);
    WriteFileBytes(work / "photos/a.jpg", a);
    WriteFileBytes(work / "photos/2005/b.txt", b);

    ASSERT_EQ(Encrypt(work / "photos"), rcAppendDone);
    EXPECT_TRUE(ui.boxes.empty());
    const OpenedContainer c = OpenContainer(work / "photos.edf");
    ASSERT_EQ(c.memberArea.size(), 160u);
    const std::vector<std::string> expected = {
        Header(Digest(c.memberArea), "160==2==1.4==photos"),
        "photos\\a.jpg==128",
        "photos\\2005\\b.txt==32",
        "photos\\tmp==XX1",
        "1==",
    };
    EXPECT_EQ(c.lines, expected);
    EXPECT_EQ(expected[0].size(), 495u);
    EXPECT_EQ(std::string(expected[0].end() - 434, expected[0].end()), std::string(433, '=') + "|");

    // The members are the files' own streams, in file order.
    ScratchDir out;
    codec_fixture::KeyEngine(TestKeyText, AesModeDecrypt);
    WriteFileBytes(out / "m1", c.memberArea.substr(0, 128));
    WriteFileBytes(out / "m2", c.memberArea.substr(128));
    ASSERT_EQ(codec_fixture::DecryptFile(out / "m1", out / "a"), rcStreamDecrypted);
    ASSERT_EQ(codec_fixture::DecryptFile(out / "m2", out / "b"), rcStreamDecrypted);
    EXPECT_EQ(ReadFileBytes(out / "a"), a);
    EXPECT_EQ(ReadFileBytes(out / "b"), b);
    // The source tree is only read.
    EXPECT_EQ(ReadFileBytes(work / "photos/a.jpg"), a);
}

TEST_F(DirWriterTest, TreesWithoutFilesGiveAnEmptyMemberArea) {
    struct Case {
        const char* name;
        std::vector<std::string> dirs;
        std::vector<std::string> lines;  // after the header
    } cases[] = {
        {"nothing at all", {"r"}, {"r==XX1", "1=="}},
        {"empty directories only", {"r", "r/a", "r/b"}, {"r\\a==XX1", "r\\b==XX2", "2=="}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir tree;
        for (const std::string& d : c.dirs) ASSERT_EQ(::mkdir((tree / d).c_str(), 0755), 0);
        ASSERT_EQ(Engine.EncryptDirectory(AnsiString(tree / "r"), TestKeyText), rcAppendDone);
        const OpenedContainer opened = OpenContainer(tree / "r.edf");
        std::vector<std::string> expected = {Header(kNoBytesDigest, "0==0==1.4==r")};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(opened.lines, expected);
        EXPECT_EQ(opened.memberArea, "");
    }
}

TEST_F(DirWriterTest, WhatTheScanTakes) {
    Mkdir("r");
    Mkdir("r/.hidden_dir");
    Mkdir("r/links_only");
    WriteFileBytes(work / "r/.hidden", "h");
    WriteFileBytes(work / "r/a==b=", "eq");
    WriteFileBytes(work / "r/empty", "");
    WriteFileBytes(work / "r/sixteen", std::string(16, 's'));
    WriteFileBytes(work / "r/.hidden_dir/x", "x");
    WriteFileBytes(work / "outside", "secret");
    ASSERT_EQ(::symlink((work / "outside").c_str(), (work / "r/links_only/file_link").c_str()), 0);
    ASSERT_EQ(::symlink((work / "r").c_str(), (work / "r/loop").c_str()), 0);
    ASSERT_EQ(::mkfifo((work / "r/pipe").c_str(), 0644), 0);
    WriteFileBytes(work / "r/readonly", "ro");
    SetWritable(work / "r/readonly", false);

    ASSERT_EQ(Encrypt(work / "r"), rcAppendDone);
    const std::vector<std::string> lines = OpenContainer(work / "r.edf").lines;
    // Files of a folder in name order, then its subfolders; links and the FIFO are not taken, so a
    // folder holding only a link is an empty one.
    const std::vector<std::string> expected = {
        Header(lines.empty() ? "" : lines[0].substr(0, 40), "208==6==1.4==r"),
        "r\\.hidden==32",
        "r\\a==b===32",
        "r\\empty==32",
        "r\\readonly==32",
        "r\\sixteen==48",
        "r\\.hidden_dir\\x==32",
        "r\\links_only==XX1",
        "1==",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(DirWriterTest, RefusalsLeaveNothingBehind) {
    Mkdir("photos");
    WriteFileBytes(work / "photos/a", "a");
    WriteFileBytes(work / "plain", "p");
    struct Case {
        const char* name;
        std::string path;
        const char* key;
        ResultCode expected;
    } cases[] = {
        {"bad key first", work / "missing", "XYZ", rcEncDirBadKey},
        {"short key", work / "photos", "0123", rcEncDirBadKey},
        {"missing path", work / "missing", TestKeyText, rcEncDirNotDirectory},
        {"a file", work / "plain", TestKeyText, rcEncDirNotDirectory},
        {"file-system root", "/", TestKeyText, rcEncDirNotDirectory},
        {"root with slashes", "///", TestKeyText, rcEncDirNotDirectory},
        {"ends in dot", work / "photos/.", TestKeyText, rcEncDirNotDirectory},
        {"ends in dot dot", work / "photos/..", TestKeyText, rcEncDirNotDirectory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Encrypt(c.path, c.key), c.expected);
        EXPECT_EQ(work.Entries(), (std::vector<std::string>{"photos", "plain"}));
        EXPECT_TRUE(temp.Entries().empty());
    }
    EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(DirWriterTest, TrailingSeparatorsAreDropped) {
    Mkdir("photos");
    WriteFileBytes(work / "photos/a.jpg", "jpeg");
    ASSERT_EQ(Encrypt(work / "photos//"), rcAppendDone);
    EXPECT_EQ(work.Entries(), (std::vector<std::string>{"photos", "photos.edf"}));
    const std::vector<std::string> lines = OpenContainer(work / "photos.edf").lines;
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], Header(lines[0].substr(0, 40), "32==1==1.4==photos"));
    EXPECT_EQ(lines[1], "photos\\a.jpg==32");
}

TEST_F(DirWriterTest, NamesTheContainerCannotHoldFailTheOperation) {
    // The listing has to show such a name with "?", so a real file named with "?" beside it would
    // be taken in its place (twice) unless the operation refuses.
    struct Case {
        const char* name;
        std::string dir;   // made inside the tree when not empty
        std::string file;  // relative to the tree
        std::string twin;  // a real file that the listed name would stand for, when not empty
    } cases[] = {
        {"file name outside Windows-1252", "", "\xE6\x97\xA5.txt", ""},
        {"folder name outside Windows-1252", "\xE6\x97\xA5", "\xE6\x97\xA5/inside.txt", ""},
        {"folder name with a backslash", "a\\b", "a\\b/inside.txt", ""},
        {"file name outside Windows-1252 beside its twin", "", "\xE6\x97\xA5.txt", "?.txt"},
        {"file name with a line feed beside its twin", "", "a\nb", "a?b"},
        {"file name with a carriage return beside its twin", "", "a\rb", "a?b"},
        {"file name with a backslash beside its twin", "", "a\\b", "a?b"},
        {"folder name with a line feed beside its twin", "d\ne", "d\ne/inside.txt", "d?e"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir tree;
        ASSERT_EQ(::mkdir((tree / "r").c_str(), 0755), 0);
        if (!c.dir.empty()) {
            ASSERT_EQ(::mkdir((tree / ("r/" + c.dir)).c_str(), 0755), 0);
        }
        WriteFileBytes(tree / ("r/" + c.file), "content");
        WriteFileBytes(tree / "r/fine.txt", "fine");
        if (!c.twin.empty()) WriteFileBytes(tree / ("r/" + c.twin), "twin");
        EXPECT_EQ(Engine.EncryptDirectory(AnsiString(tree / "r"), TestKeyText), rcEncDirFileOpenFailed);
        EXPECT_EQ(tree.Entries(), std::vector<std::string>{"r"});
        EXPECT_EQ(ReadFileBytes(tree / ("r/" + c.file)), "content");
        EXPECT_TRUE(temp.Entries().empty());
    }
}

// Run by an unprivileged user in a process of its own, since root reads every folder whatever
// its mode (and a forked copy of this program could not show the progress window).
TEST_F(DirWriterTest, FoldersTheScanCannotReadFailTheOperation) {
    struct Case {
        const char* name;
        const char* folder;  // inside the tree
        mode_t mode;
    } cases[] = {
        {"a folder that cannot be listed", "r/locked", 0},
        {"a folder whose entries cannot be examined", "r/locked", 0444},
        {"the encrypted folder itself cannot be listed", "r", 0311},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir tree;
        ScratchDir driverTemp;
        // Open to the unprivileged user, so that only the folder of the case stands in its way.
        ASSERT_EQ(::chmod(tree.Path().c_str(), 0777), 0);
        ASSERT_EQ(::chmod(driverTemp.Path().c_str(), 0777), 0);
        ASSERT_EQ(::mkdir((tree / "r").c_str(), 0777), 0);
        ASSERT_EQ(::mkdir((tree / "r/locked").c_str(), 0777), 0);
        WriteFileBytes(tree / "r/a", "readable");
        WriteFileBytes(tree / "r/locked/secret", "cannot be read");
        WriteFileBytes(tree / "r.edf", "the old container");
        ASSERT_EQ(::chmod((tree / "r.edf").c_str(), 0666), 0);
        ASSERT_EQ(::chmod((tree / c.folder).c_str(), c.mode), 0);

        const ProgramRun run =
            RunProgram(QEV_ENGINE_DRIVER, {driverTemp.Path(), "encrypt", tree / "r"}, {.limits = {.asNobody = true}});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find("Result=" + std::to_string(rcEncDirFileOpenFailed) + "\n"), std::string::npos)
            << run.output;
        EXPECT_EQ(ReadFileBytes(tree / "r.edf"), "the old container");
        EXPECT_EQ(tree.Entries(), (std::vector<std::string>{"r", "r.edf"}));
        EXPECT_EQ(driverTemp.Entries(), std::vector<std::string>{});
    }
}

TEST_F(DirWriterTest, ExistingContainerIsReplacedOnlyAfterYes) {
    Mkdir("photos");
    WriteFileBytes(work / "photos/a", "new content");
    WriteFileBytes(work / "photos.edf", "old container");

    ui.AnswerBox(BoxButton::No);
    EXPECT_EQ(Encrypt(work / "photos"), rcCancelledByUser);
    EXPECT_EQ(ReadFileBytes(work / "photos.edf"), "old container");
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].type, BoxType::Confirmation);
    EXPECT_EQ(ui.boxes[0].caption, "Confirmation");
    EXPECT_EQ(ui.boxes[0].text, kQuestion);
    EXPECT_EQ(ui.boxes[0].buttons, (std::vector<BoxButton>{BoxButton::Yes, BoxButton::No}));

    // A box closed without any button (Escape, the window manager's close) is no Yes either.
    ui.AnswerBox(BoxButton::None);
    EXPECT_EQ(Encrypt(work / "photos"), rcCancelledByUser);
    EXPECT_EQ(ReadFileBytes(work / "photos.edf"), "old container");
    EXPECT_EQ(ui.boxes.size(), 2u);

    ui.AnswerBox(BoxButton::Yes);
    EXPECT_EQ(Encrypt(work / "photos"), rcAppendDone);
    EXPECT_EQ(ui.boxes.size(), 3u);
    EXPECT_EQ(work.Entries(), (std::vector<std::string>{"photos", "photos.edf"}));
    const std::vector<std::string> lines = OpenContainer(work / "photos.edf").lines;
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "photos\\a==32");

    // A read-only container is not replaced, and stays as it was.
    const std::string before = ReadFileBytes(work / "photos.edf");
    SetWritable(work / "photos.edf", false);
    ui.AnswerBox(BoxButton::Yes);
    EXPECT_EQ(Encrypt(work / "photos"), rcAppendTargetOpenFailed);
    EXPECT_EQ(ReadFileBytes(work / "photos.edf"), before);
    EXPECT_EQ(work.Entries(), (std::vector<std::string>{"photos", "photos.edf"}));
}

TEST_F(DirWriterTest, DirectoryInTheContainersPlaceIsLeftAlone) {
    Mkdir("photos");
    Mkdir("photos.edf");
    WriteFileBytes(work / "photos/a", "a");
    EXPECT_EQ(Encrypt(work / "photos"), rcAppendTargetOpenFailed);
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(work.Entries(), (std::vector<std::string>{"photos", "photos.edf"}));
    EXPECT_TRUE(std::filesystem::is_empty(work / "photos.edf"));
}

TEST_F(DirWriterTest, LeftoverAccumulatorDoesNotEnterTheContainer) {
    Mkdir("r");
    WriteFileBytes(work / "r/a", "a");
    WriteFileBytes(temp / "qev0", std::string(4096, 'j'));
    ASSERT_EQ(Encrypt(work / "r"), rcAppendDone);
    const OpenedContainer c = OpenContainer(work / "r.edf");
    EXPECT_EQ(c.memberArea.size(), 32u);
    ASSERT_FALSE(c.lines.empty());
    EXPECT_EQ(c.lines[0].substr(0, 40), Digest(c.memberArea));
}

TEST_F(DirWriterTest, TemporaryFilesInTheWayKeepTheOldContainer) {
    Mkdir("r");
    WriteFileBytes(work / "r/a", "first");
    WriteFileBytes(work / "r/b", "second");
    WriteFileBytes(work / "r.edf", "the old container");
    struct Case {
        const char* obstacle;  // a folder of that name in the temporary folder
        ResultCode expected;
    } cases[] = {
        {"qev0", rcEncDirAccumulateFailed},
        {"qev2", rcEncDirMemberCreateFailed},  // after the first file went through
        {"tmp.eff", rcEncDirManifestStreamCreateFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.obstacle);
        ASSERT_EQ(::mkdir((temp / c.obstacle).c_str(), 0755), 0);
        ui.AnswerBox(BoxButton::Yes);
        EXPECT_EQ(Encrypt(work / "r"), c.expected);
        EXPECT_EQ(ReadFileBytes(work / "r.edf"), "the old container");
        EXPECT_EQ(work.Entries(), (std::vector<std::string>{"r", "r.edf"}));
        EXPECT_EQ(temp.Entries(), std::vector<std::string>{c.obstacle});
        ASSERT_EQ(::rmdir((temp / c.obstacle).c_str()), 0);
    }
}

TEST_F(DirWriterTest, WriteFailuresKeepTheOldContainer) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::size_t>> files;  // name, size
        std::int64_t limit;
        ResultCode expected;
    } cases[] = {
        {"member stream", {{"big", 20000}}, 8192, rcEncDirFileEncryptFailed},
        {"accumulator", {{"a", 3000}, {"b", 3000}, {"c", 3000}}, 8000, rcEncDirAccumulateFailed},
        {"container", {{"a", 6000}}, 6300, rcAppendWriteFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir tree;
        ASSERT_EQ(::mkdir((tree / "r").c_str(), 0755), 0);
        for (const auto& [name, size] : c.files) WriteFileBytes(tree / ("r/" + name), PatternBytes(size));
        WriteFileBytes(tree / "r.edf", "the old container");
        ui.AnswerBox(BoxButton::Yes);
        ResultCode result;
        {
            ScopedFileSizeLimit limit(static_cast<std::int64_t>(c.limit));
            result = Engine.EncryptDirectory(AnsiString(tree / "r"), TestKeyText);
        }
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(ReadFileBytes(tree / "r.edf"), "the old container");
        EXPECT_EQ(tree.Entries(), (std::vector<std::string>{"r", "r.edf"}));
        EXPECT_TRUE(temp.Entries().empty());
    }
}

// A file that another process appends to while it is encrypted cannot be stored as it was read:
// its member stream would restore other bytes. The container fails and the old one stays.
TEST_F(DirWriterTest, AFileThatGrowsWhileItIsEncryptedKeepsTheOldContainer) {
    Mkdir("r");
    WriteFileBytes(work / "r/a", "before");
    const std::string growing = work / "r/log";
    WriteFileBytes(growing, PatternBytes(1u << 20, 3));
    WriteFileBytes(work / "r.edf", "the old container");
    ui.AnswerBox(BoxButton::Yes);
    ResultCode result = ResultCode{0};
    const bool traced = fault_fixture::ChangeWhileRead(
        growing, [&] { fault_fixture::AppendBytes(growing, "appended meanwhile"); },
        [&] { result = Encrypt(work / "r"); });
    if (!traced) GTEST_SKIP() << "this machine lets no process trace its parent";
    EXPECT_EQ(result, rcEncDirFileEncryptFailed);
    // Not EXPECT_EQ: a replaced container would be printed whole.
    EXPECT_TRUE(ReadFileBytes(work / "r.edf") == "the old container") << "the old container was replaced";
    EXPECT_EQ(work.Entries(), (std::vector<std::string>{"r", "r.edf"}));
}

// A file that the scan took may be something else by the time it is read. Only a regular file is
// read: a FIFO would block the open while no process writes to it (here the test holds it open
// for writing, so that an open that does not check what it opens cannot block), and a device
// may never end. The container fails and the old one stays.
TEST_F(DirWriterTest, AFileSwappedAfterTheScanForAFifoOrADeviceIsNotRead) {
    struct Case {
        const char* name;
        std::function<int(const std::string&)> swapIn;  // returns a descriptor to close afterwards, or -1
    };
    const Case cases[] = {
        {"a FIFO",
         [](const std::string& path) {
             EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
             return ::open(path.c_str(), O_RDWR | O_NONBLOCK);
         }},
        {"a link to a device",
         [](const std::string& path) {
             EXPECT_EQ(::symlink("/dev/zero", path.c_str()), 0);
             return -1;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir tree;
        ASSERT_EQ(::mkdir((tree / "r").c_str(), 0755), 0);
        WriteFileBytes(tree / "r/a", "a");
        WriteFileBytes(tree / "r/b", "b");
        WriteFileBytes(tree / "r.edf", "the old container");
        int held = -1;
        // The step after the scan.
        ProgressWatch watch([&](ProgressOp op, const AnsiString& text) {
            if (op != ProgressStep || text != "5") return;
            ASSERT_EQ(::unlink((tree / "r/b").c_str()), 0);
            held = c.swapIn(tree / "r/b");
        });
        ui.AnswerBox(BoxButton::Yes);
        EXPECT_EQ(Encrypt(tree / "r"), rcEncDirFileOpenFailed);
        if (held >= 0) ::close(held);
        EXPECT_EQ(ReadFileBytes(tree / "r.edf"), "the old container");
        EXPECT_EQ(tree.Entries(), (std::vector<std::string>{"r", "r.edf"}));
    }
}

}  // namespace
