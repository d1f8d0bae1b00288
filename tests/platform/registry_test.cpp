// TRegistry on the per-user REGEDIT4 store: path rules, deletion with sub-keys, the failures the
// program's catch-all groups rely on, and a file that stays readable, intact and atomic.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <functional>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/vcl/registry.h"
#include "platform/vcl/registry_store.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

namespace {

// Points the store (and the desktop publication that HKEY_CLASSES_ROOT writes trigger) at a
// scratch folder for one test.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        Save("XDG_CONFIG_HOME", savedConfig_);
        Save("XDG_DATA_HOME", savedData_);
        Save("HOME", savedHome_);
        setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    }
    void TearDown() override {
        Restore("XDG_CONFIG_HOME", savedConfig_);
        Restore("XDG_DATA_HOME", savedData_);
        Restore("HOME", savedHome_);
    }

    std::string StoreFile() const { return dir_ / "config/qev/registry.reg"; }
    void SeedStore(const std::string& text) const {
        std::filesystem::create_directories(dir_ / "config/qev");
        WriteFileBytes(StoreFile(), text);
    }
    // What the store's folder holds: the store and its lock file, and nothing left over.
    std::vector<std::string> StoreFolder() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_ / "config/qev"))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    ScratchDir dir_;

private:
    static void Save(const char* name, std::string& saved) {
        const char* value = std::getenv(name);
        saved = value ? value : "";
    }
    static void Restore(const char* name, const std::string& saved) {
        if (saved.empty()) unsetenv(name);
        else setenv(name, saved.c_str(), 1);
    }
    std::string savedConfig_, savedData_, savedHome_;
};

TEST_F(RegistryTest, StorePathFollowsXdgConfigHome) {
    EXPECT_EQ(RegistryStorePath(), StoreFile());
    // A relative XDG_CONFIG_HOME is to be ignored, as the base-directory rules say.
    const std::string home = dir_ / "home";
    setenv("XDG_CONFIG_HOME", "relative/config", 1);
    setenv("HOME", home.c_str(), 1);
    EXPECT_EQ(RegistryStorePath(), home + "/.config/qev/registry.reg");
}

