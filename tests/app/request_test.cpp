// Whole requests through the real window: key derivation, dispatch to the engine, the boxes shown,
// the deletion of the source (what a directory container holds, the trash after a decryption)
// and the reset; and DeleteTree on trees that changed after their encryption.

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include <cstdlib>

#include "crypto/ivsource.h"
#include "crypto/sha1.h"
#include "platform/rtl/localtime.h"
#include "tests/engine/progress_watch.h"
#include "tests/support/child_process.h"
#include "tests/app/window_fixture.h"


namespace {

const std::string kEncrypted = " a été chiffré correctement avec l'AES";
const std::string kDecrypted = " a été déchiffré correctement avec l'AES";
const std::string kCannotDelete = "[05] QEV ne peut effacer ";

// The key text the window must derive: the first 32 hexadecimal digits of the SHA-1 of the
// password's Windows-1252 bytes.
std::string KeyTextOf(const std::string& cp1252Password) {
    EXPECT_EQ(Hasher.HashTextHex(cp1252Password.c_str()), 1);
    return std::string(Hasher.HexText, 32);
}

void MakeTree(const std::string& root) {
    ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root + "/sub").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root + "/sub/empty").c_str(), 0755), 0);
    WriteFileBytes(root + "/a.txt", "alpha");
    WriteFileBytes(root + "/.hidden", "hidden");
    WriteFileBytes(root + "/sub/b.bin", PatternBytes(70000, 3));
}

