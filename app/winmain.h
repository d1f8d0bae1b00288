#pragma once
// The program's entry function: initialises the application, titles it, creates the main window
// and runs the message loop. Reads none of its arguments (the command line comes through
// ParamCount/ParamStr) and returns 0.

#include "platform/vcl/forms.h"

int WinMain(HINSTANCE instance, HINSTANCE previousInstance, char* commandLine, int showCommand);
