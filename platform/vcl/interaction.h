#pragma once
// Every modal interaction of the program (message boxes, the exception box, the open-file dialog,
// the folder browser) passes through one replaceable Interaction object. The default one shows
// real Qt dialogs; tests install a scripted one that records each box and answers it.
//
// Texts here are UTF-8, as the user sees them: the dialog functions of the layer convert from
// the program's Windows-1252 AnsiStrings before they call in.

#include <string>
#include <vector>

// Kinds of box, as the class library's MessageDlg types them. Custom is ShowMessage's box
// (application title as caption, no icon).
enum class BoxType { Warning, Error, Information, Confirmation, Custom, Exception };

// Buttons, in the order the class library lays them out; the answer is one of these.
enum class BoxButton { Yes, No, OK, Cancel, Abort, Retry, Ignore, None };

struct BoxRequest {
    BoxType type;
    std::string caption;             // "Erreur", "Information", "Confirmation", or the app title
    std::string text;
    std::vector<BoxButton> buttons;  // in display order
};

struct OpenFileRequest {
    std::string title;
    std::string initialDir;
    std::string defaultExt;
    std::string filter;  // the class library's "description|pattern|..." form, as given
};

struct SelectDirectoryRequest {
    std::string caption;
    std::string root;
};

class Interaction {
public:
    virtual ~Interaction() = default;
    // Shows a modal box and returns the button that closed it (BoxButton::None when closed
    // without one, e.g. by the window manager).
    virtual BoxButton ShowBox(const BoxRequest& request) = 0;
    // Runs a modal open-file dialog; true with the chosen file's full path when confirmed.
    virtual bool OpenFile(const OpenFileRequest& request, std::string& fileName) = 0;
    // Runs a modal folder browser; true with the chosen folder's full path when confirmed.
    virtual bool SelectDirectory(const SelectDirectoryRequest& request, std::string& directory) = 0;
};

// The interaction in force; the real Qt one unless a test installed another.
Interaction& CurrentInteraction();
// Installs `interaction` (not owned) and returns the previous one; nullptr restores the default.
Interaction* SetInteraction(Interaction* interaction);
