/*
 * Reads the environment afresh on each call and builds the XDG folders on HomeFolder when their
 * variable is unusable.
 */
#include "platform/rtl/xdgfolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace {

std::string XdgBase(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    // An empty value fails this test too, as its first character is the terminator.
    if (value && value[0] == '/') return value;
    return HomeFolder() + fallback;
}

}  // namespace

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home && *home) return home;
    const passwd* pw = getpwuid(getuid());
    return pw && pw->pw_dir ? pw->pw_dir : "/";
}

std::string XdgDataHome() { return XdgBase("XDG_DATA_HOME", "/.local/share"); }
std::string XdgConfigHome() { return XdgBase("XDG_CONFIG_HOME", "/.config"); }
