// A child process for the tests of the window's start and exit: it builds the real main window as
// the program does, reports what the start left in it, then ends the way the test asks, through
// the window's own handlers (which end the process themselves).
//
//   qev_test_driver ACTION [LASTDIR]
//     ACTION   quit      clicks Quit
//              close     closes the window as its title bar does
//              sysclose  sends WM_SYSCOMMAND SC_CLOSE through the window's Dispatch
//              stay      returns from main with code 3 without ending through the window
//     LASTDIR  when given, replaces TPasswordDlg::LastDir before the exit, as a request would
//
// Environment: QEV_DRIVER_TEMP names a folder to use as the engine's temporary folder; the driver
// puts a qev.tmp and a qev.eff there before it ends. The window is created with no command-line
// argument. Lines on standard output: "LastDir=<text>", then one "Box=<caption>|<text>" per box.

#include <cstdio>
#include <cstdlib>
#include <string>

#include <QApplication>
#include <QWidget>

#include "app/password.h"
#include "engine/cryptengine.h"
#include "platform/rtl/cp1252.h"
#include "platform/rtl/tempfolder.h"
#include "platform/vcl/cmdline.h"
#include "platform/vcl/interaction.h"

namespace {

// Boxes would wait for a user that is not there: each is printed and answered with its first button.
class PrintingInteraction : public Interaction {
public:
    BoxButton ShowBox(const BoxRequest& request) override {
        std::printf("Box=%s|%s\n", request.caption.c_str(), request.text.c_str());
        std::fflush(stdout);
        return request.buttons.empty() ? BoxButton::OK : request.buttons.front();
    }
    bool OpenFile(const OpenFileRequest&, std::string&) override { return false; }
    bool SelectDirectory(const SelectDirectoryRequest&, std::string&) override { return false; }
};

void PutTempFile(const AnsiString& path) {
    if (std::FILE* f = std::fopen(AnsiToUtf8(path).c_str(), "wb")) {
        std::fputs("left over", f);
        std::fclose(f);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string action = argv[1];
    if (const char* temp = std::getenv("QEV_DRIVER_TEMP")) SetTempFolderForTesting(AnsiString(temp));

    // Only the program's path: the driver's own arguments are not a path to pre-select.
    SetCommandLine(1, argv);
    PrintingInteraction interaction;
    SetInteraction(&interaction);

    Application->Initialize();
    Application->Title = "Talvorin (QEV)";
    Application->CreateForm(PasswordDlg);
    std::printf("LastDir=%s\n", AnsiToUtf8(PasswordDlg->LastDir).c_str());
    std::fflush(stdout);

    if (argc > 2) PasswordDlg->LastDir = Utf8ToAnsi(argv[2]);
    PutTempFile(TempTmpFile());
    PutTempFile(TempEffFile());

    if (action == "quit") {
        PasswordDlg->Quit->Click();
    } else if (action == "close") {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->isVisible()) widget->close();
    } else if (action == "sysclose") {
        TMessage message{WM_SYSCOMMAND, SC_CLOSE, 0, 0};
        PasswordDlg->Dispatch(message);
    } else if (action != "stay") {
        return 2;
    }
    // Reached only when the window did not end the process.
    return 3;
}
