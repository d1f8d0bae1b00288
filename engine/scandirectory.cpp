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

// The listing ended because it has no more entries, not because it failed.
bool ListedToTheEnd(const ffblk& entry) { return entry.ff_error == 0; }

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
            continue;
        }
        // A replaced name opens nothing, or opens the real file named with "?" beside it.
        if (!entry.ff_nameheld) return rcFileSearchFailed;
        ++FileCount;
        TotalBytes += entry.ff_fsize;
        FileList->Add(JoinPath(base, entry.ff_name));
        hasFile = true;
    }
    // A folder that cannot be listed is not an empty one: its files would be missing from the
    // container, and deleted with the source.
    if (!ListedToTheEnd(entry)) return rcFileSearchFailed;

    if (hasSubdirectory) {
        ffblk sub;
        for (int r = findfirst(pattern.c_str(), &sub, kMask); r == 0; r = findnext(&sub)) {
            if (!(sub.ff_attrib & FA_DIREC) || IsDotEntry(sub.ff_name)) continue;
            if (!sub.ff_nameheld) return rcFileSearchFailed;
            if (ScanDirectory(JoinPath(base, sub.ff_name).c_str()) < 0) return rcFileSearchFailed;
        }
        if (!ListedToTheEnd(sub)) return rcFileSearchFailed;
    }

    if (!hasFile && !hasSubdirectory) {
        EmptyDirList->Add(base);
        ++EmptyDirCount;
    }
    return 0;
}
