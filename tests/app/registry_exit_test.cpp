// The window's registry work and its exit, in a child process (the exit ends the process): the
// associations written at start, the old keys removed, the last directory stored at exit and
// restored by the next start, the temporary files deleted, exit code 0 from every way out (a
// close during a directory operation included), and the associations published to the desktop.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/rtl/cp1252.h"
#include "platform/rtl/tempfolder.h"
#include "platform/vcl/registry.h"
#include "platform/vcl/registry_store.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

#ifdef QEV_TEST_DRIVER

namespace {

// One child's world: its own registry store, desktop databases and temporary folder. The test
// process reads the same store by pointing its XDG_CONFIG_HOME there too.
class StartAndExitTest : public ::testing::Test {
protected:
    StartAndExitTest() {
        std::filesystem::create_directories(Config() + "/qev");
        std::filesystem::create_directories(Temp());
        const char* saved = std::getenv("XDG_CONFIG_HOME");
        savedConfig_ = saved ? saved : "";
        setenv("XDG_CONFIG_HOME", Config().c_str(), 1);
    }
    ~StartAndExitTest() override { setenv("XDG_CONFIG_HOME", savedConfig_.c_str(), 1); }

    std::string Config() const { return dir_ / "config"; }
    std::string Data() const { return dir_ / "data"; }
    std::string Temp() const { return dir_ / "temp"; }

    // A watchdog ends a start that hangs, so that it fails the test instead of stopping it.
    ProgramRun Start(const std::vector<std::string>& args, const std::string& program = QEV_TEST_DRIVER,
                     std::optional<std::int64_t> fileSizeLimit = std::nullopt) {
        return RunProgram(program, args,
                          {.environment = {"XDG_CONFIG_HOME=" + Config(), "XDG_DATA_HOME=" + Data(),
                                           "QEV_DRIVER_TEMP=" + Temp(), "QT_QPA_PLATFORM=offscreen"},
                           .limits = {.fileSizeLimit = fileSizeLimit, .watchdogSeconds = 30},
                           .collected = Collected::OutputOnly});
    }

    void Seed(const std::string& regedit) { WriteFileBytes(Config() + "/qev/registry.reg", regedit); }

    static AnsiString Read(HKEY root, const AnsiString& key, const AnsiString& value) {
        TRegistry reg;
        reg.RootKey = root;
        if (!reg.OpenKey(key, false)) return "<no key>";
        if (!reg.ValueExists(value)) return "<no value>";
        return reg.ReadString(value);
    }
    static bool Exists(HKEY root, const AnsiString& key) {
        TRegistry reg;
        reg.RootKey = root;
        return reg.KeyExists(key);
    }

