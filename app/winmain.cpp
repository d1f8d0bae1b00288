/*
 * Starts the program and shows any VCL Exception that escapes start-up or the message loop, still
 * returning 0.
 */
#include "app/winmain.h"

#include "app/password.h"

int WinMain(HINSTANCE, HINSTANCE, char*, int) {
    try {
        Application->Initialize();
        Application->Title = "Talvorin (QEV)";
        Application->CreateForm(PasswordDlg);
        Application->Run();
    } catch (const Exception& exception) {
        Application->ShowException(exception);
    }
    return 0;
}
