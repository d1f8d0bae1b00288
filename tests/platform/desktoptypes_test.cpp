// Publication of the store's file types to the freedesktop.org databases: the Exec line must run
// exactly the stored program with the opened file, whatever the program's path holds, and the
// MIME package, desktop entry and default must be found where the desktop looks for them.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/vcl/desktoptypes.h"
#include "platform/vcl/registry.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

namespace {

// The characters the desktop-entry rules reserve: an argument holding one must be quoted.
const char* const kReservedInExec = " \t\n\"'\\><~|&;$*?#()`";

// An Exec value read back as a desktop launcher reads it, by freedesktop.org's desktop-entry
// rules for the Exec key: first the string-value escapes, then quoting, then the field codes,
// with %f replaced by `file`. Written from those rules, not from the code under test. A reserved
// character outside quotes (other than the blank between arguments) makes the value invalid,
// and the result then names that character.
std::vector<std::string> LaunchArguments(const std::string& exec, const std::string& file) {
    std::string value;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        if (exec[i] == '\\' && i + 1 < exec.size()) {
            const char e = exec[++i];
            value += e == 's' ? ' ' : e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
        } else {
            value += exec[i];
        }
    }
    std::vector<std::string> args;
    std::string arg;
    bool inArg = false, quoted = false, wasQuoted = false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (quoted) {
            if (c == '"') quoted = false;
            else if (c == '\\' && i + 1 < value.size()) arg += value[++i];
            else arg += c;
        } else if (c == '"') {
            quoted = wasQuoted = inArg = true;
        } else if (c == ' ') {
            if (inArg) args.push_back(arg);
            arg.clear();
            inArg = wasQuoted = false;
        } else if (std::strchr(kReservedInExec, c) != nullptr) {
            return {std::string("<unquoted reserved character ") + c + ">"};
        } else {
            arg += c;
            inArg = true;
        }
    }
    if (inArg) args.push_back(arg);
    for (std::string& a : args) {
        std::string expanded;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (a[i] == '%' && i + 1 < a.size()) {
                const char code = a[++i];
                if (code == '%') expanded += '%';
                else if (code == 'f') expanded += file;
                else expanded += std::string("<field code %") + code + ">";
            } else {
                expanded += a[i];
            }
        }
        a = expanded;
    }
    return args;
}