    ScratchDir dir_;

private:
    std::string savedConfig_;
};

// Keys of an older version, and last run's per-user keys, each with a sub-key of its own.
const char* const kOldKeys =
    "REGEDIT4\n\n"
    "[HKEY_CLASSES_ROOT\\Encrypted_File_Format\\shell\\open\\command]\n@=\"old\"\n\n"
    "[HKEY_CLASSES_ROOT\\Encrypted_Directory_Format\\shell]\n@=\"old\"\n\n"
    "[HKEY_CURRENT_USER\\QEV\\Settings]\n\"x\"=\"1\"\n\n"
    "[HKEY_CURRENT_USER\\Software\\QEV]\n\"stale\"=\"1\"\n\n"
    "[HKEY_CURRENT_USER\\Software\\QEV\\Old]\n@=\"1\"\n\n"
    "[HKEY_CURRENT_USER\\Software\\Kept]\n@=\"neighbour\"\n\n";

TEST_F(StartAndExitTest, StartWritesTheAssociationsAndRemovesTheOldKeys) {
    struct Case {
        const char* name;
        bool applicationsKey;  // whether HKEY_CLASSES_ROOT\Applications exists before the start
    };
    for (const Case c : {Case{"Applications present", true}, Case{"Applications missing", false}}) {
        SCOPED_TRACE(c.name);
        Seed(std::string(kOldKeys) + (c.applicationsKey ? "[HKEY_CLASSES_ROOT\\Applications]\n\n" : ""));
        const ProgramRun child = Start({"stay"});
        EXPECT_EQ(child.exitCode, 3) << child.output;

        const AnsiString command = AnsiString("\"") + QEV_TEST_DRIVER + "\" \"%1\"";
        EXPECT_EQ(Read(HKEY_CLASSES_ROOT, "\\.eff", ""), "EncryptedFileFormat");
        EXPECT_EQ(Read(HKEY_CLASSES_ROOT, "\\EncryptedFileFormat", ""), "Encrypted File Format");
        EXPECT_EQ(Read(HKEY_CLASSES_ROOT, "\\EncryptedFileFormat\\shell\\open\\command", ""), command);
        EXPECT_EQ(Read(HKEY_CLASSES_ROOT, "\\.edf", ""), "EncryptedDirectoryFormat");
        EXPECT_EQ(Read(HKEY_CLASSES_ROOT, "\\EncryptedDirectoryFormat", ""), "Encrypted Directory Format");
        EXPECT_EQ(Read(HKEY_CLASSES_ROOT, "\\EncryptedDirectoryFormat\\shell\\open\\command", ""), command);
        // Row 9 opens its key without creating it.
        if (c.applicationsKey) {
            EXPECT_EQ(Read(HKEY_CLASSES_ROOT, "\\Applications", ""), QEV_TEST_DRIVER);
        } else {
            EXPECT_FALSE(Exists(HKEY_CLASSES_ROOT, "\\Applications"));
        }

        EXPECT_FALSE(Exists(HKEY_CLASSES_ROOT, "\\Encrypted_File_Format"));
        EXPECT_FALSE(Exists(HKEY_CLASSES_ROOT, "\\Encrypted_Directory_Format"));
        EXPECT_FALSE(Exists(HKEY_CURRENT_USER, "\\QEV"));
        EXPECT_FALSE(Exists(HKEY_CURRENT_USER, "\\Software\\QEV"));
        EXPECT_EQ(Read(HKEY_CURRENT_USER, "\\Software\\Kept", ""), "neighbour");
        EXPECT_EQ(child.output.find("Box="), std::string::npos) << "a start reports nothing";
    }
}

TEST_F(StartAndExitTest, EveryWayOutStoresTheLastDirectoryAndEndsWithZero) {
    struct Case {
        const char* action;
        const char* lastDir;
    };
    const Case cases[] = {
        {"quit", "/home/user/documents"},
        {"close", "/tmp/with blank"},
        {"sysclose", "/srv/r\xC3\xA9sum\xC3\xA9"},  // UTF-8 on the command line, Windows-1252 inside
        {"quit", ""},                                // an empty last directory is stored as it is
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " with \"" + c.lastDir + "\"");
        Seed(std::string(kOldKeys));
        WriteFileBytes(Temp() + "/keep.me", "not ours to delete");
        const ProgramRun child = Start({c.action, c.lastDir});
        EXPECT_EQ(child.exitCode, 0) << child.output;

        TRegistry reg;
        reg.RootKey = HKEY_CURRENT_USER;
        ASSERT_TRUE(reg.OpenKey("Software\\QEV", false));
        ASSERT_TRUE(reg.ValueExists("last directory"));
        EXPECT_EQ(AnsiToUtf8(reg.ReadString("last directory")), c.lastDir);
        EXPECT_FALSE(reg.ValueExists("stale")) << "the key was deleted at start and made anew";
        EXPECT_FALSE(reg.KeyExists("Old"));

        EXPECT_FALSE(PathExists(Temp() + "/qev.tmp"));
        EXPECT_FALSE(PathExists(Temp() + "/qev.eff"));
        EXPECT_TRUE(PathExists(Temp() + "/keep.me"));
        EXPECT_EQ(child.output.find("Box="), std::string::npos) << child.output;
    }
}

