// A child process for the tests of the window's start and exit: it builds the real main window as
// the program does, reports what the start left in it, then ends the way the test asks, through
// the window's own handlers (which end the process themselves).
//
//   qev_test_driver ACTION [LASTDIR]
//     ACTION   quit      clicks Quit
//              close     closes the window as its title bar does
//              sysclose  sends WM_SYSCOMMAND SC_CLOSE through the window's Dispatch
//              stay      returns from main with code 3 without ending through the window
//              closeduring       encrypts the directory LASTDIR names with Deletion ticked, by a
//                                click on OK, and asks for the window's close, as the window
//                                system does, as soon as the operation shows its progress; the
//                                boxes are real ones, each answered with its default button
//              closeduringenter  the same, with Enter in the password field instead of the click
//                                (both then run the message loop, where a close that comes late is
//                                carried out too; one that was lost ends the child with code 4)
//     LASTDIR  when given, replaces TPasswordDlg::LastDir before the exit, as a request would
//
// Environment: QEV_DRIVER_TEMP names a folder to use as the engine's temporary folder; the driver
// puts a qev.tmp and a qev.eff there before it ends. The window is created with no command-line
// argument. Lines on standard output: "LastDir=<text>", then one "Box=<caption>|<text>" per box.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include "app/password.h"
#include "engine/cryptengine.h"
#include "platform/rtl/cp1252.h"
#include "platform/rtl/tempfolder.h"
#include "platform/vcl/cmdline.h"
#include "platform/vcl/formwidget.h"
#include "platform/vcl/interaction.h"

extern void (*ProgressTraceForTesting)(ProgressOp op, const AnsiString& text);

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

xcb_atom_t InternAtom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// As the window system asks a window to close: on an X server the window manager's
// WM_DELETE_WINDOW message, elsewhere the close event the platform hands to the window.
void AskToCloseTheWindow() {
    QWidget* window = FormWidget(*PasswordDlg);
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (QGuiApplication::platformName() != QStringLiteral("xcb") || x11 == nullptr) {
        QCoreApplication::postEvent(window->windowHandle(), new QCloseEvent());
        return;
    }
    xcb_connection_t* connection = x11->connection();
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = static_cast<xcb_window_t>(window->winId());
    message.type = InternAtom(connection, "WM_PROTOCOLS");
    message.data.data32[0] = InternAtom(connection, "WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, 0, message.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
}

// Real boxes, answered as a user would: each is printed, then its default button is clicked.
void AnswerRealBoxes() {
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || box->defaultButton() == nullptr) return;
        std::printf("Box=%s|%s\n", box->windowTitle().toUtf8().constData(), box->text().toUtf8().constData());
        std::fflush(stdout);
        box->defaultButton()->click();
    });
    timer->start(10);
    // Nothing here takes long: a lost close, or a box never answered, ends the child with code 4.
    QTimer::singleShot(10000, [] {
        std::puts("Watchdog");
        std::fflush(stdout);
        std::_Exit(4);
    });
}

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
    const bool closeDuring = action == "closeduring" || action == "closeduringenter";
    if (!closeDuring) SetInteraction(&interaction);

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
    } else if (closeDuring) {
        if (argc < 3) return 2;
        AnswerRealBoxes();
        ProgressTraceForTesting = [](ProgressOp op, const AnsiString&) {
            static bool asked = false;
            if (op != ProgressStep || asked) return;
            asked = true;
            AskToCloseTheWindow();
        };
        PasswordDlg->Password->Text = "pw";
        PasswordDlg->Edit->Text = Utf8ToAnsi(argv[2]);
        PasswordDlg->Directory->Checked = true;
        PasswordDlg->Deletion->Checked = true;
        if (action == "closeduring") QTest::mouseClick(PasswordDlg->OKBtn->Widget(), Qt::LeftButton);
        else QTest::keyClick(PasswordDlg->Password->Widget(), Qt::Key_Return);
        Application->Run();
    } else if (action != "stay") {
        return 2;
    }
    // Reached only when the window did not end the process.
    return 3;
}
