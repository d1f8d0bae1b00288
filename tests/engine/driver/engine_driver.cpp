// A child process for engine tests that need a process of their own: one that runs as another
// user, or whose peak memory is that of one operation alone. It runs one directory operation, with
// its real progress window, and prints its result.
//
//   qev_engine_driver TEMP encrypt DIR     CryptEngine::EncryptDirectory(DIR)
//   qev_engine_driver TEMP decrypt PATH    CryptEngine::DecryptDirectory(PATH), into the current folder
//
// TEMP is the engine's temporary folder. Lines on standard output: one "Box=<text>" per box (each
// answered with its first button), then "Result=<code>", then "PeakKiB=<n>": the process's peak
// resident memory. That is VmHWM, the high-water mark of this program's own memory since it
// started; ru_maxrss would also count the test program that forked it, whose pages the child
// held until its exec.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "engine/cryptengine.h"
#include "platform/rtl/tempfolder.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/interaction.h"

namespace {

constexpr const char* kKeyText = "2B7E151628AED2A6ABF7158809CF4F3C";  // the engine tests' key

class PrintingInteraction : public Interaction {
public:
    BoxButton ShowBox(const BoxRequest& request) override {
        std::printf("Box=%s\n", request.text.c_str());
        return request.buttons.empty() ? BoxButton::OK : request.buttons.front();
    }
    bool OpenFile(const OpenFileRequest&, std::string&) override { return false; }
    bool SelectDirectory(const SelectDirectoryRequest&, std::string&) override { return false; }
};

long PeakKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    SetTempFolderForTesting(AnsiString(argv[1]));
    PrintingInteraction interaction;
    SetInteraction(&interaction);
    Application->Initialize();

    const std::string operation = argv[2];
    ResultCode result;
    if (operation == "encrypt") result = Engine.EncryptDirectory(AnsiString(argv[3]), kKeyText);
    else if (operation == "decrypt") result = Engine.DecryptDirectory(AnsiString(argv[3]), kKeyText);
    else return 2;
    std::printf("Result=%d\nPeakKiB=%ld\n", static_cast<int>(result), PeakKiB());
    return 0;
}