// A killed run leaves its private temporary folder behind, and with it what it had decrypted (a
// manifest lists every file name in clear): the next start removes it at once, not only when that
// run's first operation or exit makes a folder of its own. The driver's engine works in a test
// folder, so only the start can have removed it.
TEST_F(StartAndExitTest, StartRemovesTheTemporaryFolderOfAKilledRun) {
    const std::string base = dir_ / "tmpdir";
    ASSERT_TRUE(std::filesystem::create_directories(base));
    if (!KeepsUserAttributes(base)) GTEST_SKIP() << "the file system of " << base << " keeps no user attributes";
    HoldingChild run([&] {
        ::setenv("TMPDIR", base.c_str(), 1);
        WriteFileBytes(TempFolder().bytes() + "qev.tmp", "photos\\a==32");
    });
    run.Kill();
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(base)) left.push_back(entry.path().string());
    ASSERT_EQ(left.size(), 1u) << "the killed run's folder";
    const std::string killed = left[0];
    ASSERT_TRUE(PathExists(killed + "/qev.tmp"));
    const ProgramRun child = RunProgram(QEV_TEST_DRIVER, {"quit", "/home"},
        {.environment = {"XDG_CONFIG_HOME=" + Config(), "XDG_DATA_HOME=" + Data(), "QEV_DRIVER_TEMP=" + Temp(),
                         "QT_QPA_PLATFORM=offscreen", "TMPDIR=" + base},
         .limits = {.watchdogSeconds = 30},
         .collected = Collected::OutputOnly});
    EXPECT_EQ(child.exitCode, 0) << child.output;
    EXPECT_FALSE(PathExists(killed));
}

// A close asked for while a directory operation runs waits for the whole request (the success box
// and the deletion of the source included), then ends the program through its normal exit. On an
// X server the window manager's request comes as X delivers it, in the success box's event loop.
TEST_F(StartAndExitTest, ACloseDuringADirectoryOperationIsCarriedOutOnceTheRequestHasEnded) {
    struct Case {
        const char* name;
        const char* action;
        bool xServer;
    };
    const Case cases[] = {
        {"OK clicked", "closeduring", false},
        {"Enter pressed", "closeduringenter", false},
        {"OK clicked, on an X server", "closeduring", true},
    };
    const std::string xvfbRun = "/usr/bin/xvfb-run";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.xServer && access(xvfbRun.c_str(), X_OK) != 0) GTEST_SKIP() << "xvfb-run is not installed";
        const std::string tree = dir_ / "tree";
        std::filesystem::create_directories(tree + "/sub/empty");
        WriteFileBytes(tree + "/a.txt", "alpha");
        WriteFileBytes(tree + "/sub/b.bin", PatternBytes(5000, 2));

        std::vector<std::string> args{c.action, tree};
        if (c.xServer) args.insert(args.begin(), {"-a", QEV_TEST_DRIVER});
        const ProgramRun child =
            RunProgram(c.xServer ? xvfbRun : std::string(QEV_TEST_DRIVER), args,
                       {.environment = {"XDG_CONFIG_HOME=" + Config(), "XDG_DATA_HOME=" + Data(),
                                        "QEV_DRIVER_TEMP=" + Temp(),
                                        std::string("QT_QPA_PLATFORM=") + (c.xServer ? "xcb" : "offscreen")},
                        .collected = Collected::OutputOnly});
        EXPECT_EQ(child.exitCode, 0) << child.output;
        EXPECT_NE(child.output.find("Box=Information|" + tree + " a été chiffré correctement avec l'AES\n"),
                  std::string::npos)
            << child.output;
        EXPECT_EQ(child.output.find("Watchdog"), std::string::npos) << "the close was lost";
        EXPECT_FALSE(PathExists(tree)) << "the request was cut short before its deletion";
        EXPECT_TRUE(PathExists(tree + ".edf"));
        EXPECT_EQ(AnsiToUtf8(Read(HKEY_CURRENT_USER, "Software\\QEV", "last directory")), dir_.Path());
        EXPECT_FALSE(PathExists(Temp() + "/qev.eff")) << "the normal exit deletes it";
        std::filesystem::remove(tree + ".edf");
    }
}

