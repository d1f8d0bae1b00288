// The main window: construction from its stored layout, the French captions, the command-line
// pre-selection, the file and folder selection, and the reset after each request.

#include "app/password.h"

#include "platform/vcl/cmdline.h"

// Connects the stored layout to the window's code and keeps the controls consistent before and
// after a request. Component and handler names from the layout are resolved by BindComponent,
// MethodAddress and CloseMethodAddress, and the fields must be bound before FormCreate uses them.
// FormCreate then sets captions and takes a path from the command line, while the selection button
// and PasswordChange prepare a request for OKBtnClick. ResetForm returns the controls to their
// starting state, and both ways of quitting end in SaveSettingsAndExit.
TPasswordDlg* PasswordDlg = nullptr;

namespace {

// True only if both name and type fit. A matching name on a component of another class leaves the
// field null and returns false.
template <class T>
bool BindField(TComponent* component, const char* name, T*& field) {
    if (!(component->Name == name)) return false;
    field = dynamic_cast<T*>(component);
    return field != nullptr;
}

// Pairs a handler name, as the layout spells it, with the member function to call.
struct PublishedMethod {
    const char* name;
    void (TPasswordDlg::*method)(TObject*);
};

// FormClose is absent because its extra TCloseAction parameter does not fit this pointer type;
// CloseMethodAddress resolves it.
constexpr PublishedMethod kPublishedMethods[] = {
    {"OKBtnClick", &TPasswordDlg::OKBtnClick},
    {"CancelBtnClick", &TPasswordDlg::CancelBtnClick},
    {"QuitBtnClick", &TPasswordDlg::QuitBtnClick},
    {"SelectButtonClick", &TPasswordDlg::SelectButtonClick},
    {"FormCreate", &TPasswordDlg::FormCreate},
    {"PasswordChange", &TPasswordDlg::PasswordChange},
};

// The last four bytes of a path, compared case-sensitively by the callers.
AnsiString LastFour(const AnsiString& text) {
    // Positions count from 1: "a.eff" has length 5, so four bytes from position 2 give ".eff".
    // Callers check for more than four bytes first.
    return text.SubString(text.Length() - 3, 4);
}

}  // namespace

// The field pointers get their null initialisers after TForm's constructor returns, so binding has
// to happen later than that.
TPasswordDlg::TPasswordDlg(TComponent* owner) : TForm(owner, PasswordDlgLayout()) {}

TPasswordDlg::~TPasswordDlg() = default;

// Stops at the first field that accepts the component. The strings must equal the layout's names,
// so renaming a component means changing both.
bool TPasswordDlg::BindComponent(TComponent* c) {
    return BindField(c, "OpenDialog", OpenDialog) || BindField(c, "Password", Password) ||
           BindField(c, "OKBtn", OKBtn) || BindField(c, "CancelBtn", CancelBtn) ||
           BindField(c, "EncryptButton", EncryptButton) || BindField(c, "DecryptButton", DecryptButton) ||
           BindField(c, "GroupBox1", GroupBox1) || BindField(c, "SelectButton", SelectButton) ||
           BindField(c, "Edit", Edit) || BindField(c, "Deletion", Deletion) || BindField(c, "Quit", Quit) ||
           BindField(c, "GroupBox2", GroupBox2) || BindField(c, "File", File) ||
           BindField(c, "Directory", Directory) || BindField(c, "Label1", Label1) ||
           BindField(c, "Label2", Label2) || BindField(c, "QEVTrayIcon", QEVTrayIcon);
}

// The returned handler captures this window's pointer, so it must not be called after the window
// is destroyed. An unknown name gives an empty handler.
TNotifyEvent TPasswordDlg::MethodAddress(const AnsiString& name) {
    for (const PublishedMethod& m : kPublishedMethods)
        if (name == m.name) return [this, method = m.method](TObject* sender) { (this->*method)(sender); };
    return {};
}

TCloseEvent TPasswordDlg::CloseMethodAddress(const AnsiString& name) {
    if (name == "FormClose") return [this](TObject* sender, TCloseAction& action) { FormClose(sender, action); };
    return {};
}

