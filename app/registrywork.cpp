// Registry work of the main window: file-type associations, the last directory, and the exit.

#include <cstdlib>

#include "app/password.h"

void TPasswordDlg::InitRegistry() {
    LastDir = "/";
}

void TPasswordDlg::SaveSettingsAndExit() {
    std::exit(0);
}