TEST_F(RegistryTest, ValuesSurviveInAFileAPersonCanRead) {
    {
        TRegistry reg;
        reg.RootKey = HKEY_CURRENT_USER;
        ASSERT_TRUE(reg.OpenKey("Software\\QEV", true));
        // A quote, a backslash and an e acute (Windows-1252 0xE9) must all come back unchanged.
        reg.WriteString("last directory", "/home/r\xE9mi/say \"hi\"\\x");
        reg.WriteString("", "default");
    }
    TRegistry reg;
    reg.RootKey = HKEY_CURRENT_USER;
    ASSERT_TRUE(reg.OpenKey("\\Software\\QEV", false));
    EXPECT_EQ(reg.ReadString("last directory"), "/home/r\xE9mi/say \"hi\"\\x");
    EXPECT_EQ(reg.ReadString(""), "default");

    EXPECT_EQ(ReadFileBytes(StoreFile()),
              "REGEDIT4\n\n"
              "[HKEY_CURRENT_USER\\Software\\QEV]\n"
              "\"last directory\"=\"/home/r\xC3\xA9mi/say \\\"hi\\\"\\\\x\"\n"
              "@=\"default\"\n\n");
    struct stat st {};
    ASSERT_EQ(stat(StoreFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the store is the user's own";
    // Atomic writes leave no temporary file behind.
    EXPECT_EQ(StoreFolder(), (std::vector<std::string>{"registry.reg", "registry.reg.lock"}));
}

// What the next start reads from the file: a fresh store loaded from it, not this process's copy.
const regstore::Value* ValueInFile(const regstore::Store& loaded, HKEY root, const std::string& key,
                                   const std::string& value) {
    const regstore::Key* found = regstore::FindKey(loaded.roots[regstore::RootIndex(root)], regstore::SplitKeyPath(key));
    return found ? found->FindValue(value) : nullptr;
}

TEST_F(RegistryTest, AwkwardNamesAndValuesReadBackFromTheFileAsWritten) {
    struct Case {
        const char* name;
        const char* key;    // below HKEY_CURRENT_USER
        const char* value;  // the value's name
        const char* data;
    };
    const Case cases[] = {
        {"trailing backslash", "Software\\QEV", "last directory", "C:\\dir\\"},
        {"trailing backslash in the name", "Software\\QEV", "dir\\", "x"},
        {"carriage return", "Software\\QEV", "cr", "a\rb\r"},
        {"line feed", "Software\\QEV", "lf", "first line\nsecond line\n"},
        {"line break in the name", "Software\\QEV", "two\r\nlines", "v"},
        {"quotes", "Software\\QEV", "say \"hi\"", "\"quoted\" \\\""},
        {"= in the name", "Software\\QEV", "a=b", "=c="},
        {"@ names a value, not the default", "Software\\QEV", "@", "not the default"},
        {"the default value", "Software\\QEV", "", "default"},
        {"empty data", "Software\\QEV", "empty", ""},
        {"non-ASCII text", "Software\\QEV", "r\xE9sum\xE9", "caf\xE9 \x80 \x9F \x81 \xFF"},
        {"awkward key name", "Software\\k=\"v\"]\xE9[", "n", "in an awkward key"},
    };
    {
        TRegistry reg;
        reg.RootKey = HKEY_CURRENT_USER;
        for (const Case& c : cases) {
            ASSERT_TRUE(reg.OpenKey(AnsiString("\\") + c.key, true)) << c.name;
            reg.WriteString(c.value, c.data);
        }
    }
    regstore::Store loaded;
    ASSERT_EQ(regstore::Load(StoreFile(), loaded), regstore::LoadResult::Loaded);
    TRegistry reg;
    reg.RootKey = HKEY_CURRENT_USER;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const regstore::Value* value = ValueInFile(loaded, HKEY_CURRENT_USER, c.key, c.value);
        ASSERT_NE(value, nullptr);
        EXPECT_TRUE(value->isString);
        EXPECT_EQ(value->name, c.value);
        EXPECT_EQ(value->data, c.data);
        ASSERT_TRUE(reg.OpenKey(AnsiString("\\") + c.key, false));
        EXPECT_EQ(reg.ReadString(c.value), c.data);
    }
    const auto inQev = std::count_if(std::begin(cases), std::end(cases),
                                     [](const Case& c) { return std::string(c.key) == "Software\\QEV"; });
    EXPECT_EQ(loaded.roots[1].Child("Software")->Children().size(), 2u) << "no key split or added";
    EXPECT_EQ(loaded.roots[1].Child("Software")->Child("QEV")->Values().size(), static_cast<std::size_t>(inQev))
        << "no value split or added";
}

TEST_F(RegistryTest, KeysTheFileCouldNotCarryAreNotCreated) {
    TRegistry reg;
    reg.RootKey = HKEY_CURRENT_USER;
    std::string deepest;
    for (std::size_t level = 0; level < regstore::MaxKeyDepth; ++level) deepest += "\\k";
    EXPECT_TRUE(reg.OpenKey(AnsiString(deepest), true));
    EXPECT_FALSE(reg.OpenKey(AnsiString(deepest + "\\one too deep"), true));
    EXPECT_FALSE(reg.OpenKey("\\Software\\line\nbreak", true));
    EXPECT_FALSE(reg.KeyExists("\\Software"));
    // What was created reads back from the file.
    regstore::Store loaded;
    ASSERT_EQ(regstore::Load(StoreFile(), loaded), regstore::LoadResult::Loaded);
    EXPECT_NE(regstore::FindKey(loaded.roots[1], regstore::SplitKeyPath(deepest)), nullptr);
}

// A REGEDIT4 file with one key nested `levels` deep below HKEY_CURRENT_USER.
std::string NestedStore(std::size_t levels) {
    std::string path = "HKEY_CURRENT_USER";
    for (std::size_t i = 0; i < levels; ++i) path += "\\k";
    return "REGEDIT4\n\n[" + path + "]\n\"v\"=\"deep\"\n\n";
}

// What the start of a program does with the store, in a child process with a watchdog, so that a
// store that hangs or crashes the child fails the test instead of stopping it. 1 when the child
// wrote a value and read it back.
std::int32_t UseStoreInChild() {
    return RunInForkedChild({.fileSizeLimit = std::int64_t{1} << 30, .watchdogSeconds = 10}, [] {
        TRegistry reg;
        reg.RootKey = HKEY_CURRENT_USER;
        if (!reg.OpenKey("Software\\QEV", true)) return 2;
        reg.WriteString("last directory", "/after");
        return reg.ReadString("last directory") == "/after" ? 1 : 3;
    });
}

TEST_F(RegistryTest, AFileTheStoreCannotTakeIsSetAsideAndTheStoreStartsEmpty) {
    const std::string elsewhere = dir_ / "elsewhere.reg";
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> make;
        bool setAside;
    };
    const Case cases[] = {
        {"nested 64 levels", [](const std::string& p) { WriteFileBytes(p, NestedStore(64)); }, false},
        {"nested 65 levels", [](const std::string& p) { WriteFileBytes(p, NestedStore(65)); }, true},
        {"nested 50,000 levels in 100 KB", [](const std::string& p) { WriteFileBytes(p, NestedStore(50000)); }, true},
        {"1 MiB exactly", [](const std::string& p) {
             std::string text = NestedStore(1);
             WriteFileBytes(p, text + ";" + std::string(regstore::MaxFileSize - text.size() - 2, 'x') + "\n");
         }, false},
        {"over 1 MiB", [](const std::string& p) {
             WriteFileBytes(p, "REGEDIT4\n;" + std::string(regstore::MaxFileSize, 'x') + "\n");
         }, true},
        {"not REGEDIT4", [](const std::string& p) {
             WriteFileBytes(p, "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\x]\r\n");
         }, true},
        {"not UTF-8", [](const std::string& p) { WriteFileBytes(p, "REGEDIT4\n\n[HKEY_CURRENT_USER\\caf\xE9]\n"); }, true},
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, true},
        {"a link to a file elsewhere", [&elsewhere](const std::string& p) {
             WriteFileBytes(elsewhere, NestedStore(1));
             ASSERT_EQ(symlink(elsewhere.c_str(), p.c_str()), 0);
         }, true},
        {"a folder", [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0); }, true},
    };
    const std::string bad = StoreFile() + ".bad";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir_ / "config");
        std::filesystem::create_directories(dir_ / "config/qev");
        c.make(StoreFile());
        struct stat before {};
        ASSERT_EQ(lstat(StoreFile().c_str(), &before), 0);
        const std::string bytes = S_ISREG(before.st_mode) ? ReadFileBytes(StoreFile()) : "";

        EXPECT_EQ(UseStoreInChild(), 1);

        struct stat now {};
        ASSERT_EQ(lstat(StoreFile().c_str(), &now), 0);
        ASSERT_TRUE(S_ISREG(now.st_mode)) << "the store is a regular file again";
        TRegistry reg;
        reg.RootKey = HKEY_CURRENT_USER;
        ASSERT_TRUE(reg.OpenKey("Software\\QEV", false));
        EXPECT_EQ(reg.ReadString("last directory"), "/after");
        if (c.setAside) {
            // Kept as it was, under the other name, and nothing of it read into the store.
            struct stat aside {};
            ASSERT_EQ(lstat(bad.c_str(), &aside), 0);
            EXPECT_EQ(aside.st_ino, before.st_ino);
            if (S_ISREG(before.st_mode)) {
                EXPECT_EQ(ReadFileBytes(bad), bytes);
            }
            EXPECT_FALSE(reg.KeyExists("\\k"));
            EXPECT_FALSE(reg.KeyExists("\\x"));
        } else {
            EXPECT_FALSE(PathExists(bad));
            EXPECT_TRUE(reg.KeyExists("\\k"));
        }
    }
    EXPECT_EQ(ReadFileBytes(elsewhere), NestedStore(1)) << "a link's target is never written";

    // Only the latest file set aside is kept.
    WriteFileBytes(StoreFile(), "first bad file");
    EXPECT_EQ(UseStoreInChild(), 1);
    WriteFileBytes(StoreFile(), "second bad file");
    EXPECT_EQ(UseStoreInChild(), 1);
    EXPECT_EQ(ReadFileBytes(bad), "second bad file");
    EXPECT_EQ(StoreFolder(), (std::vector<std::string>{"registry.reg", "registry.reg.bad", "registry.reg.lock"}));
}

