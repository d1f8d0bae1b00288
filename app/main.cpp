// The process entry: records the command line for ParamCount/ParamStr, then hands over to WinMain.

#include "app/winmain.h"
#include "platform/vcl/cmdline.h"

int main(int argc, char** argv) {
    SetCommandLine(argc, argv);
    return WinMain(nullptr, nullptr, nullptr, 0);
}