void ExpectTree(const std::string& root) {
    EXPECT_EQ(ReadFileBytes(root + "/a.txt"), "alpha");
    EXPECT_EQ(ReadFileBytes(root + "/.hidden"), "hidden");
    EXPECT_EQ(ReadFileBytes(root + "/sub/b.bin"), PatternBytes(70000, 3));
    struct stat st{};
    EXPECT_EQ(stat((root + "/sub/empty").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

// The generator as at process start and the clock stopped (until the test ends), so that a
// container made next has the same bytes on every run, and so has what a given wrong password
// makes of it.
void FixRandomSource() {
    IvGeneratorState::NeedsSeed = 1;
    IvGeneratorState::ByteIndex = 4;
    IvGeneratorState::Words[0] = 0;
    IvGeneratorState::Words[1] = 0;
    IvGeneratorState::Output = 0;
    SetTimeOfDayForTesting(10, 20, 30, 40);
}

// Rewrites a file in place with new content and puts its access and modification times back, as
// cp -p, rsync -t, tar and touch -r do: only its change time tells that it changed.
void RewriteKeepingTimes(const std::string& path, const std::string& content) {
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    WaitUntilChangeTimeCanMove(path);
    WriteFileBytes(path, content);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    struct stat now {};
    ASSERT_EQ(stat(path.c_str(), &now), 0);
    ASSERT_EQ(now.st_ino, st.st_ino) << "not rewritten in place";
}

// Requests made by the window. The desktop's trash is the test's own: a data folder, and a home on
// the same volume as the test's files, so that no volume's own trash is chosen.
class WindowRequest : public MainWindowTest {
protected:
    void SetUp() override {
        for (const char* name : {"HOME", "XDG_DATA_HOME"}) {
            const char* value = std::getenv(name);
            savedEnvironment_.emplace_back(name, value ? value : "");
        }
        EXPECT_EQ(mkdir((desktop / "home").c_str(), 0700), 0);
        setenv("HOME", (desktop / "home").c_str(), 1);
        setenv("XDG_DATA_HOME", (desktop / "data").c_str(), 1);
        Open();
    }
    void TearDown() override {
        ClearTimeOfDayForTesting();
        for (const auto& [name, value] : savedEnvironment_) setenv(name.c_str(), value.c_str(), 1);
    }
    std::string Trash() const { return desktop / "data/Trash"; }
    // Boxes of the request just made, then cleared for the next one.
    std::vector<BoxRequest> TakeBoxes() {
        std::vector<BoxRequest> taken = script.boxes;
        script.boxes.clear();
        return taken;
    }

    ScratchDir desktop;

private:
    std::vector<std::pair<std::string, std::string>> savedEnvironment_;
};

TEST_F(WindowRequest, EncryptsAndDecryptsAFileWithAndWithoutDeletion) {
    for (const bool deletion : {false, true}) {
        SCOPED_TRACE(deletion ? "with Deletion" : "without Deletion");
        const std::string plain = scratch / (deletion ? "del.txt" : "keep.txt");
        const std::string content = PatternBytes(1000, deletion ? 7 : 8);
        WriteFileBytes(plain, content);

        Request("mot de passe", plain, false, false, deletion);
        auto boxes = TakeBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        ExpectBox(boxes[0], BoxType::Information, "Information", plain + kEncrypted);
        EXPECT_TRUE(PathExists(plain + ".eff"));
        EXPECT_EQ(PathExists(plain), !deletion);
        ExpectReset();

        if (!deletion) {
            ASSERT_EQ(unlink(plain.c_str()), 0);
        }
        Request("mot de passe", plain + ".eff", true, false, deletion);
        boxes = TakeBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        ExpectBox(boxes[0], BoxType::Information, "Information", plain + ".eff" + kDecrypted);
        EXPECT_EQ(ReadFileBytes(plain), content);
        EXPECT_EQ(PathExists(plain + ".eff"), !deletion);
        EXPECT_EQ(PathExists(Trash() + "/files/" + (deletion ? "del.txt.eff" : "keep.txt.eff")), deletion);
        ExpectReset();
    }
}

TEST_F(WindowRequest, EncryptsAndRestoresADirectoryWithAndWithoutDeletion) {
    for (const bool deletion : {false, true}) {
        SCOPED_TRACE(deletion ? "with Deletion" : "without Deletion");
        ScratchDir work;
        ScratchDir restore;
        const std::string tree = work / "tree";
        MakeTree(tree);

        Request("mot de passe", tree, false, true, deletion);
        auto boxes = TakeBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        ExpectBox(boxes[0], BoxType::Information, "Information", tree + kEncrypted);
        EXPECT_TRUE(PathExists(tree + ".edf"));
        EXPECT_EQ(PathExists(tree), !deletion);
        ExpectReset();

        // The tree is restored under the current directory.
        ASSERT_EQ(chdir(restore.Path().c_str()), 0);
        Request("mot de passe", tree + ".edf", true, true, deletion);
        boxes = TakeBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        ExpectBox(boxes[0], BoxType::Information, "Information", tree + ".edf" + kDecrypted);
        ExpectTree(restore / "tree");
        EXPECT_EQ(PathExists(tree + ".edf"), !deletion) << "a decryption deletes the container file";
        EXPECT_EQ(PathExists(Trash() + "/files/tree.edf"), deletion) << "into the trash";
        ExpectReset();
        ASSERT_EQ(chdir(startDir.c_str()), 0);
    }
}

// Deletion after a decryption, on containers made under the fixed random source.
class DecryptionDeletion : public WindowRequest {
protected:
    // "the original" in doc.txt, encrypted by the window under "right"; returns the container.
    std::string MakeContainer() {
        FixRandomSource();
        WriteFileBytes(plain, "the original");
        Request("right", plain, false, false, false);
        EXPECT_EQ(TakeBoxes().size(), 1u);
        return ReadFileBytes(container);
    }

    // The rows of the trash table, those with a folder of another user or the others.
    void RunTrashTable(bool anotherUsersFolders);

    const std::string plain = scratch / "doc.txt";
    const std::string container = plain + ".eff";
};

// Against this container "wrong0" betrays itself in the padding of the last block; "wrong5" (found
// by trying "wrong0", "wrong1", ... in turn) makes its LengthByte decode with a low half of 15,
// which leaves no padding to check, so the decryption seems to succeed.
TEST_F(DecryptionDeletion, AWrongPasswordThatShowsInThePaddingShowsDF2AndKeepsBothFiles) {
    const std::string bytes = MakeContainer();
    Request("wrong0", container, true, false, true);
    const auto boxes = TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    ExpectBox(boxes[0], BoxType::Error, "Erreur", "[32] Valeur de clé incorrecte (DF2)");
    EXPECT_EQ(ReadFileBytes(container), bytes) << "no deletion after a failure";
    EXPECT_EQ(ReadFileBytes(plain), "the original");
    EXPECT_FALSE(PathExists(Trash() + "/files/doc.txt.eff"));
    ExpectReset();
}

TEST_F(DecryptionDeletion, AnUndetectedWrongPasswordLeavesTheContainerInTheTrashForTheRightOne) {
    const std::string bytes = MakeContainer();
    Request("wrong5", container, true, false, true);
    const auto boxes = TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    ExpectBox(boxes[0], BoxType::Information, "Information", container + kDecrypted);
    EXPECT_NE(ReadFileBytes(plain), "the original") << "the wrong key went unseen";
    EXPECT_FALSE(PathExists(container));
    ExpectReset();

    ASSERT_EQ(ReadFileBytes(Trash() + "/files/doc.txt.eff"), bytes);
    const std::string info = ReadFileBytes(Trash() + "/info/doc.txt.eff.trashinfo");
    EXPECT_EQ(info.rfind("[Trash Info]\n", 0), 0u) << info;
    EXPECT_NE(info.find("\nPath=" + container + "\n"), std::string::npos) << info;
    EXPECT_NE(info.find("\nDeletionDate="), std::string::npos) << info;

    // Brought back from the trash, it gives up the original under the right password.
    ASSERT_EQ(rename((Trash() + "/files/doc.txt.eff").c_str(), container.c_str()), 0);
    Request("right", container, true, false, false);
    ASSERT_EQ(TakeBoxes().size(), 1u);
    EXPECT_EQ(ReadFileBytes(plain), "the original");
}

// Where a row of the trash table runs: the child's own folder, with the home and data folders of
// its user, the folder of the container on the home volume, and the mount point of another volume.
struct TrashPlace {
    std::string box;     // ends in "/"
    std::string volume;  // box + "volume": a tmpfs of the child's own, for rows on another volume
    std::string trash;   // the home trash
    std::string uid;     // of the user who decrypts
};

// The helpers below run in the row's child, where a failed expectation is not reported: a step
// that fails shows in the outcome the child reports instead.
void MakeFolder(const std::string& path, mode_t mode) {
    std::filesystem::create_directories(path);
    EXPECT_EQ(chmod(path.c_str(), mode), 0) << path;
}

// A trash folder with its two folders, of the given mode.
void MakeTrashFolder(const std::string& path, mode_t mode) {
    for (const std::string& folder : {path, path + "/files", path + "/info"}) MakeFolder(folder, mode);
}

void MakeLink(const std::string& target, const std::string& link) {
    EXPECT_EQ(symlink(target.c_str(), link.c_str()), 0) << link;
}

// A trash folder where one part ("" for the folder itself, "files" or "info") is a link to a
// real folder elsewhere, the rest real folders.
void MakeTrashWithLink(const std::string& trash, const std::string& part, const std::string& elsewhere) {
    std::filesystem::create_directories(std::filesystem::path(trash).parent_path());
    if (part.empty()) {
        MakeTrashFolder(elsewhere, 0700);
        MakeLink(elsewhere, trash);
        return;
    }
    MakeFolder(trash + (part == "files" ? "/info" : "/files"), 0700);
    MakeFolder(elsewhere, 0700);
    MakeLink(elsewhere, trash + "/" + part);
}

std::string LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char text[32] = {};
    localtime_r(&now, &local);
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); !from.empty() && at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

std::vector<std::string> RecordsBelow(const std::string& folder) {
    std::vector<std::string> records;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (!entry.is_symlink() && entry.is_regular_file() && entry.path().extension() == ".trashinfo")
            records.push_back(entry.path().string());
    std::sort(records.begin(), records.end());
    return records;
}

std::string ModeText(const std::string& path) {
    struct stat st{};
    char text[8] = {};
    std::snprintf(text, sizeof text, "%04o", lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777);
    return text;
}

// What a request left, one line each: the boxes it showed, every place below the box that holds
// the container's bytes, every record (its Path line, and whether one made by the request is
// dated in local time between `before` and `after`), and the modes of the trash folders that took
// the container. The box's own path is {box}, the container's {here}, the user's id {uid}.
std::string DescribeOutcome(const TrashPlace& place, const std::string& here, const std::string& bytes,
                            const std::vector<BoxRequest>& boxes, const std::vector<std::string>& recordsBefore,
                            const std::string& before, const std::string& after) {
    char* resolved = realpath(place.box.c_str(), nullptr);
    const std::string realBox = resolved != nullptr ? std::string(resolved) + "/" : place.box;
    std::free(resolved);
    const auto show = [&](std::string path) {
        if (path == here) return std::string("{here}");
        if (path.compare(0, place.box.size(), place.box) == 0) path = path.substr(place.box.size());
        ReplaceAll(path, ".Trash-" + place.uid, ".Trash-{uid}");
        ReplaceAll(path, ".Trash/" + place.uid, ".Trash/{uid}");
        return path;
    };
    std::vector<std::string> lines;
    for (const BoxRequest& box : boxes) {
        std::string text = box.text;
        ReplaceAll(text, here, "{here}");
        lines.push_back("box " + box.caption + ": " + text);
    }
    std::vector<std::string> found;
    std::string landed;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(place.box)) {
        if (entry.is_symlink() || !entry.is_regular_file() || ReadFileBytes(entry.path().string()) != bytes) continue;
        found.push_back("at " + show(entry.path().string()));
        if (entry.path().parent_path().filename() == "files") landed = entry.path().parent_path().parent_path().string();
    }
    std::sort(found.begin(), found.end());
    lines.insert(lines.end(), found.begin(), found.end());
    for (const std::string& record : RecordsBelow(place.box)) {
        const std::string text = ReadFileBytes(record);
        const std::size_t path = text.find("\nPath=");
        std::string line = "record " + show(record) + " " +
                           (path == std::string::npos ? "without Path" : text.substr(path + 1, text.find('\n', path + 1) - path - 1));
        ReplaceAll(line, "Path=" + realBox, "Path={box}/");
        if (std::find(recordsBefore.begin(), recordsBefore.end(), record) == recordsBefore.end()) {
            const std::size_t date = text.find("\nDeletionDate=");
            const std::string when = date == std::string::npos ? "" : text.substr(date + 14, 19);
            if (text.rfind("[Trash Info]\n", 0) != 0 || when < before || when > after)
                line += " but not a record of the request's local time: " + text;
        }
        lines.push_back(line);
    }
    if (!landed.empty())
        lines.push_back("modes " + ModeText(landed) + " " + ModeText(landed + "/files") + " " + ModeText(landed + "/info"));
    std::string report;
    for (const std::string& line : lines) report += line + "\n";
    return report;
}

// Where the container of a decryption goes with Deletion ticked, and which boxes show, for every
// kind of trash the container may meet. Each row runs in a child with a watchdog, since a trash
// that searched for a record name without end would hang the window, and as user 65534 when the
// tests run as root, so that the modes of the trash folders bind as they bind every user. Rows
// on another volume mount a tmpfs in the child's own mount namespace, and are skipped where that
// is not allowed. The rows with a folder that another user made (which needs root) run apart.
void DecryptionDeletion::RunTrashTable(bool anotherUsersFolders) {
    const std::string bytes = MakeContainer();
    ASSERT_EQ(unlink(plain.c_str()), 0);
    ASSERT_EQ(unlink(container.c_str()), 0);
    const std::string success = "box Information: {here}" + kDecrypted;
    const std::string refusal = "box Erreur: " + kCannotDelete + "{here}";
    const std::string homeTrash = "data/Trash";
    const std::string ownTrash = "volume/.Trash-{uid}";
    const std::string sharedTrash = "volume/.Trash/{uid}";
    const std::vector<std::string> stays = {success, refusal, "at {here}"};
    const auto inTrash = [&](const std::string& trash, const std::string& name, const std::string& path) {
        return std::vector<std::string>{success, "at " + trash + "/files/" + name,
                                        "record " + trash + "/info/" + name + ".trashinfo Path=" + path,
                                        "modes 0700 0700 0700"};
    };
    const std::string longName = std::string(246, 'n') + ".eff";
    using Setup = std::function<void(const TrashPlace&)>;
    const Setup nothing = [](const TrashPlace&) {};
    const auto linkInHomeTrash = [](const std::string& part) -> Setup {
        return [part](const TrashPlace& p) { MakeTrashWithLink(p.trash, part, p.box + "elsewhere"); };
    };
    const auto linkInOwnTrash = [](const std::string& part) -> Setup {
        return [part](const TrashPlace& p) { MakeTrashWithLink(p.volume + "/.Trash-" + p.uid, part, p.volume + "/mine"); };
    };
    struct Case {
        const char* name;
        bool otherVolume;
        std::string container;  // its name
        Setup setup;            // as the user who decrypts
        Setup byAnotherUser;    // first, as root
        std::vector<std::string> outcome;
        const char* mountOptions = "size=8m";
    };
    const std::vector<Case> cases = {
        {"a home trash, made at first use; the path in the record percent-encoded", false, "mon doc 100%é.eff", nothing,
         nullptr, inTrash(homeTrash, "mon doc 100%é.eff", "{box}/work/mon%20doc%20100%25%C3%A9.eff")},
        {"a name already in the home trash", false, "doc.txt.eff",
         [](const TrashPlace& p) {
             MakeTrashFolder(p.trash, 0700);
             WriteFileBytes(p.trash + "/files/doc.txt.eff", "an earlier one");
             WriteFileBytes(p.trash + "/info/doc.txt.eff.trashinfo",
                            "[Trash Info]\nPath=/earlier/doc.txt.eff\nDeletionDate=2020-01-01T00:00:00\n");
         },
         nullptr,
         {success, "at data/Trash/files/doc.txt.eff.2",
          "record data/Trash/info/doc.txt.eff.2.trashinfo Path={box}/work/doc.txt.eff",
          "record data/Trash/info/doc.txt.eff.trashinfo Path=/earlier/doc.txt.eff", "modes 0700 0700 0700"}},
        {"a file of that name in the home trash whose record was lost", false, "doc.txt.eff",
         [](const TrashPlace& p) {
             MakeTrashFolder(p.trash, 0700);
             WriteFileBytes(p.trash + "/files/doc.txt.eff", "an earlier one");
         },
         nullptr,
         {success, "at data/Trash/files/doc.txt.eff.2",
          "record data/Trash/info/doc.txt.eff.2.trashinfo Path={box}/work/doc.txt.eff", "modes 0700 0700 0700"}},
        {"a container name of 250 bytes, too long for its record", false, longName, nothing, nullptr, stays},
        {"a file where the home trash belongs", false, "doc.txt.eff",
         [](const TrashPlace& p) {
             MakeFolder(p.box + "data", 0700);
             WriteFileBytes(p.trash, "not a folder");
         },
         nullptr, stays},
        {"a link in place of the home trash", false, "doc.txt.eff", linkInHomeTrash(""), nullptr, stays},
        {"a link in place of the home trash's files", false, "doc.txt.eff", linkInHomeTrash("files"), nullptr, stays},
        {"a link in place of the home trash's info", false, "doc.txt.eff", linkInHomeTrash("info"), nullptr, stays},
        {"a home trash whose info the user cannot write in", false, "doc.txt.eff",
         [](const TrashPlace& p) {
             MakeTrashFolder(p.trash, 0700);
             MakeFolder(p.trash + "/info", 0500);
         },
         nullptr, stays},
        {"another volume without a trash: its .Trash-$uid is made", true, "doc.txt.eff", nothing, nullptr,
         inTrash(ownTrash, "doc.txt.eff", "docs/doc.txt.eff")},
        {"another volume with a sticky .Trash", true, "doc.txt.eff",
         [](const TrashPlace& p) { MakeFolder(p.volume + "/.Trash", 01777); }, nullptr,
         inTrash(sharedTrash, "doc.txt.eff", "docs/doc.txt.eff")},
        {"another volume with a .Trash without the sticky bit", true, "doc.txt.eff",
         [](const TrashPlace& p) { MakeFolder(p.volume + "/.Trash", 0777); }, nullptr,
         inTrash(ownTrash, "doc.txt.eff", "docs/doc.txt.eff")},
        {"another volume with a link in place of .Trash", true, "doc.txt.eff",
         [](const TrashPlace& p) {
             MakeFolder(p.volume + "/shared", 01777);
             MakeLink("shared", p.volume + "/.Trash");
         },
         nullptr, inTrash(ownTrash, "doc.txt.eff", "docs/doc.txt.eff")},
        {"another volume with a link in place of .Trash/$uid", true, "doc.txt.eff",
         [](const TrashPlace& p) {
             MakeFolder(p.volume + "/.Trash", 01777);
             MakeTrashWithLink(p.volume + "/.Trash/" + p.uid, "", p.volume + "/mine");
         },
         nullptr, inTrash(ownTrash, "doc.txt.eff", "docs/doc.txt.eff")},
        {"another volume whose .Trash/$uid another user made", true, "doc.txt.eff", nothing,
         [](const TrashPlace& p) {
             MakeFolder(p.volume + "/.Trash", 01777);
             MakeTrashFolder(p.volume + "/.Trash/" + p.uid, 0777);
         },
         inTrash(ownTrash, "doc.txt.eff", "docs/doc.txt.eff")},
        {"another volume whose .Trash-$uid another user made, mode 0777", true, "doc.txt.eff", nothing,
         [](const TrashPlace& p) { MakeTrashFolder(p.volume + "/.Trash-" + p.uid, 0777); }, stays},
        {"another volume whose .Trash-$uid of the user's is open to others", true, "doc.txt.eff",
         [](const TrashPlace& p) { MakeTrashFolder(p.volume + "/.Trash-" + p.uid, 0777); }, nullptr, stays},
        {"another volume with a link in place of .Trash-$uid", true, "doc.txt.eff", linkInOwnTrash(""), nullptr, stays},
        {"another volume with a link in place of the files of .Trash-$uid", true, "doc.txt.eff", linkInOwnTrash("files"),
         nullptr, stays},
        {"another volume without a free inode for the record", true, "doc.txt.eff",
         [](const TrashPlace& p) {
             MakeTrashFolder(p.volume + "/.Trash-" + p.uid, 0700);
             const auto makeEmpty = [](const std::string& path) {
                 const int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
                 return fd >= 0 && close(fd) == 0;
             };
             int made = 0;
             while (made < 1000 && makeEmpty(p.volume + "/filler" + std::to_string(made))) ++made;
             EXPECT_LT(made, 1000) << "the volume's inodes never ran out";
             EXPECT_EQ(unlink((p.volume + "/filler0").c_str()), 0) << "the one the decrypted file takes";
         },
         nullptr, stays, "size=1m,nr_inodes=32"},
    };

    const bool root = geteuid() == 0;
    std::vector<std::string> notRun;
    for (const Case& c : cases) {
        if ((c.byAnotherUser != nullptr) != anotherUsersFolders) continue;
        SCOPED_TRACE(c.name);
        ScratchDir box;
        const TrashPlace place{box.Path(), box / "volume", box / "data/Trash", root ? "65534" : std::to_string(geteuid())};
        ASSERT_EQ(mkdir(place.volume.c_str(), 0755), 0);
        if (root) {
            ASSERT_EQ(lchown(box.Path().c_str(), 65534, 65534), 0);
        }
        const std::string folder = c.otherVolume ? place.volume + "/docs" : box / "work";
        const std::string here = folder + "/" + c.container;
        constexpr std::int32_t kNoNamespace = 77;
        const std::int32_t result = RunInForkedChild({.watchdogSeconds = 20}, [&]() -> std::int32_t {
            const int report = open((box / "report").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (report < 0) return 1;
            if (c.otherVolume && (!EnterOwnMountNamespace() ||
                                  mount("tmpfs", place.volume.c_str(), "tmpfs", 0, c.mountOptions) != 0))
                return kNoNamespace;
            if (c.byAnotherUser) c.byAnotherUser(place);
            if (!DropToNobody()) return 2;
            for (const std::string& made : {folder, box / "home", box / "tmp"}) MakeFolder(made, 0700);
            setenv("HOME", (box / "home").c_str(), 1);
            setenv("XDG_DATA_HOME", (box / "data").c_str(), 1);
            setenv("TMPDIR", (box / "tmp").c_str(), 1);
            setenv("TZ", "QEV-03:30", 1);  // a local time that is not UTC
            tzset();
            WriteFileBytes(here, bytes);
            c.setup(place);
            if (chdir(folder.c_str()) != 0) return 3;  // nor may the container go below the current folder
            const std::vector<std::string> recordsBefore = RecordsBelow(place.box);
            const std::string before = LocalNow();
            Request("right", here, true, false, true);
            const std::string after = LocalNow();
            const std::string outcome =
                DescribeOutcome(place, here, bytes, TakeBoxes(), recordsBefore, before, after);
            const bool written = write(report, outcome.data(), outcome.size()) == static_cast<ssize_t>(outcome.size());
            return written ? 0 : 4;
        });
        if (result == kNoNamespace) {
            notRun.push_back(std::string(c.name) + " (no mount namespace for a test)");
            continue;
        }
        EXPECT_EQ(result, 0);
        std::string expected;
        for (const std::string& line : c.outcome) expected += line + "\n";
        EXPECT_EQ(ReadFileBytes(box / "report"), expected);
    }
    if (!notRun.empty()) {
        std::string names;
        for (const std::string& name : notRun) names += "\n  " + name;
        GTEST_SKIP() << "rows not run here:" << names;
    }
}

TEST_F(DecryptionDeletion, TheTrashTakesTheContainerOnlyWhereItIsSafeAndSaysWhenItCannot) { RunTrashTable(false); }

TEST_F(DecryptionDeletion, ATrashFolderThatAnotherUserMadeIsNeverUsed) {
    if (geteuid() != 0) GTEST_SKIP() << "making another user's folder needs root";
    RunTrashTable(true);
}

TEST_F(WindowRequest, DecryptDispatchesOnTheExtensionAloneNotOnFileOrDirectory) {
    const std::string plain = scratch / "f.txt";
    WriteFileBytes(plain, "content");
    const std::string key = KeyTextOf("pw");
    ASSERT_EQ(Engine.EncryptSingleFile(AnsiString(plain), key.c_str()), rcStreamEncrypted);
    ASSERT_EQ(unlink(plain.c_str()), 0);

    // Directory selected, ".eff" path: the single-file decryption runs.
    Request("pw", plain + ".eff", true, true, false);
    auto boxes = TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    ExpectBox(boxes[0], BoxType::Information, "Information", plain + ".eff" + kDecrypted);
    EXPECT_EQ(ReadFileBytes(plain), "content");

    // File selected, ".edf" path: the directory decryption runs.
    ScratchDir restore;
    MakeTree(scratch / "tree");
    ASSERT_EQ(Engine.EncryptDirectory(AnsiString(scratch / "tree"), key.c_str()), rcAppendDone);
    ASSERT_EQ(chdir(restore.Path().c_str()), 0);
    Request("pw", scratch / "tree.edf", true, false, false);
    boxes = TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    ExpectBox(boxes[0], BoxType::Information, "Information", scratch / "tree.edf" + kDecrypted);
    ExpectTree(restore / "tree");
    ASSERT_EQ(chdir(startDir.c_str()), 0);

    // Other extensions and short paths: the text of [05] alone, no engine call, nothing deleted.
    const std::string mixed = scratch / "f.txt.Eff";
    WriteFileBytes(mixed, ReadFileBytes(plain + ".eff"));
    ASSERT_EQ(chdir(scratch.Path().c_str()), 0);
    WriteFileBytes(scratch / "a.ef", "x");
    for (const std::string& path : {mixed, std::string("a.ef"), std::string("tree.edF")}) {
        SCOPED_TRACE(path);
        Request("pw", path, true, false, true);
        boxes = TakeBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        ExpectBox(boxes[0], BoxType::Error, "Erreur", kCannotDelete);
        ExpectReset();
    }
    EXPECT_TRUE(PathExists(mixed));
    EXPECT_FALSE(PathExists(scratch / "f.txt.E"));
    EXPECT_TRUE(PathExists(scratch / "a.ef"));
    ASSERT_EQ(chdir(startDir.c_str()), 0);
}

TEST_F(WindowRequest, EncryptDispatchesOnWhatThePathIsAndDeletesAsTheModeSays) {
    // File selected, a directory as path: the directory is encrypted, but deleting it as a file
    // fails and it stays.
    const std::string tree = scratch / "tree";
    MakeTree(tree);
    Request("pw", tree, false, false, true);
    auto boxes = TakeBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    ExpectBox(boxes[0], BoxType::Information, "Information", tree + kEncrypted);
    ExpectBox(boxes[1], BoxType::Error, "Erreur", kCannotDelete + tree);
    EXPECT_TRUE(PathExists(tree + ".edf"));
    ExpectTree(tree);
    ExpectReset();

    // Directory selected, a file as path: the file is encrypted; DeleteTree finds no directory.
    const std::string plain = scratch / "p.txt";
    WriteFileBytes(plain, "p");
    Request("pw", plain, false, true, true);
    boxes = TakeBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    ExpectBox(boxes[0], BoxType::Information, "Information", plain + kEncrypted);
    ExpectBox(boxes[1], BoxType::Error, "Erreur", kCannotDelete + plain);
    EXPECT_TRUE(PathExists(plain + ".eff"));
    EXPECT_EQ(ReadFileBytes(plain), "p");

    // A path that names nothing goes to the single-file encryption, which cannot open it.
    Request("pw", scratch / "nothing", false, true, true);
    boxes = TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    ExpectBox(boxes[0], BoxType::Error, "Erreur", "[09] Le fichier d'entrée n'a pu être ouvert");
}

TEST_F(WindowRequest, MissingPasswordOrPathShowsMessageOneAndKeepsTheLastDirectory) {
    const AnsiString lastDir = PasswordDlg->LastDir;
    struct Case {
        const char* name;
        const char* password;
        const char* path;
    };
    const Case cases[] = {{"no path", "pw", ""}, {"no password", "", "/tmp/x"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Type(PasswordDlg->Password, "pw");
        Type(PasswordDlg->Edit, "/tmp/x");  // OK shows, then one field is emptied again
        if (*c.password == '\0') PasswordDlg->Password->Clear();
        if (*c.path == '\0') PasswordDlg->Edit->Text = "";
        Click(PasswordDlg->OKBtn);
        const auto boxes = TakeBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        ExpectBox(boxes[0], BoxType::Error, "Erreur",
                  "[01] QEV ne peut continuer car il manque un paramètre (nom de fichier ou mot de passe");
        EXPECT_EQ(PasswordDlg->LastDir, lastDir);
        ExpectReset();
    }
}

TEST_F(WindowRequest, PasswordIsHashedAsWindows1252AndRefusedWhenItCannotBe) {
    const std::string plain = scratch / "w.txt";
    WriteFileBytes(plain, "w");
    // The random source seeds itself through the hasher on its first draw; draw once now, so that
    // what the hasher holds after the request is the request's own doing.
    WriteFileBytes(scratch / "seed.txt", "s");
    ASSERT_EQ(Engine.EncryptSingleFile(AnsiString(scratch / "seed.txt"), KeyTextOf("s").c_str()), rcStreamEncrypted);

    // A character Windows-1252 lacks: the hash fails and nothing is encrypted.
    Request("snow☃man", plain, false, false, true);
    auto boxes = TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    ExpectBox(boxes[0], BoxType::Error, "Erreur", "[02] QEV ne peut continuer car le hachage du mot de passe a échoué");
    EXPECT_FALSE(PathExists(plain + ".eff"));
    EXPECT_TRUE(PathExists(plain));
    ExpectReset();

    // "é€" typed is the bytes E9 80: the engine, given that key, must read the container.
    Request("é€", plain, false, false, false);
    boxes = TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    ExpectBox(boxes[0], BoxType::Information, "Information", plain + kEncrypted);
    const std::string leftInHasher(Hasher.HexText);
    ASSERT_EQ(unlink(plain.c_str()), 0);
    const std::string key = KeyTextOf("\xE9\x80");
    EXPECT_EQ(leftInHasher.find(key), std::string::npos) << "the key must not stay in the hasher";
    EXPECT_EQ(Engine.DecryptSingleFile(AnsiString(plain + ".eff"), key.c_str()), rcStreamDecrypted);
    EXPECT_EQ(ReadFileBytes(plain), "w");
}

TEST_F(WindowRequest, OnlyTheFirst1024PasswordCharactersCount) {
    const std::string plain = scratch / "long.txt";
    WriteFileBytes(plain, "long");
    const std::string base(1024, 'k');
    // Set rather than typed: a thousand key events add nothing the typing tests do not cover.
    auto run = [&](const std::string& password, const std::string& path, bool decrypt) {
        PasswordDlg->Password->Text = password.c_str();
        PasswordDlg->Edit->Text = path.c_str();
        Click(decrypt ? PasswordDlg->DecryptButton : PasswordDlg->EncryptButton);
        Click(PasswordDlg->OKBtn);
        return TakeBoxes();
    };
    ASSERT_EQ(run(base + "first", plain, false).size(), 1u);
    ASSERT_EQ(unlink(plain.c_str()), 0);

    auto boxes = run(base + "other", plain + ".eff", true);
    ASSERT_EQ(boxes.size(), 1u);
    ExpectBox(boxes[0], BoxType::Information, "Information", plain + ".eff" + kDecrypted);  // what follows the 1024th did not count
    EXPECT_EQ(ReadFileBytes(plain), "long");

    // The 1024th character does count. Under the fixed random source the 1023-character password
    // shows in the padding of this container (a wrong key can go unseen, see DecryptionDeletion).
    FixRandomSource();
    WriteFileBytes(plain, "long");
    ASSERT_EQ(run(base, plain, false).size(), 1u);
    boxes = run(base.substr(0, 1023), plain + ".eff", true);
    ASSERT_EQ(boxes.size(), 1u);
    ExpectBox(boxes[0], BoxType::Error, "Erreur", "[32] Valeur de clé incorrecte (DF2)");
}

// Runs an action when a box is shown, then answers it as scripted: what the user's other programs
// may do while a box waits.
class ActingInteraction : public ScriptedInteraction {
public:
    std::function<void(const BoxRequest&)> onBox;
    BoxButton ShowBox(const BoxRequest& request) override {
        if (onBox) onBox(request);
        return ScriptedInteraction::ShowBox(request);
    }
};

TEST_F(WindowRequest, DeletionAfterADirectoryEncryptionKeepsWhatChangedSinceItWasReadAndNamesTheRoot) {
    struct Case {
        const char* name;
        bool duringEncryption;  // else while the success box is open
        std::function<void(const std::string& tree)> change;
        const char* kept;     // relative to the tree
        std::string content;  // what it holds afterwards
    };
    const auto setMtimeLater = [](const std::string& path) {
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        timespec times[2] = {st.st_atim, st.st_mtim};
        times[1].tv_sec += 1;
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    const Case cases[] = {
        {"written during the encryption", true, [](const std::string& t) { WriteFileBytes(t + "/late.txt", "late"); },
         "late.txt", "late"},
        {"written into a new folder during the encryption", true,
         [](const std::string& t) {
             ASSERT_EQ(mkdir((t + "/new").c_str(), 0755), 0);
             WriteFileBytes(t + "/new/deep.txt", "deep");
         },
         "new/deep.txt", "deep"},
        {"written into an empty folder while the box is open", false,
         [](const std::string& t) { WriteFileBytes(t + "/sub/empty/late.txt", "late"); }, "sub/empty/late.txt", "late"},
        {"grown after it was read", false,
         [](const std::string& t) { WriteFileBytes(t + "/a.txt", "alpha and more"); }, "a.txt", "alpha and more"},
        {"rewritten at the same size", false,
         [&](const std::string& t) {
             WriteFileBytes(t + "/a.txt", "ALPHA");
             setMtimeLater(t + "/a.txt");
         },
         "a.txt", "ALPHA"},
        {"rewritten in place at the same size, its modification time put back", false,
         [](const std::string& t) { RewriteKeepingTimes(t + "/a.txt", "ALPHA"); }, "a.txt", "ALPHA"},
        {"replaced by another file of the same size and time", false,
         [](const std::string& t) {
             struct stat st {};
             ASSERT_EQ(stat((t + "/a.txt").c_str(), &st), 0);
             WriteFileBytes(t + "/a.new", "ALPHA");
             const timespec times[2] = {st.st_atim, st.st_mtim};
             ASSERT_EQ(utimensat(AT_FDCWD, (t + "/a.new").c_str(), times, 0), 0);
             ASSERT_EQ(rename((t + "/a.new").c_str(), (t + "/a.txt").c_str()), 0);
         },
         "a.txt", "ALPHA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir work;
        const std::string tree = work / "tree";
        MakeTree(tree);
        ActingInteraction acting;
        bool changed = false;
        acting.onBox = [&](const BoxRequest& box) {
            if (!c.duringEncryption && box.type == BoxType::Information && !changed) {
                changed = true;
                c.change(tree);
            }
        };
        // The digest step comes after every file was read.
        ProgressWatch watch([&](ProgressOp op, const AnsiString& text) {
            if (c.duringEncryption && op == ProgressStep && text == "20" && !changed) {
                changed = true;
                c.change(tree);
            }
        });

        Request("mot de passe", tree, false, true, true);
        ASSERT_TRUE(changed);
        ASSERT_EQ(acting.boxes.size(), 2u);
        ExpectBox(acting.boxes[0], BoxType::Information, "Information", tree + kEncrypted);
        ExpectBox(acting.boxes[1], BoxType::Error, "Erreur", kCannotDelete + tree);
        EXPECT_EQ(ReadFileBytes(tree + "/" + c.kept), c.content);
        EXPECT_TRUE(PathExists(tree + ".edf"));
        // What the container holds, unchanged, is gone, and so is every folder left empty.
        for (const char* gone : {"/.hidden", "/sub/b.bin"}) EXPECT_FALSE(PathExists(tree + gone)) << gone;
        EXPECT_EQ(PathExists(tree + "/a.txt"), std::string(c.kept) == "a.txt");
        EXPECT_EQ(PathExists(tree + "/sub"), std::string(c.kept) == "sub/empty/late.txt");
        ExpectReset();
    }
}

TEST_F(WindowRequest, DeletionAfterAFileEncryptionRemovesOnlyTheFileThatWasRead) {
    ScratchDir outside;
    struct Case {
        const char* name;
        bool link;  // the path is a link to a file outside, which the encryption reads
        std::function<void(const std::string& path)> change;  // while the success box is open
        std::string content;  // what the path holds afterwards; empty: it is gone
    };
    const Case cases[] = {
        {"unchanged", false, nullptr, ""},
        {"a newer version renamed over it while the box is open", false,
         [](const std::string& path) {
             WriteFileBytes(path + ".new", "newer version");
             ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
         },
         "newer version"},
        {"rewritten in place at the same size, its modification time put back", false,
         [](const std::string& path) { RewriteKeepingTimes(path, "ALPHA"); }, "ALPHA"},
        {"a link as the path", true, nullptr, "alpha"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = scratch / "note.txt";
        const std::string target = outside / "note.txt";
        WriteFileBytes(c.link ? target : path, "alpha");
        if (c.link) {
            ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
        }
        ActingInteraction acting;
        acting.onBox = [&](const BoxRequest& box) {
            if (box.type == BoxType::Information && c.change) c.change(path);
        };

        Request("mot de passe", path, false, false, true);
        ASSERT_GE(acting.boxes.size(), 1u);
        ExpectBox(acting.boxes[0], BoxType::Information, "Information", path + kEncrypted);
        ASSERT_EQ(acting.boxes.size(), c.content.empty() ? 1u : 2u);
        if (!c.content.empty()) ExpectBox(acting.boxes[1], BoxType::Error, "Erreur", kCannotDelete + path);
        EXPECT_EQ(PathExists(path), !c.content.empty());
        if (!c.content.empty()) {
            EXPECT_EQ(ReadFileBytes(path), c.content);
        }
        if (c.link) {
            struct stat st {};
            EXPECT_TRUE(lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) << "the link stays a link";
            EXPECT_EQ(ReadFileBytes(target), "alpha") << "what it names stays";
        }
        EXPECT_TRUE(PathExists(path + ".eff"));
        ExpectReset();
        std::remove(path.c_str());
        std::remove((path + ".eff").c_str());
    }
}

TEST_F(WindowRequest, DecliningTheOverwriteQuestionShowsNothingMoreAndDeletesNothing) {
    const std::string tree = scratch / "tree";
    MakeTree(tree);
    WriteFileBytes(tree + ".edf", "older container");
    script.AnswerBox(BoxButton::No);
    Request("pw", tree, false, true, true);
    const auto boxes = TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].type, BoxType::Confirmation);
    EXPECT_EQ(boxes[0].caption, "Confirmation");
    EXPECT_EQ(boxes[0].text, "Le fichier de destination existe : voulez-vous l'écraser ?");
    EXPECT_EQ(boxes[0].buttons, (std::vector<BoxButton>{BoxButton::Yes, BoxButton::No}));
    EXPECT_EQ(ReadFileBytes(tree + ".edf"), "older container");
    ExpectTree(tree);
    ExpectReset();
}

// DeleteTree removes what the last directory encryption put into its container, and nothing else.
class DeleteTree : public WindowRequest {
protected:
    // As a request does it: the engine then holds what the container holds.
    static void Encrypt(const std::string& tree) {
        ASSERT_EQ(Engine.EncryptDirectory(AnsiString(tree), KeyTextOf("pw").c_str()), rcAppendDone);
    }
};

TEST_F(DeleteTree, RemovesAWholeEncryptedTreeWithHiddenFilesAndEmptyDirectories) {
    for (const char* suffix : {"", "/"}) {
        SCOPED_TRACE(*suffix ? "path ending in /" : "plain path");
        const std::string tree = scratch / "tree";
        MakeTree(tree);
        ASSERT_EQ(mkdir((tree + "/.hiddendir").c_str(), 0755), 0);
        WriteFileBytes(tree + "/.hiddendir/x", "x");
        Encrypt(tree);
        EXPECT_TRUE(PasswordDlg->DeleteTree(AnsiString(tree + suffix)));
        EXPECT_FALSE(PathExists(tree));
        ASSERT_EQ(unlink((tree + ".edf").c_str()), 0);
    }
}

TEST_F(DeleteTree, TouchesNothingButTheRootOfTheLastContainerThatWasWritten) {
    const std::string tree = scratch / "tree";
    const std::string other = scratch / "other";
    MakeTree(tree);
    MakeTree(other);
    Encrypt(tree);
    EXPECT_FALSE(PasswordDlg->DeleteTree(AnsiString(other)));
    EXPECT_FALSE(PasswordDlg->DeleteTree(AnsiString(scratch / "absent")));
    ExpectTree(other);
    ExpectTree(tree);

    // An encryption that fails (a folder in the container's place) forgets the one before it.
    ASSERT_EQ(unlink((tree + ".edf").c_str()), 0);
    ASSERT_EQ(mkdir((tree + ".edf").c_str(), 0755), 0);
    EXPECT_EQ(Engine.EncryptDirectory(AnsiString(tree), KeyTextOf("pw").c_str()), rcAppendTargetOpenFailed);
    EXPECT_FALSE(PasswordDlg->DeleteTree(AnsiString(tree)));
    ExpectTree(tree);
}

TEST_F(DeleteTree, AReadOnlyFileStaysWithItsFoldersAndTheRestGoes) {
    const std::string tree = scratch / "tree";
    MakeTree(tree);
    WriteFileBytes(tree + "/sub/locked", "locked");
    SetWritable(tree + "/sub/locked", false);
    Encrypt(tree);
    EXPECT_FALSE(PasswordDlg->DeleteTree(AnsiString(tree)));
    EXPECT_EQ(ReadFileBytes(tree + "/sub/locked"), "locked");
    EXPECT_FALSE(PathExists(tree + "/a.txt"));
    EXPECT_FALSE(PathExists(tree + "/sub/b.bin"));
    EXPECT_FALSE(PathExists(tree + "/sub/empty"));
    // Made writable, it is no longer the file that was read: a change of mode moves the change
    // time, as any change does, and the file stays with its folders.
    WaitUntilChangeTimeCanMove(tree + "/sub/locked");
    SetWritable(tree + "/sub/locked", true);
    EXPECT_FALSE(PasswordDlg->DeleteTree(AnsiString(tree)));
    EXPECT_EQ(ReadFileBytes(tree + "/sub/locked"), "locked");
}

TEST_F(DeleteTree, LeavesLinksAndWhatTheyNameAlsoWhereTheyReplacedWhatWasEncrypted) {
    ScratchDir outside;
    WriteFileBytes(outside / "precious", "alpha");  // the content of tree/a.txt
    ASSERT_EQ(mkdir((outside / "dir").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((outside / "dir/empty").c_str(), 0755), 0);     // like tree/sub/empty
    WriteFileBytes(outside / "dir/b.bin", PatternBytes(70000, 3));  // the content of tree/sub/b.bin
    WriteFileBytes(outside / "linked", "linked");

    const std::string tree = scratch / "tree";
    MakeTree(tree);
    ASSERT_EQ(symlink((outside / "linked").c_str(), (tree + "/link").c_str()), 0);
    Encrypt(tree);
    // After the encryption, a file and a folder of the tree are swapped for links to lookalikes.
    ASSERT_EQ(unlink((tree + "/a.txt").c_str()), 0);
    ASSERT_EQ(symlink((outside / "precious").c_str(), (tree + "/a.txt").c_str()), 0);
    ASSERT_EQ(rename((tree + "/sub").c_str(), (tree + "/moved").c_str()), 0);
    ASSERT_EQ(symlink((outside / "dir").c_str(), (tree + "/sub").c_str()), 0);

    EXPECT_FALSE(PasswordDlg->DeleteTree(AnsiString(tree)));
    EXPECT_EQ(ReadFileBytes(outside / "precious"), "alpha");
    EXPECT_EQ(ReadFileBytes(outside / "dir/b.bin"), PatternBytes(70000, 3));
    EXPECT_TRUE(PathExists(outside / "dir/empty"));
    EXPECT_EQ(ReadFileBytes(outside / "linked"), "linked");
    EXPECT_TRUE(PathExists(tree + "/a.txt"));
    EXPECT_TRUE(PathExists(tree + "/sub"));
    EXPECT_TRUE(PathExists(tree + "/link"));
    EXPECT_FALSE(PathExists(tree + "/.hidden")) << "what the container holds, unchanged, is removed";
}

TEST_F(DeleteTree, ARequestThatEncryptedASingleFileNeverUsesAnEarlierTreesRecord) {
    // A tree encrypted without deletion, then set aside with its container gone: its files are
    // in no container any more.
    const std::string tree = scratch / "tree";
    const std::string aside = scratch / "aside";
    MakeTree(tree);
    Request("pw", tree, false, true, false);
    ASSERT_EQ(TakeBoxes().size(), 1u);
    ASSERT_EQ(unlink((tree + ".edf").c_str()), 0);
    ASSERT_EQ(rename(tree.c_str(), aside.c_str()), 0);

    // A file of the same name is encrypted with Directory and Deletion ticked; while the success
    // box is open, the old tree comes back under that name, unchanged.
    WriteFileBytes(tree, "a plain file");
    ActingInteraction acting;
    acting.onBox = [&](const BoxRequest& box) {
        if (box.type != BoxType::Information) return;
        ASSERT_EQ(unlink(tree.c_str()), 0);
        ASSERT_EQ(rename(aside.c_str(), tree.c_str()), 0);
    };
    Request("pw", tree, false, true, true);
    ASSERT_EQ(acting.boxes.size(), 2u);
    ExpectBox(acting.boxes[0], BoxType::Information, "Information", tree + kEncrypted);
    ExpectBox(acting.boxes[1], BoxType::Error, "Erreur", kCannotDelete + tree);
    ExpectTree(tree);
    ExpectReset();
}

TEST_F(DeleteTree, AfterADirectoryEncryptionTheWindowReportsWhatStayed) {
    ScratchDir outside;
    WriteFileBytes(outside / "precious", "precious");
    const std::string tree = scratch / "tree";
    MakeTree(tree);
    ASSERT_EQ(symlink((outside / "precious").c_str(), (tree + "/link").c_str()), 0);

    Request("pw", tree, false, true, true);
    const auto boxes = TakeBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    ExpectBox(boxes[0], BoxType::Information, "Information", tree + kEncrypted);
    ExpectBox(boxes[1], BoxType::Error, "Erreur", kCannotDelete + tree);
    EXPECT_TRUE(PathExists(tree + "/link"));
    EXPECT_EQ(ReadFileBytes(outside / "precious"), "precious");
    ExpectReset();
}

}  // namespace

namespace {

// Answers like the scripted interaction, but raises from the success box, as a failing class
// library call inside a request would.
class ThrowingOnInformation : public ScriptedInteraction {
public:
    BoxButton ShowBox(const BoxRequest& request) override {
        if (request.type == BoxType::Information) throw Exception("box failed");
        return ScriptedInteraction::ShowBox(request);
    }
};

TEST_F(WindowRequest, AnExceptionEndsTheRequestWhereItIsRaisedAndTheWindowKeepsItsState) {
    const std::string plain = scratch / "x.txt";
    WriteFileBytes(plain, "x");
    ThrowingOnInformation throwing;
    Request("pw", plain, false, false, true);
    ASSERT_EQ(throwing.boxes.size(), 1u);
    ExpectBox(throwing.boxes[0], BoxType::Exception, "Talvorin (QEV)", "box failed");
    EXPECT_TRUE(PathExists(plain)) << "no deletion after the exception";
    EXPECT_EQ(PasswordDlg->Password->Text, "pw");
    EXPECT_EQ(PasswordDlg->Edit->Text, AnsiString(plain));
    EXPECT_TRUE(PasswordDlg->Deletion->Checked);
    EXPECT_TRUE(PasswordDlg->OKBtn->Visible);
    EXPECT_EQ(PasswordDlg->LastDir, AnsiString(scratch.Path()));
}

}  // namespace