TEST_F(RegistryTest, AFileThatCannotBeSetAsideIsNotOverwrittenEither) {
    // A folder with content where the file set aside would go: the refused file must stay as it
    // is, so the store is not saved over it.
    const std::string refused = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\x]\r\n";
    SeedStore(refused);
    const std::string bad = StoreFile() + ".bad";
    ASSERT_EQ(mkdir(bad.c_str(), 0700), 0);
    WriteFileBytes(bad + "/older", "older");

    TRegistry reg;
    reg.RootKey = HKEY_CURRENT_USER;
    EXPECT_FALSE(reg.OpenKey("Software\\QEV", true));
    EXPECT_THROW(reg.WriteString("last directory", "/after"), ERegistryException);
    EXPECT_EQ(ReadFileBytes(StoreFile()), refused);
    EXPECT_EQ(ReadFileBytes(bad + "/older"), "older");

    // Once the way is clear, the next use sets it aside and the store works again.
    std::filesystem::remove_all(bad);
    EXPECT_TRUE(reg.OpenKey("Software\\QEV", true));
    EXPECT_EQ(ReadFileBytes(bad), refused);
}

TEST_F(RegistryTest, AFileItsOwnerCannotReadIsSetAsideNotOverwritten) {
    // The store's folder and file belong to an unprivileged user, who has taken the file's read
    // permission away; root would read it regardless, so a test run as root gives them to uid
    // 65534 and the child drops to that user. Run as an ordinary user, they are that user's.
    const uid_t nobody = 65534;
    std::filesystem::create_directories(dir_ / "config/qev");
    WriteFileBytes(StoreFile(), NestedStore(1));
    ASSERT_EQ(chmod(StoreFile().c_str(), 0200), 0);
    if (geteuid() == 0) {
        for (const std::string& path : {std::string(dir_ / "config"), std::string(dir_ / "config/qev"), StoreFile()})
            ASSERT_EQ(chown(path.c_str(), nobody, nobody), 0) << path;
    }
    ASSERT_EQ(chmod(dir_.Path().c_str(), 0755), 0);

    const ChildLimits limits{.asNobody = true, .fileSizeLimit = std::int64_t{1} << 30, .watchdogSeconds = 10};
    const std::int32_t result = RunInForkedChild(limits, [] {
        TRegistry reg;
        reg.RootKey = HKEY_CURRENT_USER;
        if (!reg.OpenKey("Software\\QEV", true)) return 2;
        reg.WriteString("last directory", "/after");
        return reg.KeyExists("\\k") ? 3 : 1;
    });
    EXPECT_EQ(result, 1);
    ASSERT_EQ(chmod((StoreFile() + ".bad").c_str(), 0600), 0);
    EXPECT_EQ(ReadFileBytes(StoreFile() + ".bad"), NestedStore(1));
}