TEST_F(StartAndExitTest, NextStartRestoresTheLastDirectoryThenDeletesIt) {
    struct Case {
        const char* name;
        const char* stored;  // the "Software\QEV" key as the previous exit left it, or ""
        const char* lastDir;
    };
    const Case cases[] = {
        {"stored by the last exit", "\"last directory\"=\"/srv/data\"\n", "/srv/data"},
        {"stored empty", "\"last directory\"=\"\"\n", ""},
        {"key without the value", "\"other\"=\"x\"\n", "/"},
        {"value of another type", "\"last directory\"=dword:00000001\n", "/"},
        {"no key", nullptr, "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Seed(c.stored ? std::string("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\QEV]\n") + c.stored : "REGEDIT4\n");
        const ProgramRun child = Start({"stay"});
        EXPECT_EQ(child.exitCode, 3);
        EXPECT_NE(child.output.find(std::string("LastDir=") + c.lastDir + "\n"), std::string::npos) << child.output;
        EXPECT_FALSE(Exists(HKEY_CURRENT_USER, "Software\\QEV"));
    }
    // And a whole round: what one run stores at Quit, the next one starts with.
    Seed("REGEDIT4\n");
    EXPECT_EQ(Start({"quit", "/opt/work"}).exitCode, 0);
    EXPECT_NE(Start({"stay"}).output.find("LastDir=/opt/work\n"), std::string::npos);
}

// A store that can only shrink: every write that makes the file larger fails. The first row of the
// associations then fails and takes only its own group with it; the start's deletions free less
// than the exit needs for its long last directory, so that is lost too, silently.
TEST_F(StartAndExitTest, AStoreThatCannotGrowLosesTheAssociationsAndTheLastDirectorySilently) {
    Seed("REGEDIT4\n\n"
         "[HKEY_CLASSES_ROOT\\Encrypted_File_Format]\n\n"
         "[HKEY_CURRENT_USER\\QEV]\n\n"
         "[HKEY_CURRENT_USER\\Software\\Kept]\n@=\"neighbour\"\n\n");
    // Written through the store, so the file is in the store's own form and its size is the limit.
    {
        TRegistry reg;
        reg.RootKey = HKEY_CURRENT_USER;
        ASSERT_TRUE(reg.OpenKey("Software\\QEV", true));
        reg.WriteString("last directory", "/seeded");
    }
    const auto storeSize = static_cast<std::int64_t>(std::filesystem::file_size(Config() + "/qev/registry.reg"));
    WriteFileBytes(Temp() + "/keep.me", "not ours to delete");

    const ProgramRun child = Start({"quit", "/after/the/request/" + std::string(200, 'd')}, QEV_TEST_DRIVER, storeSize);
    EXPECT_EQ(child.exitCode, 0) << child.output;
    EXPECT_NE(child.output.find("LastDir=/seeded\n"), std::string::npos) << child.output;
    EXPECT_EQ(child.output.find("Box="), std::string::npos) << "registry failures are never reported";

    // Row 1 could not be written, so nothing of the first group is there...
    EXPECT_FALSE(Exists(HKEY_CLASSES_ROOT, "\\.eff"));
    EXPECT_FALSE(Exists(HKEY_CLASSES_ROOT, "\\EncryptedFileFormat"));
    EXPECT_TRUE(Exists(HKEY_CLASSES_ROOT, "\\Encrypted_File_Format")) << "rows after the failed one do not run";
    // ...yet the per-user group deleted its keys, and the exit could not store the value again
    // (the key it opens may fit in what the deletions freed; its value does not).
    EXPECT_FALSE(Exists(HKEY_CURRENT_USER, "\\QEV"));
    const AnsiString stored = Read(HKEY_CURRENT_USER, "Software\\QEV", "last directory");
    EXPECT_TRUE(stored == "<no key>" || stored == "<no value>") << AnsiToUtf8(stored);
    EXPECT_EQ(Read(HKEY_CURRENT_USER, "\\Software\\Kept", ""), "neighbour");
    // The temporary files still go.
    EXPECT_FALSE(PathExists(Temp() + "/qev.tmp"));
    EXPECT_FALSE(PathExists(Temp() + "/qev.eff"));
    EXPECT_TRUE(PathExists(Temp() + "/keep.me"));
}

