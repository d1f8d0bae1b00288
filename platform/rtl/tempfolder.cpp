#include "platform/rtl/tempfolder.h"

#include <ftw.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/rtl/cp1252.h"

namespace {

std::string privateFolder;   // UTF-8, without the final "/"; empty until created
AnsiString testingFolder;    // overrides the private folder when not empty

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    // Leftovers are removed whatever they are; links are removed, never followed (FTW_PHYS).
    (void)std::remove(path);
    return 0;
}

void RemovePrivateFolder() {
    if (!privateFolder.empty())
        (void)::nftw(privateFolder.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

bool CreatePrivateFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = (base != nullptr && *base != '\0') ? base : "/tmp";
    while (pattern.size() > 1 && pattern.back() == '/') pattern.pop_back();
    pattern += "/qev-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return false;  // mkdtemp gives mode 0700
    privateFolder = pattern;
    static const bool registered = (std::atexit(RemovePrivateFolder) == 0);
    (void)registered;
    return true;
}

}  // namespace

AnsiString TempFolder() {
    if (!testingFolder.IsEmpty()) return testingFolder;
    if (privateFolder.empty() && !CreatePrivateFolder())
        return AnsiString("/dev/null/");  // below a non-directory nothing can be created, not even by root
    return Utf8ToAnsi(privateFolder + "/");
}

void SetTempFolderForTesting(const AnsiString& folder) {
    testingFolder = folder;
    if (!testingFolder.IsEmpty() && testingFolder[testingFolder.Length()] != '/') testingFolder += '/';
}