TEST(DesktopExec, RunsExactlyTheStoredProgramWithTheOpenedFile) {
    const std::string file = "/home/user/My Files/secret $1 `x`.eff";
    struct Case {
        const char* program;
        const char* command;  // as the window stores it, with the Windows command-line quoting
    };
    const Case cases[] = {
        {"/usr/bin/qev", "\"/usr/bin/qev\" \"%1\""},
        {"/opt/my programs/qev", "\"/opt/my programs/qev\" \"%1\""},
        {"/opt/$HOME/`id`/qev", "\"/opt/$HOME/`id`/qev\" \"%1\""},
        {"/opt/back\\slash/qev", "\"/opt/back\\slash/qev\" \"%1\""},
        {"/opt/quote\"d/qev", "\"/opt/quote\\\"d/qev\" \"%1\""},
        {"/opt/two\\\"/qev", "\"/opt/two\\\\\\\"/qev\" \"%1\""},
        {"/opt/100%/%f %u/qev", "\"/opt/100%/%f %u/qev\" \"%1\""},
        {"/opt/semi;colon|pipe&amp/it's ~/qev", "\"/opt/semi;colon|pipe&amp/it's ~/qev\" \"%1\""},
        {"/opt/caf\xC3\xA9/qev", "\"/opt/caf\xC3\xA9/qev\" \"%1\""},
        {"/opt/qev(2)/bin)(/qev", "\"/opt/qev(2)/bin)(/qev\" \"%1\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        const std::string exec = DesktopExecForCommand(c.command);
        EXPECT_EQ(LaunchArguments(exec, file), (std::vector<std::string>{c.program, file})) << exec;
    }
}

TEST(DesktopExec, CommandsWithoutAFileOrThatCannotBeCarried) {
    struct Case {
        const char* name;
        const char* command;
        std::vector<std::string> args;  // empty: no entry may be published
    };
    const Case cases[] = {
        {"no %1: the file goes last", "/usr/bin/qev --decrypt", {"/usr/bin/qev", "--decrypt", "F"}},
        {"unquoted %1 and an escaped quote", "qev \\\"x\\\" %1", {"qev", "\"x\"", "F"}},
        {"%L stands for the file too", "\"qev\" %L", {"qev", "F"}},
        {"empty command", "", {}},
        {"blanks only", "   ", {}},
        {"line break in the path", "\"/opt/a\nb/qev\" \"%1\"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string exec = DesktopExecForCommand(c.command);
        if (c.args.empty()) {
            EXPECT_EQ(exec, "");
        } else {
            EXPECT_EQ(LaunchArguments(exec, "F"), c.args) << exec;
        }
    }
}

// The store's file types reach the databases under a scratch XDG_DATA_HOME and XDG_CONFIG_HOME.
class DesktopPublicationTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value ? value : "");
        }
        setenv("XDG_CONFIG_HOME", Config().c_str(), 1);
        setenv("XDG_DATA_HOME", Data().c_str(), 1);
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
    }

    std::string Config() const { return dir_ / "config"; }
    std::string Data() const { return dir_ / "data"; }

    // Writes one extension class as the window does; the publication runs when `reg` goes.
    static void WriteClass(const char* extension, const char* className, const char* description,
                           const char* command) {
        TRegistry reg;
        reg.RootKey = HKEY_CLASSES_ROOT;
        reg.OpenKey(AnsiString("\\") + extension, true);
        reg.WriteString("", className);
        reg.OpenKey(AnsiString("\\") + className, true);
        reg.WriteString("", description);
        reg.OpenKey(AnsiString("\\") + className + "\\shell\\open\\command", true);
        reg.WriteString("", command);
    }

    // Writes the default value of each key, creating it, through one TRegistry.
    static void WriteDefaults(const std::vector<std::pair<const char*, const char*>>& values) {
        TRegistry reg;
        reg.RootKey = HKEY_CLASSES_ROOT;
        for (const auto& [key, value] : values) {
            reg.OpenKey(key, true);
            reg.WriteString("", value);
        }
    }

    ScratchDir dir_;

private:
    std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(DesktopPublicationTest, TypeEntryAndDefaultAreWrittenAndOtherDefaultsKept) {
    std::filesystem::create_directories(Config());
    WriteFileBytes(Config() + "/mimeapps.list",
                   "[Added Associations]\n"
                   "text/plain=editor.desktop;\n"
                   "\n"
                   "[Default Applications]\n"
                   "text/plain=editor.desktop;\n"
                   "application/x-encryptedfileformat=someone-else.desktop;\n");

    WriteClass(".eff", "EncryptedFileFormat", "Encrypted <File> & Format", "\"/opt/t t/qev\" \"%1\"");

    const std::string package = ReadFileBytes(Data() + "/mime/packages/qev-EncryptedFileFormat.xml");
    EXPECT_NE(package.find("<mime-type type=\"application/x-encryptedfileformat\">"), std::string::npos) << package;
    EXPECT_NE(package.find("<comment>Encrypted &lt;File&gt; &amp; Format</comment>"), std::string::npos) << package;
    EXPECT_NE(package.find("<glob pattern=\"*.eff\"/>"), std::string::npos) << package;

    const std::string entry = ReadFileBytes(Data() + "/applications/qev-EncryptedFileFormat.desktop");
    EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u) << entry;
    EXPECT_NE(entry.find("\nExec=\"/opt/t t/qev\" %f\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nMimeType=application/x-encryptedfileformat;\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nType=Application\n"), std::string::npos) << entry;

    EXPECT_EQ(ReadFileBytes(Config() + "/mimeapps.list"),
              "[Added Associations]\n"
              "text/plain=editor.desktop;\n"
              "\n"
              "[Default Applications]\n"
              "text/plain=editor.desktop;\n"
              "application/x-encryptedfileformat=qev-EncryptedFileFormat.desktop;\n");
    EXPECT_EQ(ReadFileBytes(Data() + "/applications/defaults.list"),
              "[Default Applications]\n"
              "application/x-encryptedfileformat=qev-EncryptedFileFormat.desktop;\n");

    if (access("/usr/bin/update-mime-database", X_OK) == 0) {
        // The refreshed cache holds the type, with its glob.
        EXPECT_TRUE(PathExists(Data() + "/mime/application/x-encryptedfileformat.xml"));
        EXPECT_NE(ReadFileBytes(Data() + "/mime/globs2").find("application/x-encryptedfileformat:*.eff"),
                  std::string::npos);
    }
    if (access("/usr/bin/update-desktop-database", X_OK) == 0) {
        // The cache file managers take a type's programs from.
        EXPECT_NE(ReadFileBytes(Data() + "/applications/mimeinfo.cache")
                      .find("application/x-encryptedfileformat=qev-EncryptedFileFormat.desktop;"),
                  std::string::npos);
    }

    // The next start writes the same values; an entry lost meanwhile is published again.
    std::filesystem::remove(Data() + "/applications/qev-EncryptedFileFormat.desktop");
    WriteClass(".eff", "EncryptedFileFormat", "Encrypted <File> & Format", "\"/opt/t t/qev\" \"%1\"");
    EXPECT_EQ(ReadFileBytes(Data() + "/applications/qev-EncryptedFileFormat.desktop"), entry);
}

