// The system-menu item of the main window, its about box, and the window's message map.

#include "app/password.h"

const char* const AboutText =
    "       Talvorin           \n"
    "\n"
    "                      de\n"
    "\n"
    "       qev@talvorin.example";

void TPasswordDlg::AddAboutMenuItem() {
    SysMenu = GetSystemMenu(Handle(), false);
    AppendMenuA(SysMenu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(SysMenu, MF_STRING, AboutCommandId, "A propos de QEV");
}

void TPasswordDlg::Dispatch(TMessage& message) {
    if (message.Msg == WM_SYSCOMMAND) WMSysCommand(message);
    else TForm::Dispatch(message);
}

void TPasswordDlg::WMSysCommand(TMessage& message) {
    // The whole value is compared: the about id has no window-system bits to mask.
    if (message.WParam == AboutCommandId) {
        ShowMessage(AboutText);
        return;
    }
    // Minimise (and with it the tray icon's hiding), restore and close need the usual handling.
    TForm::Dispatch(message);
}
