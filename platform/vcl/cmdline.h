#pragma once
// The program's command line, as the class library hands it out. main() records argv once, before
// anything else; arguments are converted from UTF-8 to Windows-1252 with the "?" rule.

#include "platform/rtl/ansistring.h"

void SetCommandLine(int argc, char** argv);

// The number of arguments after the program's path; the count stops at the first empty argument.
int ParamCount();
// Argument `index`; 0 is the full path of the program's file. An empty text beyond the count.
AnsiString ParamStr(int index);

// The recorded argc/argv, for the Qt application object (which may rearrange them).
void CommandLineArguments(int& argc, char**& argv);
