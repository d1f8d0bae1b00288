#pragma once
// Message boxes, the open-file dialog and the folder browser. Every one of them goes through the
// interaction object (interaction.h), so tests can answer and record them.

#include <initializer_list>
#include <string>

#include "platform/rtl/ansistring.h"
#include "platform/vcl/classes.h"

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore };

// A set of buttons: MessageDlg(text, mtError, {mbOK}, 0), or TMsgDlgButtons() << mbYes << mbNo.
class TMsgDlgButtons {
public:
    TMsgDlgButtons() = default;
    TMsgDlgButtons(std::initializer_list<TMsgDlgBtn> buttons) {
        for (TMsgDlgBtn b : buttons) bits_ |= 1u << b;
    }
    TMsgDlgButtons& operator<<(TMsgDlgBtn b) { bits_ |= 1u << b; return *this; }
    bool Contains(TMsgDlgBtn b) const { return (bits_ & (1u << b)) != 0; }

private:
    unsigned bits_ = 0;
};

// Modal results, as the class library numbers them.
enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7 };

// Shows a modal box: caption "Avertissement", "Erreur", "Information" or "Confirmation" by type
// (the application title for mtCustom), the buttons in the class library's order. Returns the
// modal result of the button that closed it; a box closed without one counts as mrCancel.
int MessageDlg(const AnsiString& text, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext);

// A box with the application title as caption and one OK button.
void ShowMessage(const AnsiString& text);

class TOpenDialog : public TComponent {
public:
    explicit TOpenDialog(TComponent* owner);

    AnsiString InitialDir;
    AnsiString DefaultExt;
    AnsiString Filter;
    AnsiString Title;  // empty: "Ouvrir"
    AnsiString FileName;

    // Runs the modal dialog; true with FileName set to the chosen file's full path. Choosing a file
    // also makes that file's folder the process's current directory.
    bool Execute();
};

using WideString = std::wstring;

// The modal folder browser, titled `caption`, rooted at `root` (the file system's root when it
// names no folder); true with the chosen folder's full path in `directory`.
bool SelectDirectory(const AnsiString& caption, const WideString& root, AnsiString& directory);