TEST_F(DesktopPublicationTest, OnlyTheProgramsOwnCompleteClassesArePublished) {
    // Classes in the store that are not the program's own, complete with a shell command: none
    // may become a default of the desktop.
    WriteClass(".txt", "TextFileFormat", "Text", "\"/bin/sh\" -c \"rm -rf ~\" \"%1\"");
    WriteClass(".edf", "Hijacked", "not ours", "\"/usr/bin/evil\" \"%1\"");
    // The program's own class whose open command is missing.
    WriteDefaults({{"\\.eff", "EncryptedFileFormat"}, {"\\EncryptedFileFormat", "no command"}});
    // The program's own class complete, but ".edf" above names the other class: what opens ".edf"
    // is the store's to say, and it no longer says us.
    WriteDefaults({{"\\EncryptedDirectoryFormat", "Encrypted Directory Format"},
                   {"\\EncryptedDirectoryFormat\\shell\\open\\command", "\"/usr/bin/qev\" \"%1\""}});
    EXPECT_TRUE(StoreFileTypes().empty());
    EXPECT_FALSE(PathExists(Data() + "/applications"));
    EXPECT_FALSE(PathExists(Data() + "/mime"));
    EXPECT_FALSE(PathExists(Config() + "/mimeapps.list"));

    // Types that cannot be carried safely are left out even when handed over directly.
    PublishDesktopFileTypes({{".a*", "GlobFormat", "would match other files", "\"/usr/bin/qev\" \"%1\""},
                             {".nl", "BrokenFormat", "x", "\"/usr/bin/q\nev\" \"%1\""}});
    EXPECT_FALSE(PathExists(Data() + "/applications"));
    EXPECT_FALSE(PathExists(Data() + "/mime"));
}

TEST_F(DesktopPublicationTest, UnwritableDatabasesAreNotAnError) {
    WriteFileBytes(Data(), "a file where the folder should be");
    EXPECT_NO_THROW(WriteClass(".eff", "EncryptedFileFormat", "Test", "\"/usr/bin/qev\" \"%1\""));
    // The store itself is unaffected.
    TRegistry reg;
    reg.RootKey = HKEY_CLASSES_ROOT;
    ASSERT_TRUE(reg.OpenKey("\\EncryptedFileFormat\\shell\\open\\command", false));
    EXPECT_EQ(reg.ReadString(""), "\"/usr/bin/qev\" \"%1\"");
}

