// The system-menu item of the main window and its about box.

#include "app/password.h"

void TPasswordDlg::AddAboutMenuItem() {}

void TPasswordDlg::Dispatch(TMessage& message) {
    TForm::Dispatch(message);
}

void TPasswordDlg::WMSysCommand(TMessage& message) {
    TForm::Dispatch(message);
}
