#include "platform/vcl/cmdline.h"

#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/rtl/cp1252.h"

namespace {

std::vector<std::string>& Arguments() {
    static std::vector<std::string> arguments;
    return arguments;
}

// Qt keeps pointers into these for its whole life, so they live until the process ends.
std::vector<char*>& QtArgv() {
    static std::vector<char*> argv;
    return argv;
}

}  // namespace

void SetCommandLine(int argc, char** argv) {
    Arguments().assign(argv, argv + argc);
    QtArgv().clear();
    for (std::string& a : Arguments()) QtArgv().push_back(a.data());
    QtArgv().push_back(nullptr);
}

int ParamCount() {
    const auto& args = Arguments();
    int count = 0;
    while (static_cast<std::size_t>(count) + 1 < args.size() && !args[static_cast<std::size_t>(count) + 1].empty())
        ++count;
    return count;
}

// The program's own file as a full path, whatever the command line typed (a relative
// "./build/app/qev" would make the stored open command useless to the file manager).
static std::string ProgramPath() {
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length > 0) return std::string(buffer, static_cast<std::size_t>(length));
    return Arguments().empty() ? std::string() : Arguments().front();
}

AnsiString ParamStr(int index) {
    const auto& args = Arguments();
    if (index == 0) return Utf8ToAnsi(ProgramPath());
    if (index < 0 || static_cast<std::size_t>(index) >= args.size()) return AnsiString();
    if (index > ParamCount()) return AnsiString();
    return Utf8ToAnsi(args[static_cast<std::size_t>(index)]);
}

void CommandLineArguments(int& argc, char**& argv) {
    if (QtArgv().empty()) {
        static char name[] = "qev";
        static char* fallback[] = {name, nullptr};
        argc = 1;
        argv = fallback;
        return;
    }
    argc = static_cast<int>(QtArgv().size()) - 1;
    argv = QtArgv().data();
}