// InitRegistry has to run before the first file selection, since it gives LastDir its starting
// value.
void TPasswordDlg::FormCreate(TObject*) {
    AddAboutMenuItem();
    InitRegistry();
    Caption = CaptionParts[0] + CaptionParts[1] + CaptionParts[2];

    Label1->Caption = "Entrez un mot de passe (non stock\xE9)";
    Label2->Caption = "Choisissez un fichier";
    EncryptButton->Caption = "Chiffrer";
    DecryptButton->Caption = "D\xE9" "chiffrer";
    SelectButton->Caption = "Choisir";
    CancelBtn->Caption = "Annuler";
    Deletion->Caption = "Effacement du fichier original";
    File->Caption = "Fichier";
    Directory->Caption = "R\xE9pertoire";
    Quit->Caption = "Quitter";

    // ParamStr(0) is the program itself. A container opened from the shell arrives as the first
    // argument; further ones are ignored.
    if (ParamCount() > 0) {
        const AnsiString argument = ParamStr(1);
        if (argument.Length() <= 4) {
            (void)MessageDlg(ErrorMessages[emCannotDelete], mtError, {mbOK}, 0);  // OK only
        } else {
            const AnsiString extension = LastFour(argument);
            // Just these two spellings switch the mode; with ".Eff" the buttons stay as they were,
            // though the path is still entered.
            if (extension == ".eff" || extension == ".EFF") {
                DecryptButton->Checked = true;
                EncryptButton->Checked = false;
            } else if (extension == ".edf" || extension == ".EDF") {
                DecryptButton->Checked = true;
                EncryptButton->Checked = false;
                File->Checked = false;
                Directory->Checked = true;
            }
            Edit->Text = argument;
        }
    }

    // Hidden after Edit is filled, because a path alone is not a complete request: PasswordChange
    // shows the button once there is a password too.
    OKBtn->Visible = false;
    QEVTrayIcon->Visible = true;
}

// Emptying a field later leaves OK visible, which is why OKBtnClick checks both texts again.
void TPasswordDlg::PasswordChange(TObject*) {
    // Never hides OK: once both fields held text, it stays shown until the next reset.
    if (!AnsiString(Password->Text).IsEmpty() && !AnsiString(Edit->Text).IsEmpty()) OKBtn->Visible = true;
}

void TPasswordDlg::CancelBtnClick(TObject*) {
    CancelBtn->Cancel = true;
    ResetForm();
}

void TPasswordDlg::QuitBtnClick(TObject*) {
    SaveSettingsAndExit();
}

// The call does not return, so the close action is never changed and no later close handling runs.
void TPasswordDlg::FormClose(TObject*, TCloseAction&) {
    SaveSettingsAndExit();
}

// Fills Edit only when a dialog is confirmed; cancelling keeps the earlier path. LastDir is read
// here but updated by OKBtnClick.
void TPasswordDlg::SelectButtonClick(TObject*) {
    PasswordDlg->OpenDialog->InitialDir = LastDir;
    if (EncryptButton->Checked) {
        PasswordDlg->OpenDialog->DefaultExt = "*.*";
        PasswordDlg->OpenDialog->Filter = "Tous les fichiers";
        if (Directory->Checked) {
            try {
                AnsiString chosen;
                if (SelectDirectory("Choisissez un r\xE9pertoire", L"/", chosen)) Edit->Text = chosen;
            } catch (...) {
                // The folder browser's failures are not the user's concern: Edit keeps its text.
            }
        }
        if (File->Checked) {
            PasswordDlg->OpenDialog->InitialDir = LastDir;
            if (PasswordDlg->OpenDialog->Execute()) Edit->Text = PasswordDlg->OpenDialog->FileName;
        }
    }
    // Has no folder branch, since an encrypted directory is also a single container file.
    if (DecryptButton->Checked) {
        // The question mark stands for one character, so the pattern covers both .eff and .edf.
        PasswordDlg->OpenDialog->DefaultExt = "*.e?f";
        PasswordDlg->OpenDialog->Filter = "Tous les fichiers chiffr\xE9s | *.e?f";
        if (PasswordDlg->OpenDialog->Execute()) Edit->Text = PasswordDlg->OpenDialog->FileName;
    }
}

// Runs after every request, successful or not, and on Cancel. LastDir is kept, so the next
// selection opens in the same folder.
void TPasswordDlg::ResetForm() {
    Edit->Text = "";
    File->Checked = true;
    Directory->Checked = false;
    Password->Clear();
    // Cleared each time, so deleting the source must be chosen anew for every request.
    Deletion->Checked = false;
    DecryptButton->Checked = false;
    EncryptButton->Checked = true;
    OKBtn->Visible = false;
}
