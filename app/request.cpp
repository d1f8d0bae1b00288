// One request of the main window, from the click on OK until the window is reset: key derivation,
// dispatch to the engine, the result box, the deletion of the source, and the wipe of the key.

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "app/password.h"
#include "crypto/sha1.h"
#include "crypto/wipe.h"
#include "platform/rtl/cp1252.h"
#include "platform/rtl/fileutils.h"
#include "platform/rtl/search.h"

namespace {

constexpr int kMaxPasswordLength = 1024;
constexpr int faDirectory = FA_DIREC;
constexpr int faAnyFile = 0x3F;

void WipeString(AnsiString& text) {
    if (!text.IsEmpty()) WipeBytes(&text[1], static_cast<std::size_t>(text.Length()));
}


void ShowError(const AnsiString& text) {
    (void)MessageDlg(text, mtError, {mbOK}, 0);  // one OK button: nothing to decide
}

}  // namespace

void TPasswordDlg::OKBtnClick(TObject*) {
    // The password, then the key text: 1024 characters and a zero. Wiped when the request leaves,
    // also when an exception cuts it short, so no key material stays on the stack.
    WipedBuffer<char, kMaxPasswordLength + 1> keyBuffer;
    char* KeyBuffer = keyBuffer.bytes;
    const AnsiString path = Edit->Text;

    [&] {
        if (AnsiString(Password->Text).IsEmpty() || path.IsEmpty()) {
            ShowError(ErrorMessages[emMissingParameter]);
            return;
        }
        LastDir = ExtractFilePath(path);

        // The key is the hash of the password's Windows-1252 bytes, so a password gives the same key
        // everywhere; one that Windows-1252 cannot hold exactly is refused as a hash failure.
        AnsiString password;
        const bool exact = Utf8ToAnsiExact(Password->TextUtf8(), password);
        const int length = std::min(password.Length(), kMaxPasswordLength);
        if (length > 0) std::memcpy(KeyBuffer, password.c_str(), static_cast<std::size_t>(length));
        KeyBuffer[length] = '\0';
        WipeString(password);
        if (!exact || Hasher.HashTextHex(KeyBuffer) == 0) {
            ShowError(ErrorMessages[emPasswordHashFailed]);
            return;
        }
        // Copied before any engine call: the engine's first random draw hashes with Hasher too.
        std::memcpy(KeyBuffer, Hasher.HexText, 40);
        KeyBuffer[32] = '\0';
        // The digest is the key: it must not outlive the request in the shared hasher either.
        WipeBytes(Hasher.HexText, sizeof Hasher.HexText);

        std::int32_t status;
        const bool decrypt = DecryptButton->Checked;
        if (decrypt) {
            const AnsiString extension = path.SubString(path.Length() - 3, 4);
            if (path.Length() <= 4) {
                ShowError(ErrorMessages[emCannotDelete]);
                return;
            }
            if (extension == ".eff" || extension == ".EFF") {
                status = Engine.DecryptSingleFile(path, KeyBuffer);
            } else if (extension == ".edf" || extension == ".EDF") {
                status = Engine.DecryptDirectory(path, KeyBuffer);
            } else {
                ShowError(ErrorMessages[emCannotDelete]);
                return;
            }
        } else if (DirectoryExists(path)) {
            status = Engine.EncryptDirectory(path, KeyBuffer);
        } else {
            status = Engine.EncryptSingleFile(path, KeyBuffer);
        }

        if (status < 0 || status == rcCancelledByUser) {
            ShowStatusMessage(status);
            return;
        }

        const AnsiString success = decrypt ? path + " a \xE9t\xE9 d\xE9" "chiffr\xE9 correctement avec l'AES"
                                           : path + " a \xE9t\xE9 chiffr\xE9 correctement avec l'AES";
        (void)MessageDlg(success, mtInformation, {mbOK}, 0);

        if (Deletion->Checked) {
            bool deleted = true;
            if (DecryptButton->Checked || File->Checked) deleted = DeleteFile(path);
            else if (Directory->Checked) deleted = DeleteTree(path);
            if (!deleted) ShowError(ErrorMessages[emCannotDelete] + path);
        }
    }();

    WipeBytes(KeyBuffer, sizeof keyBuffer.bytes);
    ResetForm();
}

bool TPasswordDlg::DeleteTree(AnsiString dir) {
    const AnsiString pattern = (dir.Length() > 0 && dir[dir.Length()] == PathDelim) ? dir + "*.*" : dir + AnsiString(PathDelim) + "*.*";
    const AnsiString prefix = pattern.SubString(1, pattern.Length() - 3);
    const auto isDots = [](const AnsiString& name) { return name == "." || name == ".."; };

    TSearchRec record;
    bool hasSubdirectory = false;
    if (FindFirst(pattern, faAnyFile, record) == 0) {
        do {
            if ((record.Attr & faDirectory) != 0) {
                if (!isDots(record.Name)) hasSubdirectory = true;
                continue;
            }
            // A link or a special file is never in a container (the scan skips system entries), so
            // it is not ours to delete; it stays, and with it its directory.
            if ((record.Attr & FA_SYSFILE) != 0) continue;
            if (!DeleteFile(prefix + record.Name)) {
                FindClose(record);
                return false;
            }
        } while (FindNext(record) == 0);
        FindClose(record);
    }
    if (!hasSubdirectory) return RemoveDir(dir);

    if (FindFirst(pattern, faAnyFile, record) != 0) return RemoveDir(dir);
    do {
        if ((record.Attr & faDirectory) == 0 || isDots(record.Name)) continue;
        if (!DeleteTree(prefix + record.Name)) {
            FindClose(record);
            return false;
        }
    } while (FindNext(record) == 0);
    FindClose(record);
    return RemoveDir(dir);
}
