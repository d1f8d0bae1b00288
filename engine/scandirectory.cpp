#include "engine/cryptengine.h"
#include "platform/rtl/fileutils.h"
#include "platform/rtl/search.h"
#include "platform/rtl/stringlist.h"

namespace {

AnsiString JoinPath(const AnsiString& dir, const AnsiString& name) {
    if (dir.Length() > 0 && dir[dir.Length()] == PathDelim) return dir + name;
    return dir + AnsiString(PathDelim) + name;
}

bool IsDotEntry(const AnsiString& name) { return name == "." || name == ".."; }

}  // namespace

int CryptEngine::ScanDirectory(const char* dir) {
    const AnsiString base(dir);
    const AnsiString pattern = JoinPath(base, "*.*");
    // Symbolic links and special files come back as system entries, which this mask leaves out:
    // the scan never follows a link out of the tree.
    constexpr int kMask = FA_HIDDEN | FA_DIREC;

    bool hasFile = false;
    bool hasSubdirectory = false;
    ffblk entry;
    for (int r = findfirst(pattern.c_str(), &entry, kMask); r == 0; r = findnext(&entry)) {
        if (entry.ff_attrib & FA_DIREC) {
            if (!IsDotEntry(entry.ff_name)) hasSubdirectory = true;
        } else {
            ++FileCount;
            TotalBytes += entry.ff_fsize;
            FileList->Add(JoinPath(base, entry.ff_name));
            hasFile = true;
        }
    }

    if (hasSubdirectory) {
        ffblk sub;
        for (int r = findfirst(pattern.c_str(), &sub, kMask); r == 0; r = findnext(&sub)) {
            if (!(sub.ff_attrib & FA_DIREC) || IsDotEntry(sub.ff_name)) continue;
            const AnsiString path = JoinPath(base, sub.ff_name);
            if (!DirectoryExists(path)) {
                // The listing had to replace characters of the name that a container cannot hold,
                // so the path reaches nothing. Taking it as a file makes its opening fail and the
                // operation report it, where an empty directory would silently lose its content.
                ++FileCount;
                FileList->Add(path);
                continue;
            }
            if (ScanDirectory(path.c_str()) < 0) return rcFileSearchFailed;
        }
    }

    if (!hasFile && !hasSubdirectory) {
        EmptyDirList->Add(base);
        ++EmptyDirCount;
    }
    return 0;
}