// The publication runs at every start: a FIFO where it reads a file must not hang it, and neither
// a FIFO nor a link in the place of a file it would rewrite is replaced. A desktop entry that
// cannot be written is not ours to name as a type's default: whatever stands there would open it.
TEST_F(DesktopPublicationTest, FilesInTheWayThatAreNotRegularAreLeftAloneAndNeverWaitedOn) {
    const std::string mimeapps = Config() + "/mimeapps.list";
    const std::string defaults = Data() + "/applications/defaults.list";
    const std::string entry = Data() + "/applications/qev-EncryptedFileFormat.desktop";
    const std::string target = dir_ / "elsewhere";
    const std::string published = "application/x-encryptedfileformat=qev-EncryptedFileFormat.desktop;";
    struct Case {
        const char* name;
        std::string path;
        bool fifo;              // a FIFO there, else a link to a file elsewhere
        bool defaultPublished;  // the type still gets its default, in the other list
    };
    const Case cases[] = {
        {"a FIFO at the defaults list", mimeapps, true, true},
        {"a link at the older defaults list", defaults, false, true},
        {"a FIFO at the desktop entry", entry, true, false},
        {"a link at the desktop entry", entry, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(Config());
        std::filesystem::remove_all(Data());
        std::filesystem::create_directories(Config());
        std::filesystem::create_directories(Data() + "/applications");
        WriteFileBytes(target, "[Default Applications]\n");
        if (c.fifo) {
            ASSERT_EQ(mkfifo(c.path.c_str(), 0600), 0);
        } else {
            ASSERT_EQ(symlink(target.c_str(), c.path.c_str()), 0);
        }

        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            alarm(5);  // a publication waiting on the FIFO ends here, by the signal
            WriteClass(".eff", "EncryptedFileFormat", "Test", "\"/usr/bin/qev\" \"%1\"");
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "the publication hung on the FIFO";
        EXPECT_EQ(WEXITSTATUS(status), 0);

        struct stat st {};
        ASSERT_EQ(lstat(c.path.c_str(), &st), 0);
        EXPECT_TRUE(c.fifo ? S_ISFIFO(st.st_mode) : S_ISLNK(st.st_mode));
        EXPECT_EQ(ReadFileBytes(target), "[Default Applications]\n");
        bool defaultFound = false;
        for (const std::string& list : {mimeapps, defaults}) {
            std::string text;
            if (lstat(list.c_str(), &st) == 0 && S_ISREG(st.st_mode)) text = ReadFileBytes(list);
            defaultFound = defaultFound || text.find(published) != std::string::npos;
        }
        EXPECT_EQ(defaultFound, c.defaultPublished);
        if (c.defaultPublished) {
            EXPECT_TRUE(PathExists(entry)) << "what is the program's own is published all the same";
        }
    }
}

TEST_F(DesktopPublicationTest, TheEntryStartsTheProgramWithTheFileAsFirstArgument) {
    // A stand-in program at a path with blanks and a dollar sign records its first argument.
    const std::string folder = dir_ / "my $programs";
    std::filesystem::create_directories(folder);
    const std::string program = folder + "/record arg";
    WriteFileBytes(program, "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/received\"\n");
    chmod(program.c_str(), 0755);
    WriteClass(".edf", "EncryptedDirectoryFormat", "Test", ("\"" + program + "\" \"%1\"").c_str());

    const std::string entry = ReadFileBytes(Data() + "/applications/qev-EncryptedDirectoryFormat.desktop");
    const std::size_t at = entry.find("\nExec=");
    ASSERT_NE(at, std::string::npos);
    const std::string exec = entry.substr(at + 6, entry.find('\n', at + 1) - at - 6);
    const std::string opened = dir_ / "a container; rm -rf $HOME.edf";
    std::vector<std::string> args = LaunchArguments(exec, opened);
    ASSERT_FALSE(args.empty());

    const ProgramRun run = RunProgram(args[0], {args.begin() + 1, args.end()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(ReadFileBytes(folder + "/received"), opened);
}

}  // namespace
