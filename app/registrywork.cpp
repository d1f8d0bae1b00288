// Registry work of the main window: the file-type associations and the last directory at start,
// the last directory, the temporary files and the end of the process at exit. Registry failures
// are never reported: each block of registry work is a catch-all group, and a step that raises
// skips the rest of its group only.

#include <cstdlib>
#include <memory>
#include <string>

#include "app/password.h"
#include "engine/cryptengine.h"
#include "platform/rtl/fileutils.h"
#include "platform/vcl/cmdline.h"
#include "platform/vcl/registry.h"

namespace {

// One argument of a command line in double quotes, by the Windows rule that open commands follow,
// so that a path with blanks stays one argument. A Windows path never holds a quote; a Linux one
// may, and it is escaped (with the backslashes before it doubled) so it cannot end the argument
// early.
AnsiString Quoted(const AnsiString& text) {
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : text.bytes()) {
        if (c == '\\') {
            ++backslashes;
        } else {
            if (c == '"') out.append(backslashes + 1, '\\');
            backslashes = 0;
        }
        out += c;
    }
    out.append(backslashes, '\\');  // before the closing quote
    return AnsiString(out + "\"");
}

// The shell's open command for both container types: the program's file, a blank, and the
// opened container in place of "%1".
AnsiString OpenCommand() { return Quoted(ParamStr(0)) + " " + Quoted("%1"); }

// Opens (creating when allowed) a key, writes its default value and closes it again. A failed
// open is not tested: the write then finds no key open and raises, which ends the group.
void WriteDefault(TRegistry& reg, const AnsiString& key, bool canCreate, const AnsiString& value) {
    reg.OpenKey(key, canCreate);
    reg.WriteString("", value);
    reg.CloseKey();
}

void DeleteWhenPresent(TRegistry& reg, const AnsiString& key) {
    if (reg.KeyExists(key)) reg.DeleteKey(key);
}

}  // namespace

void TPasswordDlg::InitRegistry() {
    LastDir = "/";  // the root of the file system, as "C:\" is on Windows
    std::unique_ptr<TRegistry> reg = std::make_unique<TRegistry>();

    reg->RootKey = HKEY_CLASSES_ROOT;
    try {
        WriteDefault(*reg, "\\.eff", true, "EncryptedFileFormat");
        DeleteWhenPresent(*reg, "\\Encrypted_File_Format");
        WriteDefault(*reg, "\\EncryptedFileFormat", true, "Encrypted File Format");
        WriteDefault(*reg, "\\EncryptedFileFormat\\shell\\open\\command", true, OpenCommand());
        WriteDefault(*reg, "\\.edf", true, "EncryptedDirectoryFormat");
        DeleteWhenPresent(*reg, "\\Encrypted_Directory_Format");
        WriteDefault(*reg, "\\EncryptedDirectoryFormat", true, "Encrypted Directory Format");
        WriteDefault(*reg, "\\EncryptedDirectoryFormat\\shell\\open\\command", true, OpenCommand());
        WriteDefault(*reg, "\\Applications", false, ParamStr(0));
    } catch (...) {
        // Not reported; the per-user group still runs.
    }

    reg->RootKey = HKEY_CURRENT_USER;
    // The last directory the previous exit stored lives in the key that the start deletes next,
    // so it is taken before, and the file dialog opens where the user last worked.
    try {
        if (reg->OpenKey("Software\\QEV", false)) {
            if (reg->ValueExists("last directory")) LastDir = reg->ReadString("last directory");
            reg->CloseKey();
        }
    } catch (...) {
        // A value of another type: the start value stays.
    }
    // Closed whatever happened: "Software\QEV" below must not be taken from inside that key.
    reg->CloseKey();
    try {
        DeleteWhenPresent(*reg, "\\QEV");
        DeleteWhenPresent(*reg, "Software\\QEV");
    } catch (...) {
        // Not reported.
    }
}

void TPasswordDlg::SaveSettingsAndExit() {
    {
        std::unique_ptr<TRegistry> reg = std::make_unique<TRegistry>();
        reg->RootKey = HKEY_CURRENT_USER;
        try {
            reg->OpenKey("Software\\QEV", true);
            reg->WriteString("last directory", LastDir);
            reg->CloseKey();
        } catch (...) {
            // The last directory is lost silently; the files and the exit still follow.
        }
    }
    (void)DeleteFile(TempTmpFile());  // a file that does not exist is no error
    (void)DeleteFile(TempEffFile());
    std::exit(0);
}