// Settings files that once stopped the start: a crash, a file rewritten far larger, a start that
// hung on a FIFO, a value lost at the next load. Each start must run to its end, write the
// associations and keep the last directory, and the store must be a regular file again.
TEST_F(StartAndExitTest, DamagedOrHostileSettingsDoNotStopTheStart) {
    auto nested = [](std::size_t levels) {
        std::string path = "HKEY_CURRENT_USER";
        for (std::size_t i = 0; i < levels; ++i) path += "\\a";
        return "REGEDIT4\n\n[" + path + "]\n@=\"deep\"\n\n";
    };
    std::string manyKeys = "REGEDIT4\n\n";
    for (int i = 0; i < 20000; ++i) manyKeys += "[HKEY_CURRENT_USER\\Software\\Many\\k" + std::to_string(i) + "]\n\n";
    manyKeys += "[HKEY_CURRENT_USER\\Software\\Many\\last]\n@=\"found\"\n\n";
    // Data of an unknown type ending in "\" (a continuation line that ends at once), then a value.
    const std::string rawBackslash =
        "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Kept]\n\"raw\"=hex(7):41,00,\\\\\n\n\"next\"=\"kept\"\n\n";
    // Just under 1 MiB: values v0, v1, ... of one key, written, then removed one by one (and
    // written again right after each removal), then one more value. Each removal once rebuilt
    // the key's index of all its values, which took minutes.
    auto edited = [](bool writtenAgain) {
        const std::string head = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Edited]\n";
        auto value = [](int i, const char* data) { return "\"v" + std::to_string(i) + "\"=" + data + "\n"; };
        std::string written, edits;
        for (int i = 0; head.size() + written.size() + edits.size() < regstore::MaxFileSize - 4096; ++i) {
            written += value(i, "\"first\"");
            edits += value(i, "-");
            if (writtenAgain) edits += value(i, "\"again\"");
        }
        return head + written + edits + "\"last\"=\"kept\"\n";
    };
    // 42 KB of keys 64 levels deep, which written with a line for every level exceeded the limit,
    // so no change could be saved.
    auto deepKey = [](int i) {
        std::string key = "\\Software\\k" + std::to_string(i);
        for (std::size_t level = 2; level < regstore::MaxKeyDepth; ++level) key += "\\level";
        return key;
    };
    std::string deepKeys = "REGEDIT4\n\n";
    for (int i = 0; i < 100; ++i) deepKeys += "[HKEY_CURRENT_USER" + deepKey(i) + "]\n@=\"deep\"\n\n";
    const std::string lastDeepKey = deepKey(99);

    struct Case {
        const char* name;
        std::string text;  // the settings file, or empty for a FIFO in its place
        bool setAside;
        const char* key;  // a key of the file that must still read back, when it is kept
        const char* value;
        const char* data;
    };
    const Case cases[] = {
        {"a key nested 50,000 levels deep", nested(50000), true, nullptr, nullptr, nullptr},
        {"a key nested 5,000 levels deep", nested(5000), true, nullptr, nullptr, nullptr},
        {"20,000 keys", manyKeys, false, "\\Software\\Many\\last", "", "found"},
        {"a FIFO in the file's place", "", true, nullptr, nullptr, nullptr},
        {"a raw value ending in a backslash", rawBackslash, false, "\\Software\\Kept", "next", "kept"},
        {"1 MiB of values removed", edited(false), false, "\\Software\\Edited", "last", "kept"},
        {"1 MiB of values removed and written again", edited(true), false, "\\Software\\Edited", "v0", "again"},
        {"100 keys 64 levels deep", deepKeys, false, lastDeepKey.c_str(), "", "deep"},
    };
    const std::string store = Config() + "/qev/registry.reg";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(store);
        std::filesystem::remove(store + ".bad");
        if (c.text.empty()) {
            ASSERT_EQ(mkfifo(store.c_str(), 0600), 0);
        } else {
            Seed(c.text);
        }

        const ProgramRun child = Start({"quit", "/after/the/start"});
        EXPECT_EQ(child.exitCode, 0) << child.output;
        EXPECT_EQ(child.output.find("Box="), std::string::npos) << child.output;

        ASSERT_TRUE(std::filesystem::is_regular_file(store));
        EXPECT_LT(std::filesystem::file_size(store), 2 * c.text.size() + 4096) << "the store grew out of bounds";
        EXPECT_EQ(Read(HKEY_CLASSES_ROOT, "\\.eff", ""), "EncryptedFileFormat");
        EXPECT_EQ(Read(HKEY_CURRENT_USER, "Software\\QEV", "last directory"), "/after/the/start");
        EXPECT_EQ(PathExists(store + ".bad"), c.setAside);
        if (c.setAside && !c.text.empty()) {
            EXPECT_TRUE(ReadFileBytes(store + ".bad") == c.text) << "the file set aside is not the one found";
        }
        if (c.key) {
            EXPECT_EQ(Read(HKEY_CURRENT_USER, c.key, c.value), c.data);
        }
    }
}

