// One request of the main window, from the click on OK until the window is reset: key derivation,
// dispatch to the engine, the result box, the deletion of the source, and the wipe of the key.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "app/password.h"
#include "crypto/sha1.h"
#include "crypto/wipe.h"
#include "platform/rtl/cp1252.h"
#include "platform/rtl/filestamp.h"
#include "platform/rtl/fileutils.h"
#include "platform/rtl/trash.h"

namespace {

constexpr int kMaxPasswordLength = 1024;

void WipeString(AnsiString& text) {
    if (!text.IsEmpty()) WipeBytes(&text[1], static_cast<std::size_t>(text.Length()));
}


void ShowError(const AnsiString& text) {
    (void)MessageDlg(text, mtError, {mbOK}, 0);  // one OK button: nothing to decide
}

// Only the file that the encryption read may go, and only while it is still that file,
// unchanged: a newer version saved over the path meanwhile (an editor renames a new file into
// place) or a rewrite in place is not in the container and stays. So does a link at the path:
// the encryption read what it names, and removing the link would leave that cleartext on the
// disk while the user believes it gone.
bool DeleteEncryptedFile(const AnsiString& path) {
    const EncryptedFileRecord& read = Engine.LastEncryptedFile;
    return !read.Path.IsEmpty() && read.Path == path && DeleteFileIfUnchanged(path, read.Stamp);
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
            // A decryption cannot always tell a mistyped password (an ".eff" has only its padding
            // to show it), so its container goes to the trash, from where it can be brought back
            // to try again. An encryption's original goes for good: a plain copy kept in the trash
            // would defeat the encryption.
            if (DecryptButton->Checked) deleted = MoveFileToTrash(path);
            else if (File->Checked) deleted = DeleteEncryptedFile(path);
            else if (Directory->Checked) deleted = DeleteTree(path);
            if (!deleted) ShowError(ErrorMessages[emCannotDelete] + path);
        }
    }();

    WipeBytes(KeyBuffer, sizeof keyBuffer.bytes);
    ResetForm();
}

bool TPasswordDlg::DeleteTree(AnsiString dir) {
    // Only what the container holds may go, so the deletion works from the engine's record of the
    // encryption, never from a new listing: a file written into the tree since then, or one changed
    // since it was read, is not in the container and stays, and with it its folders.
    while (dir.Length() > 1 && dir[dir.Length()] == PathDelim) dir.SetLength(dir.Length() - 1);
    const ContainerContents& contents = Engine.LastContainerContents;
    if (contents.Root.IsEmpty() || !(contents.Root == dir)) return false;

    // The folders that may be left empty: every listed empty directory, and every folder between
    // a removed file and the root.
    std::set<std::string> folders;
    const std::string below = dir.bytes() + PathDelim;
    const auto addFoldersFrom = [&](std::string folder) {
        while (folder.size() > below.size() && folder.compare(0, below.size(), below) == 0) {
            folders.insert(folder);
            folder.erase(folder.rfind(PathDelim));
        }
    };
    const auto parentOf = [](const std::string& path) { return path.substr(0, path.rfind(PathDelim)); };
    for (std::size_t i = 0; i < contents.Stamps.size(); ++i) {
        const AnsiString file = contents.FilePath(i);
        (void)DeleteFileBeneathIfUnchanged(dir, file, contents.Stamps[i]);  // what stays keeps its folders
        addFoldersFrom(parentOf(file.bytes()));
    }
    const TStringList& emptyDirs = *contents.EmptyDirs;
    for (int j = 0; j < emptyDirs.Count(); ++j) addFoldersFrom(emptyDirs.Strings[j].bytes());

    // Deepest first, so that a folder is empty by the time its turn comes; only an empty
    // directory goes, never a link or anything with content.
    std::vector<std::string> order(folders.begin(), folders.end());
    const auto depth = [](const std::string& path) { return std::count(path.begin(), path.end(), PathDelim); };
    std::stable_sort(order.begin(), order.end(),
                     [&](const std::string& a, const std::string& b) { return depth(a) > depth(b); });
    for (const std::string& folder : order) (void)RemoveDirBeneath(dir, AnsiString(folder));
    return RemoveDir(dir);
}