// Every key of a store with its values, in the store's order, parents before their sub-keys:
// what a round trip through the file must keep, the keys without values included.
void DumpKey(const regstore::Key& key, const std::string& path, std::vector<std::string>& out) {
    out.push_back("[" + path + "]");
    for (const regstore::Value& v : key.Values())
        out.push_back(v.name + (v.isString ? "=\"" + v.data + "\"" : "=" + v.raw));
    for (const auto& child : key.Children()) DumpKey(*child, path + "\\" + child->name, out);
}

std::vector<std::string> Dump(const regstore::Store& store) {
    std::vector<std::string> out;
    for (int i = 0; i < regstore::RootCount; ++i) DumpKey(store.roots[i], regstore::RootNames[i], out);
    return out;
}

TEST(RegistryStoreText, ValuesAndKeysRemovedAndWrittenAgain) {
    const std::string text =
        "REGEDIT4\n\n"
        "[HKEY_CURRENT_USER\\K]\n"
        "\"a\"=\"1\"\n\"b\"=\"2\"\n\"c\"=\"3\"\n"
        "\"B\"=-\n"    // names ignore case
        "\"d\"=\"4\"\n"
        "\"b\"=\"5\"\n"  // written again after its removal: now the last one
        "\"A\"=\"6\"\n"  // a new value for "a", which keeps its place and spelling
        "\"missing\"=-\n"
        "[HKEY_CURRENT_USER\\K\\x]\n"
        "[HKEY_CURRENT_USER\\K\\y]\n"
        "[-HKEY_CURRENT_USER\\K\\X]\n"
        "[HKEY_CURRENT_USER\\K\\x]\n";
    regstore::Store store;
    ASSERT_TRUE(regstore::Parse(text, store));
    const regstore::Key* key = regstore::FindKey(store.roots[1], {"k"});
    ASSERT_NE(key, nullptr);
    for (const auto& [name, data] : {std::pair{"a", "6"}, {"B", "5"}, {"c", "3"}, {"d", "4"}}) {
        SCOPED_TRACE(name);
        ASSERT_NE(key->FindValue(name), nullptr);
        EXPECT_EQ(key->FindValue(name)->data, data);
    }
    EXPECT_EQ(key->FindValue("missing"), nullptr);
    EXPECT_EQ(regstore::Serialize(store),
              "REGEDIT4\n\n"
              "[HKEY_CURRENT_USER\\K]\n\"a\"=\"6\"\n\"c\"=\"3\"\n\"d\"=\"4\"\n\"b\"=\"5\"\n\n"
              "[HKEY_CURRENT_USER\\K\\y]\n\n"
              "[HKEY_CURRENT_USER\\K\\x]\n\n");
}

