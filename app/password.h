#pragma once
// The main window and its module: the request window TPasswordDlg, the global texts (window
// caption parts, the 35 numbered messages) and the mapping from an engine ResultCode to a message.

#include <cstdint>

#include "engine/cryptengine.h"
#include "platform/rtl/ansistring.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"
#include "platform/vcl/systemmenu.h"
#include "platform/vcl/trayicon.h"

// The 35 messages; each enumerator's value is the number in its text's brackets.
enum ErrorMessageId : int {
    emUnspecified = 0,
    emMissingParameter = 1,
    emPasswordHashFailed = 2,
    emDecryptionError = 3,
    emEncryptionError = 4,
    emCannotDelete = 5,
    emOutputWriteError = 6,
    emInputReadError = 7,
    emInputCorrupt = 8,
    emInputOpenFailed = 9,
    emOutputOpenFailed = 10,
    emEncryptionFailed = 11,
    emInputNotDirectory = 12,
    emBadExtension = 13,
    emTempEffOpenFailed = 14,
    emTempTmpOpenFailed = 15,
    emOutOfMemory = 16,
    emEffWriteError = 17,
    emBadFileCount = 18,
    emTempDirEffOpenFailed = 19,
    emDigestMismatch = 20,
    emDestDirCreateFailed = 21,
    emTempDirEffReopenFailed = 22,
    emTempOutputOpenFailed = 23,
    emInputReadOpenFailed = 24,
    emFinalFileCreateFailed = 25,
    emTempEncryptedDeleteFailed = 26,
    emKeyTooLong = 27,
    emKeyLength = 28,
    emBadFileFormat = 29,
    emConcatenationFailed = 30,
    emDirectoryOpenFailed = 31,
    emBadKeyValue = 32,
    emDirectoryCreateFailed = 33,
    emFileSearchFailed = 34,
};
inline constexpr int ErrorMessageCount = 35;

// Windows-1252 bytes, built by InitMessageTexts before WinMain runs and never changed afterwards.
extern AnsiString CaptionParts[3];
extern AnsiString ErrorMessages[ErrorMessageCount];

// The short codes appended to some messages, each a blank and a code in parentheses.
enum StatusTagId : int { stNone = -1, stE1, stE2, stE3, stD1, stD2, stEF1, stDF1, stED1, stED2, stDD1, stDD2, stDD3, stDF2 };
extern const char* const StatusTag[13];

// Builds CaptionParts, then ErrorMessages [00] to [34]. Runs once, from this module's
// initialisation; calling it again rebuilds the same texts.
void InitMessageTexts();

// The message a ResultCode is shown with: the message id and the tag (stNone when untagged).
// rcCancelledByUser has none (false); every other value has one, [00] when it has no row.
bool StatusMessageFor(std::int32_t status, ErrorMessageId& id, StatusTagId& tag);

// The system-menu item "A propos de QEV" and the text of the about box it shows.
inline constexpr std::uintptr_t AboutCommandId = 401;
extern const char* const AboutText;

class TPasswordDlg : public TForm {
public:
    explicit TPasswordDlg(TComponent* owner);
    ~TPasswordDlg() override;

    // Published fields: each points to a component of the stored layout, owned by the window.
    TOpenDialog* OpenDialog = nullptr;
    TEdit* Password = nullptr;
    TButton* OKBtn = nullptr;
    TButton* CancelBtn = nullptr;
    TRadioButton* EncryptButton = nullptr;
    TRadioButton* DecryptButton = nullptr;
    TGroupBox* GroupBox1 = nullptr;
    TButton* SelectButton = nullptr;
    TEdit* Edit = nullptr;
    TCheckBox* Deletion = nullptr;
    TButton* Quit = nullptr;
    TGroupBox* GroupBox2 = nullptr;
    TRadioButton* File = nullptr;
    TRadioButton* Directory = nullptr;
    TLabel* Label1 = nullptr;
    TLabel* Label2 = nullptr;
    TTrayIcon* QEVTrayIcon = nullptr;

    // The window's system menu, kept by AddAboutMenuItem; nothing else reads it.
    HMENU SysMenu = nullptr;
    // The folder the file dialog opens in: start value from InitRegistry, then the folder of the
    // last request's path; stored at exit.
    AnsiString LastDir;

    // Published handlers.
    void OKBtnClick(TObject* sender);
    void CancelBtnClick(TObject* sender);
    void QuitBtnClick(TObject* sender);
    void SelectButtonClick(TObject* sender);
    void FormCreate(TObject* sender);
    void FormClose(TObject* sender, TCloseAction& action);
    void PasswordChange(TObject* sender);

    // The message map: WM_SYSCOMMAND goes to WMSysCommand, everything else to TForm's.
    void Dispatch(TMessage& message) override;
    void WMSysCommand(TMessage& message);
    void AddAboutMenuItem();

    // Shows the message of a failed engine operation as an error; nothing for rcCancelledByUser.
    void ShowStatusMessage(std::int32_t status);

    // Rewrites the file-type associations and sets LastDir's start value.
    void InitRegistry();
    // Saves LastDir, deletes two of the engine's temporary files and ends the process with code 0.
    [[noreturn]] void SaveSettingsAndExit();

    // Removes what the last directory encryption put into its container when dir is that
    // container's root: each of its files while it is still the file that was read, unchanged,
    // then the listed empty directories and the folders left empty, deepest first, and dir
    // itself. Anything else stays (files written or changed since, links, special files), and
    // with it the folders holding it. True when dir itself was removed at the end.
    bool DeleteTree(AnsiString dir);
    // Back to the initial state: empty fields, Encrypt and File, Deletion cleared, OK hidden.
    void ResetForm();

protected:
    bool BindComponent(TComponent* component) override;
    TNotifyEvent MethodAddress(const AnsiString& name) override;
    TCloseEvent CloseMethodAddress(const AnsiString& name) override;
};

// The one main window; null until TApplication::CreateForm fills it.
extern TPasswordDlg* PasswordDlg;

// The window's stored layout.
const TFormLayout& PasswordDlgLayout();
