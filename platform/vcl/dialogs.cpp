#include "platform/vcl/dialogs.h"

#include <unistd.h>

#include <string>

#include "platform/rtl/cp1252.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/interaction.h"

namespace {

// Null means the type has no caption of its own, and the caller must test for it before building a
// string.
const char* CaptionOf(TMsgDlgType type) {
    switch (type) {
    case mtWarning: return "Avertissement";
    case mtError: return "Erreur";
    case mtInformation: return "Information";
    case mtConfirmation: return "Confirmation";
    case mtCustom: break;
    }
    return nullptr;
}

BoxType BoxTypeOf(TMsgDlgType type) {
    switch (type) {
    case mtWarning: return BoxType::Warning;
    case mtError: return BoxType::Error;
    case mtInformation: return BoxType::Information;
    case mtConfirmation: return BoxType::Confirmation;
    case mtCustom: break;
    }
    return BoxType::Custom;
}

// BoxButton::None, the answer of a box closed without a button, leaves the switch and shares
// mrCancel with the Cancel button, so callers cannot tell the two apart.
int ModalResultOf(BoxButton button) {
    switch (button) {
    case BoxButton::Yes: return mrYes;
    case BoxButton::No: return mrNo;
    case BoxButton::OK: return mrOk;
    case BoxButton::Cancel: return mrCancel;
    case BoxButton::Abort: return mrAbort;
    case BoxButton::Retry: return mrRetry;
    case BoxButton::Ignore: return mrIgnore;
    case BoxButton::None: break;
    }
    return mrCancel;
}

// Application is a global pointer, so a null one gives an empty title here instead of a crash.
std::string ApplicationTitle() {
    return Application != nullptr ? AnsiToUtf8(Application->Title) : std::string();
}

// Takes each wchar_t as one whole code point and writes one to four bytes. U+00E9 takes the second
// branch: 0xC0 | 3 gives 0xC3 and 0x80 | 0x29 gives 0xA9.
std::string WideToUtf8(const WideString& text) {
    std::string out;
    for (wchar_t wc : text) {
        const auto c = static_cast<char32_t>(wc);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace

int MessageDlg(const AnsiString& text, TMsgDlgType type, TMsgDlgButtons buttons, int /*helpContext*/) {
    BoxRequest request;
    request.type = BoxTypeOf(type);
    const char* caption = CaptionOf(type);
    request.caption = caption != nullptr ? std::string(caption) : ApplicationTitle();
    request.text = AnsiToUtf8(text);
    // The table's order decides the order of the buttons, since the set keeps none: mbNo added
    // before mbYes still gives Yes, then No.
    static constexpr struct { TMsgDlgBtn from; BoxButton to; } kOrder[] = {
        {mbYes, BoxButton::Yes},     {mbNo, BoxButton::No},       {mbOK, BoxButton::OK},
        {mbCancel, BoxButton::Cancel}, {mbAbort, BoxButton::Abort}, {mbRetry, BoxButton::Retry},
        {mbIgnore, BoxButton::Ignore},
    };
    for (const auto& b : kOrder)
        if (buttons.Contains(b.from)) request.buttons.push_back(b.to);
    return ModalResultOf(CurrentInteraction().ShowBox(request));
}

void ShowMessage(const AnsiString& text) {
    BoxRequest request{BoxType::Custom, ApplicationTitle(), AnsiToUtf8(text), {BoxButton::OK}};
    (void)CurrentInteraction().ShowBox(request);  // one button: nothing to decide
}

TOpenDialog::TOpenDialog(TComponent* owner) : TComponent(owner) {}

bool TOpenDialog::Execute() {
    // Without a title of its own the dialog bears the platform's French default.
    const AnsiString title = Title.IsEmpty() ? AnsiString("Ouvrir") : Title;
    OpenFileRequest request{AnsiToUtf8(title), AnsiToUtf8(InitialDir), AnsiToUtf8(DefaultExt), AnsiToUtf8(Filter)};
    std::string chosen;
    // A cancelled dialog leaves both FileName and the current directory as they were.
    if (!CurrentInteraction().OpenFile(request, chosen)) return false;
    FileName = Utf8ToAnsi(chosen);
    const std::string::size_type slash = chosen.find_last_of('/');
    if (slash != std::string::npos) {
        // "/home/a/x.eff" gives "/home/a". For "/x.eff" the slash is at 0 and the substring would
        // be empty, which chdir rejects, so the root is named outright. The path used is the UTF-8
        // one, not the converted FileName.
        const std::string folder = slash == 0 ? std::string("/") : chosen.substr(0, slash);
        // As on Windows, a failed change of directory is not the dialog's failure: the file was
        // chosen all the same.
        (void)::chdir(folder.c_str());
    }
    return true;
}

bool SelectDirectory(const AnsiString& caption, const WideString& root, AnsiString& directory) {
    SelectDirectoryRequest request{AnsiToUtf8(caption), WideToUtf8(root)};
    std::string chosen;
    // On cancel, the caller's directory keeps its previous value.
    if (!CurrentInteraction().SelectDirectory(request, chosen)) return false;
    directory = Utf8ToAnsi(chosen);
    return true;
}