TEST_F(StartAndExitTest, AssociationsReachTheDesktopForAnyProgramPath) {
    // The same program started from folders whose names hold blanks, and a quote.
    auto copyTo = [this](const std::string& folder) {
        const std::string program = dir_ / (folder + "/qev test driver");
        std::filesystem::create_directories(dir_ / folder);
        std::filesystem::copy_file(QEV_TEST_DRIVER, program);
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        return program;
    };
    const std::string blanks = copyTo("my programs");
    const std::string quote = copyTo("say \"cheese\"");

    struct Case {
        const char* name;
        std::string program;
        std::string command;  // the stored open command
        std::string exec;     // the desktop entry's Exec line
    };
    const Case cases[] = {
        {"plain path", QEV_TEST_DRIVER, std::string("\"") + QEV_TEST_DRIVER + "\" \"%1\"",
         std::string("Exec=") + QEV_TEST_DRIVER + " %f"},
        {"path with blanks", blanks, "\"" + blanks + "\" \"%1\"", "Exec=\"" + blanks + "\" %f"},
        // A quote in the path is escaped, so it cannot end the program's argument early.
        {"path with quotes", quote, "\"" + dir_.Path() + "say \\\"cheese\\\"/qev test driver\" \"%1\"",
         "Exec=\"" + dir_.Path() + "say \\\\\"cheese\\\\\"/qev test driver\" %f"},
    };
    const bool haveXdgMime = access("/usr/bin/xdg-mime", X_OK) == 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Seed("REGEDIT4\n");
        ASSERT_EQ(Start({"quit"}, c.program).exitCode, 0);
        EXPECT_EQ(Read(HKEY_CLASSES_ROOT, "\\EncryptedFileFormat\\shell\\open\\command", ""), c.command);

        struct Type {
            const char* mime;
            const char* entry;
        };
        for (const Type t : {Type{"application/x-encryptedfileformat", "qev-EncryptedFileFormat.desktop"},
                             Type{"application/x-encrypteddirectoryformat", "qev-EncryptedDirectoryFormat.desktop"}}) {
            SCOPED_TRACE(t.mime);
            const std::string entry = ReadFileBytes(Data() + "/applications/" + t.entry);
            EXPECT_NE(entry.find("\n" + c.exec + "\n"), std::string::npos) << entry;
            EXPECT_NE(entry.find(std::string("\nMimeType=") + t.mime + ";\n"), std::string::npos) << entry;
            if (!haveXdgMime) continue;
            const ProgramRun query =
                RunProgram("/usr/bin/xdg-mime", {"query", "default", t.mime},
                           {.environment = {"XDG_CONFIG_HOME=" + Config(), "XDG_DATA_HOME=" + Data()},
                            .collected = Collected::OutputOnly});
            EXPECT_EQ(query.output, std::string(t.entry) + "\n");
        }
    }
    if (!haveXdgMime) GTEST_SKIP() << "xdg-mime is not installed";
}

}  // namespace

#endif  // QEV_TEST_DRIVER