TEST(RegistryStoreText, WhatLoadsCanBeWrittenBackAsItIsWithinTheLimit) {
    // 100 keys 64 levels deep, in 42 KB: each level written with its full path would make the file
    // over 30 times larger.
    std::string deep = "REGEDIT4\n\n";
    for (int i = 0; i < 100; ++i) {
        deep += "[HKEY_CURRENT_USER\\Software\\k" + std::to_string(i);
        for (std::size_t level = 2; level < regstore::MaxKeyDepth; ++level) deep += "\\level";
        deep += "]\n@=\"deep\"\n\n";
    }
    const std::string emptyKeys =
        "REGEDIT4\n\n"
        "[HKEY_CLASSES_ROOT\\Empty]\n"
        "[HKEY_CLASSES_ROOT\\Between\\Empty below]\n"
        "[HKEY_CLASSES_ROOT\\Between\\Full]\n\"v\"=\"1\"\n"
        "[HKEY_CLASSES_ROOT\\After]\n\"v\"=\"2\"\n"
        "[HKEY_CLASSES_ROOT\\After\\Empty\\Deeper\\Still]\n"
        "[HKEY_USERS]\n@=\"a root's value\"\n"
        "[HKEY_USERS\\Under a root with a value]\n";
    // Text that grows once written: a key line takes a blank line after it, a line break inside
    // a value its escape.
    std::string keysWithoutBlankLines = "REGEDIT4\n";
    for (int i = 0; keysWithoutBlankLines.size() < regstore::MaxFileSize - 4096; ++i)
        keysWithoutBlankLines += "[HKEY_USERS\\k" + std::to_string(i) + "]\n";
    const std::string lineBreaks = "REGEDIT4\n\n[HKEY_USERS\\k]\n\"v\"=\"" + std::string(600000, '\r') + "x\"\n";

    struct Case {
        const char* name;
        std::string text;
        bool loads;
    };
    const Case cases[] = {
        {"100 keys 64 levels deep", deep, true},
        {"keys without values at every level", emptyKeys, true},
        {"1 MiB of keys without blank lines", keysWithoutBlankLines, false},
        {"600,000 line breaks inside a value", lineBreaks, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LE(c.text.size(), regstore::MaxFileSize);
        regstore::Store loaded;
        ASSERT_EQ(regstore::Parse(c.text, loaded), c.loads);
        if (!c.loads) continue;
        const std::string written = regstore::Serialize(loaded);
        EXPECT_LE(written.size(), regstore::MaxFileSize) << "a store that loads must be savable";
        regstore::Store again;
        ASSERT_TRUE(regstore::Parse(written, again));
        EXPECT_EQ(Dump(again), Dump(loaded));
    }
    // Every key of the second store is there, the empty ones too.
    regstore::Store loaded;
    ASSERT_TRUE(regstore::Parse(emptyKeys, loaded));
    EXPECT_EQ(Dump(loaded), (std::vector<std::string>{
                                "[HKEY_CLASSES_ROOT]",
                                "[HKEY_CLASSES_ROOT\\Empty]",
                                "[HKEY_CLASSES_ROOT\\Between]",
                                "[HKEY_CLASSES_ROOT\\Between\\Empty below]",
                                "[HKEY_CLASSES_ROOT\\Between\\Full]",
                                "v=\"1\"",
                                "[HKEY_CLASSES_ROOT\\After]",
                                "v=\"2\"",
                                "[HKEY_CLASSES_ROOT\\After\\Empty]",
                                "[HKEY_CLASSES_ROOT\\After\\Empty\\Deeper]",
                                "[HKEY_CLASSES_ROOT\\After\\Empty\\Deeper\\Still]",
                                "[HKEY_CURRENT_USER]",
                                "[HKEY_USERS]",
                                "=\"a root's value\"",
                                "[HKEY_USERS\\Under a root with a value]",
                            }));
}

TEST_F(RegistryTest, AChangeThatWouldMakeTheFileTooLargeToReadIsRefused) {
    TRegistry reg;
    reg.RootKey = HKEY_CURRENT_USER;
    ASSERT_TRUE(reg.OpenKey("Software\\QEV", true));
    reg.WriteString("large", std::string(regstore::MaxFileSize - 1024, 'x'));
    const std::string before = ReadFileBytes(StoreFile());
    EXPECT_THROW(reg.WriteString("more", std::string(2048, 'y')), ERegistryException);
    EXPECT_TRUE(ReadFileBytes(StoreFile()) == before) << "the file changed";
    EXPECT_FALSE(reg.ValueExists("more")) << "a change that was not saved is forgotten";
    regstore::Store loaded;
    EXPECT_EQ(regstore::Load(StoreFile(), loaded), regstore::LoadResult::Loaded);
}

TEST_F(RegistryTest, KeyPathsAreFromTheRootOrFromTheOpenKey) {
    struct Case {
        const char* name;
        const char* open;   // opened (created) first, or "" for none
        const char* key;    // then created with OpenKey(key, true)
        const char* where;  // the path it must exist at, from the root
    };
    const Case cases[] = {
        {"leading backslash from the root", "A", "\\B", "B"},
        {"relative to the open key", "A", "B", "A\\B"},
        {"relative with no key open", "", "C\\D", "C\\D"},
        {"names ignore ASCII case", "a", "b", "A\\B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRegistry reg;
        reg.RootKey = HKEY_USERS;
        if (*c.open) {
            ASSERT_TRUE(reg.OpenKey(c.open, true));
        }
        ASSERT_TRUE(reg.OpenKey(c.key, true));
        reg.CloseKey();
        EXPECT_TRUE(reg.KeyExists(AnsiString("\\") + c.where));
        reg.DeleteKey(AnsiString("\\") + c.where);
    }
}

TEST_F(RegistryTest, RootsAreSeparateAndChangingRootClosesTheKey) {
    TRegistry reg;
    reg.RootKey = HKEY_CLASSES_ROOT;
    ASSERT_TRUE(reg.OpenKey("\\Shared", true));
    reg.RootKey = HKEY_CURRENT_USER;
    EXPECT_EQ(reg.CurrentPath(), "");
    EXPECT_THROW(reg.WriteString("v", "x"), ERegistryException);
    EXPECT_FALSE(reg.KeyExists("\\Shared"));
    reg.RootKey = HKEY_CLASSES_ROOT;
    EXPECT_TRUE(reg.KeyExists("\\Shared"));
}

TEST_F(RegistryTest, FailuresThatEndACatchAllGroup) {
    TRegistry reg;
    reg.RootKey = HKEY_CLASSES_ROOT;
    // An open without creation of a missing key fails and leaves no key open, even one that was.
    ASSERT_TRUE(reg.OpenKey("\\Present", true));
    EXPECT_FALSE(reg.OpenKey("\\Applications", false));
    EXPECT_FALSE(reg.KeyExists("\\Applications"));
    EXPECT_THROW(reg.WriteString("", "/usr/bin/qev"), ERegistryException);
    EXPECT_THROW(reg.ReadString(""), ERegistryException);

    // A value of another type cannot be read as a string; a missing one reads as "".
    SeedStore(
                   "REGEDIT4\n\n[HKEY_CURRENT_USER\\QEV]\n\"last directory\"=dword:00000001\n");
    reg.RootKey = HKEY_CURRENT_USER;
    ASSERT_TRUE(reg.OpenKey("QEV", false));
    EXPECT_THROW(reg.ReadString("last directory"), ERegistryException);
    EXPECT_EQ(reg.ReadString("missing"), "");
    EXPECT_FALSE(reg.ValueExists("missing"));
}

TEST_F(RegistryTest, DeleteKeyTakesItsSubKeysAndNothingElse) {
    {
        TRegistry reg;
        reg.RootKey = HKEY_CLASSES_ROOT;
        ASSERT_TRUE(reg.OpenKey("\\Encrypted_File_Format\\shell\\open\\command", true));
        reg.WriteString("", "old");
        ASSERT_TRUE(reg.OpenKey("\\Encrypted_File_Format_Kept", true));
        reg.WriteString("", "sibling");
    }
    TRegistry reg;
    reg.RootKey = HKEY_CLASSES_ROOT;
    EXPECT_TRUE(reg.DeleteKey("\\ENCRYPTED_FILE_FORMAT"));
    EXPECT_FALSE(reg.KeyExists("\\Encrypted_File_Format\\shell"));
    EXPECT_FALSE(reg.KeyExists("\\Encrypted_File_Format"));
    ASSERT_TRUE(reg.OpenKey("\\Encrypted_File_Format_Kept", false));
    EXPECT_EQ(reg.ReadString(""), "sibling");
    // Missing keys and the root itself are refused without raising.
    EXPECT_FALSE(reg.DeleteKey("\\Encrypted_File_Format"));
    EXPECT_FALSE(reg.DeleteKey("\\"));
}

TEST_F(RegistryTest, TwoObjectsDoNotLoseEachOthersChanges) {
    TRegistry first, second;
    first.RootKey = HKEY_CURRENT_USER;
    second.RootKey = HKEY_CURRENT_USER;
    ASSERT_TRUE(first.OpenKey("Software\\QEV", true));
    ASSERT_TRUE(second.OpenKey("Software\\QEV", true));
    first.WriteString("a", "1");
    second.WriteString("b", "2");
    first.WriteString("A", "3");  // same value as "a", whatever the case
    EXPECT_EQ(second.ReadString("a"), "3");
    EXPECT_EQ(first.ReadString("b"), "2");
    // A key another object deleted cannot be written any more.
    ASSERT_TRUE(second.DeleteKey("\\Software\\QEV"));
    EXPECT_THROW(first.WriteString("c", "4"), ERegistryException);
}

TEST_F(RegistryTest, HandEditedFileIsReadAndItsOtherLinesKept) {
    SeedStore(
                   "REGEDIT4\r\n\r\n"
                   "; edited by hand\r\n"
                   "[HKEY_CURRENT_USER\\Software\\Other]\r\n"
                   "\"Count\"=dword:0000002a\r\n"
                   "\"Blob\"=hex:01,02,\\\r\n"
                   "  03,04\r\n"
                   // Data of types the store does not know that end in "\\" or CR, and a value after each.
                   "\"EndsInBackslash\"=hex(7):41,00,\\\\\r\n"
                   "\r\n"
                   "\"AfterBackslash\"=\"kept\"\r\n"
                   "\"EndsInCr\"=hex:05\r\\\r\n"
                   "\r\n"
                   "\"AfterCr\"=\"kept too\"\r\n"
                   "[HKEY_LOCAL_MACHINE\\Ignored]\r\n"
                   "\"x\"=\"y\"\r\n"
                   "[HKEY_CURRENT_USER\\Software\\Gone]\r\n"
                   "[-HKEY_CURRENT_USER\\Software\\Gone]\r\n"
                   "[-HKEY_CURRENT_USER\\Software\\Missing\\Deep]\r\n");
    {
        TRegistry reg;
        reg.RootKey = HKEY_CURRENT_USER;
        ASSERT_TRUE(reg.OpenKey("Software\\Other", false));
        reg.WriteString("Name", "n");
    }
    const std::string text = ReadFileBytes(StoreFile());
    EXPECT_NE(text.find("\"Count\"=dword:0000002a\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"Blob\"=hex:01,02,03,04\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"Name\"=\"n\"\n"), std::string::npos) << text;
    // Keys regedit's "[-...]" removes are gone, and removing creates nothing on the way.
    EXPECT_EQ(text.find("Gone"), std::string::npos) << text;
    EXPECT_EQ(text.find("Missing"), std::string::npos) << text;
    EXPECT_EQ(text.find("HKEY_LOCAL_MACHINE"), std::string::npos) << text;

    // The next start reads every value back as this one had it.
    regstore::Store loaded;
    ASSERT_EQ(regstore::Load(StoreFile(), loaded), regstore::LoadResult::Loaded);
    struct Expected {
        const char* value;
        bool isString;
        const char* text;
    };
    for (const Expected e : {Expected{"Count", false, "dword:0000002a"}, Expected{"Blob", false, "hex:01,02,03,04"},
                             Expected{"EndsInBackslash", false, "hex(7):41,00,\\"}, Expected{"AfterBackslash", true, "kept"},
                             Expected{"EndsInCr", false, "hex:05\r"}, Expected{"AfterCr", true, "kept too"},
                             Expected{"Name", true, "n"}}) {
        SCOPED_TRACE(e.value);
        const regstore::Value* value = ValueInFile(loaded, HKEY_CURRENT_USER, "Software\\Other", e.value);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->isString, e.isString);
        EXPECT_EQ(value->isString ? value->data : value->raw, e.text);
    }
}

TEST_F(RegistryTest, StoreThatCannotBeWrittenFailsQuietlyOrRaises) {
    // A plain file where the store's folder should be: nothing can be created below it.
    WriteFileBytes(dir_ / "config", "in the way");
    TRegistry reg;
    reg.RootKey = HKEY_CURRENT_USER;
    EXPECT_FALSE(reg.OpenKey("Software\\QEV", true));
    EXPECT_THROW(reg.WriteString("last directory", "/"), ERegistryException);
    EXPECT_FALSE(reg.KeyExists("Software\\QEV"));
    EXPECT_FALSE(reg.DeleteKey("Software\\QEV"));
}

TEST_F(RegistryTest, WriteThatCannotBeSavedRaisesAndKeepsTheOldFile) {
    {
        TRegistry reg;
        reg.RootKey = HKEY_CURRENT_USER;
        ASSERT_TRUE(reg.OpenKey("Software\\QEV", true));
        reg.WriteString("last directory", "/old");
    }
    const std::string before = ReadFileBytes(StoreFile());
    // A file-size limit below the new file's size makes the temporary file's write fail.
    const std::int32_t raised = RunWithFileSizeLimit(static_cast<std::int64_t>(before.size()), [] {
        TRegistry reg;
        reg.RootKey = HKEY_CURRENT_USER;
        if (!reg.OpenKey("Software\\QEV", false)) return 2;
        try {
            reg.WriteString("last directory", std::string(4096, 'x'));
        } catch (const ERegistryException&) {
            return 1;
        }
        return 0;
    });
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(ReadFileBytes(StoreFile()), before);
    EXPECT_EQ(StoreFolder(), (std::vector<std::string>{"registry.reg", "registry.reg.lock"}));
}

}  // namespace
