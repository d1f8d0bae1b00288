// main() of the test programs that need a window system: an offscreen QApplication created before
// any test runs (the layer's TApplication adopts an existing QApplication), a private runtime
// folder, and private XDG folders so that no test touches the user's registry store or desktop
// databases. They go under $TMPDIR, like every other folder of the tests.

#include <QApplication>
#include <QByteArray>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <stdlib.h>
#include <unistd.h>

#include "tests/support/scratch_dir.h"

namespace {

QtMessageHandler g_previousHandler = nullptr;

// Closing the main window ends the process with code 0, which would read as a passing run. Only the
// test program's own process is watched: the children that tests fork to see an exit end as they
// must.
pid_t g_testProcess = 0;
bool g_testsFinished = false;

void FailAnEarlyExit() {
    if (getpid() != g_testProcess || g_testsFinished) return;
    std::fputs("The test program ended before its tests did (did a test close the main window?)\n", stderr);
    std::fflush(stderr);
    _exit(1);
}

// The offscreen platform warns about features it lacks; those lines are noise in test output.
void FilterOffscreenNoise(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.contains(QStringLiteral("This plugin does not support"))) return;
    if (g_previousHandler) g_previousHandler(type, context, message);
}

// The private folders go with the test program; forked children leave them to their parent.
std::string g_runtimeFolder;
std::string g_xdgFolder;

void RemovePrivateFolders() {
    if (getpid() != g_testProcess) return;
    std::error_code ignored;
    std::filesystem::remove_all(g_runtimeFolder, ignored);
    std::filesystem::remove_all(g_xdgFolder, ignored);
}

std::string MakePrivateFolder(const char* tag) {
    std::string pattern = TestTempBase() + "/qev-test-" + std::string(tag) + "-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    return pattern;
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    g_runtimeFolder = MakePrivateFolder("runtime");
    g_xdgFolder = MakePrivateFolder("xdg");
    setenv("XDG_RUNTIME_DIR", g_runtimeFolder.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (g_xdgFolder + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (g_xdgFolder + "/data").c_str(), 1);

    g_previousHandler = qInstallMessageHandler(FilterOffscreenNoise);
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    g_testProcess = getpid();
    std::atexit(FailAnEarlyExit);
    const int result = RUN_ALL_TESTS();
    g_testsFinished = true;
    RemovePrivateFolders();
    return result;
}
