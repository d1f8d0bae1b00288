/*
 * Lists a folder's entries for two calling styles, findfirst/findnext and FindFirst/FindNext.
 * StartSearch reads, filters and sorts the matches at once into a SearchState that the caller's
 * block or record owns; the next calls only step through it, so later changes in the folder do not
 * show. The styles differ in the attribute rule and in how they report an error. When the list
 * runs out the state is released, and further calls report the end again.
 */
#include "platform/rtl/search.h"

#include <dirent.h>
#include <fcntl.h>
#include <cerrno>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/rtl/cp1252.h"

struct SearchEntry {
    AnsiString name;
    int attr;
    std::int64_t size;
    // False when name has replaced characters and so may not lead back to the entry.
    bool nameHeld;
};

struct SearchState {
    std::vector<SearchEntry> entries;  // every match, in name order
    std::size_t next = 0;
    int error = 0;  // why the listing failed; it then holds no entry
};

namespace {

// Read-only and archive are left out, so neither bit keeps an entry from being listed.
constexpr int kSpecialAttributes = FA_HIDDEN | FA_SYSFILE | FA_DIREC;

bool HasWildcard(const std::string& mask) { return mask.find_first_of("*?") != std::string::npos; }

// "*" matches any run of characters, "?" any one; iterative with one back-track point.
bool MatchMask(const std::string& mask, const std::string& name) {
    // *.* takes names without a dot too, while a*.* needs one.
    if (mask == "*" || mask == "*.*") return true;
    std::size_t m = 0, n = 0, starM = std::string::npos, starN = 0;
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == '?' || mask[m] == name[n])) {
            ++m;
            ++n;
        } else if (m < mask.size() && mask[m] == '*') {
            starM = m++;
            starN = n;
        } else if (starM != std::string::npos) {
            // The last star takes one more character and matching resumes behind it. Mask *ab on
            // aab: the star is empty at first, b fails against the second a, the star takes the
            // first a, and ab matches.
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') ++m;
    return m == mask.size();
}

// The name as a listing reports it (see search.h); held is false when a character had to be
// replaced.
AnsiString ListedName(const char* utf8Name, bool& held) {
    AnsiString name;
    held = Utf8ToAnsiExact(utf8Name, name);
    if (!held) name = Utf8ToAnsi(utf8Name);
    for (int i = 1; i <= name.Length(); ++i) {
        if (name[i] == '\\' || name[i] == '\r' || name[i] == '\n') {
            name[i] = '?';
            held = false;
        }
    }
    return name;
}

SearchEntry DescribeEntry(const AnsiString& name, bool nameHeld, const struct stat& st) {
    SearchEntry entry{name, 0, 0, nameHeld};
    const bool dotName = name.Length() > 0 && name[1] == '.' && !(name == ".") && !(name == "..");
    if (S_ISDIR(st.st_mode)) {
        entry.attr = FA_DIREC | (dotName ? FA_HIDDEN : 0);
    } else if (S_ISREG(st.st_mode)) {
        entry.attr = FA_ARCH | (dotName ? FA_HIDDEN : 0) | ((st.st_mode & S_IWUSR) ? 0 : FA_RDONLY);
        entry.size = static_cast<std::int64_t>(st.st_size);
    } else {
        // Links land here whatever they name, as StartSearch examines entries without following
        // them; the size stays 0.
        entry.attr = FA_SYSFILE;
    }
    return entry;
}

// Inclusive rule of the runtime's findfirst, exclusive rule of the class library's FindFirst.
bool Selected(int attr, int mask, bool inclusive) {
    // Take a hidden folder and a mask of FA_DIREC alone: the inclusive rule lists it because one
    // bit is shared, the exclusive rule does not because FA_HIDDEN is missing from the mask.
    const int special = attr & kSpecialAttributes;
    if (special == 0) return true;
    return inclusive ? (special & mask) != 0 : (special & ~mask) == 0;
}

std::unique_ptr<SearchState> FailedSearch(int error) {
    auto state = std::make_unique<SearchState>();
    // An error of 0 would read as success, so an unknown cause becomes EIO.
    state->error = error != 0 ? error : EIO;
    return state;
}

std::unique_ptr<SearchState> StartSearch(const AnsiString& pattern, int mask, bool inclusive) {
    auto state = std::make_unique<SearchState>();
    const std::string& bytes = pattern.bytes();
    const std::size_t slash = bytes.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : bytes.substr(0, slash));
    const std::string nameMask = slash == std::string::npos ? bytes : bytes.substr(slash + 1);
    // A pattern ending in a slash gives an empty result, not an error.
    if (nameMask.empty()) return state;
    const std::string folderUtf8 = AnsiToUtf8(AnsiString(folder));

    if (!HasWildcard(nameMask)) {
        // One named entry: no need to read a whole folder to find it.
        struct stat st {};
        const std::string path = folderUtf8 + "/" + AnsiToUtf8(AnsiString(nameMask));
        if (::lstat(path.c_str(), &st) == 0) {
            SearchEntry entry = DescribeEntry(AnsiString(nameMask), true, st);
            if (Selected(entry.attr, mask, inclusive)) state->entries.push_back(entry);
        } else if (errno != ENOENT && errno != ENOTDIR) {
            return FailedSearch(errno);  // it may be there: looking failed
        }
        return state;
    }

    DIR* dir = ::opendir(folderUtf8.c_str());
    if (!dir) return FailedSearch(errno);
    for (;;) {
        // readdir gives null both at the end and on an error; only errno tells them apart.
        errno = 0;
        const dirent* d = ::readdir(dir);
        if (d == nullptr) {
            // Saved before closedir, which may change errno.
            const int error = errno;
            ::closedir(dir);
            if (error != 0) return FailedSearch(error);
            break;
        }
        bool nameHeld = true;
        const AnsiString name = ListedName(d->d_name, nameHeld);
        if (!MatchMask(nameMask, name.bytes())) continue;
        struct stat st {};
        // Uses the raw name, since the listed one may have replaced characters. A failure drops
        // the whole list, so a partial one is not taken for complete.
        if (::fstatat(::dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            const int error = errno;
            ::closedir(dir);
            return FailedSearch(error);
        }
        SearchEntry entry = DescribeEntry(name, nameHeld, st);
        if (Selected(entry.attr, mask, inclusive)) state->entries.push_back(entry);
    }
    // readdir promises no order. Bytes are compared, so B comes before a.
    std::sort(state->entries.begin(), state->entries.end(),
              [](const SearchEntry& a, const SearchEntry& b) { return a.name.bytes() < b.name.bytes(); });
    return state;
}

// The next entry of a search, or null (and the search released) when none is left.
const SearchEntry* NextEntry(std::unique_ptr<SearchState>& state) {
    if (!state || state->next >= state->entries.size()) {
        state.reset();
        return nullptr;
    }
    // Points into the state's list, so callers copy the fields before the next call, which may
    // release it.
    return &state->entries[state->next++];
}

}  // namespace

// Defined here because deleting the SearchState they own needs its full type.
ffblk::ffblk() = default;
ffblk::~ffblk() = default;
TSearchRec::TSearchRec() = default;
TSearchRec::~TSearchRec() = default;

int findfirst(const char* pattern, ffblk* block, int attrib) {
    block->ff_reserved = StartSearch(AnsiString(pattern), attrib, true);
    // Copied before findnext, which releases a failed search at once, returns -1 and leaves
    // ff_error as set here.
    block->ff_error = block->ff_reserved->error;
    return findnext(block);
}

int findnext(ffblk* block) {
    const SearchEntry* e = NextEntry(block->ff_reserved);
    if (!e) return -1;
    block->ff_name = e->name;
    block->ff_attrib = e->attr;
    block->ff_fsize = e->size;
    block->ff_nameheld = e->nameHeld;
    block->ff_error = 0;
    return 0;
}

int FindFirst(const AnsiString& path, int attr, TSearchRec& record) {
    record.FindHandle = StartSearch(path, attr, false);
    // Read before FindNext, which frees a state without entries. A failed listing returns its
    // errno value, an empty one 18.
    const int error = record.FindHandle->error;
    const int found = FindNext(record);
    return error != 0 ? error : found;
}

int FindNext(TSearchRec& record) {
    constexpr int kNoMoreFiles = 18;  // Windows' ERROR_NO_MORE_FILES
    const SearchEntry* e = NextEntry(record.FindHandle);
    if (!e) return kNoMoreFiles;
    record.Name = e->name;
    record.Attr = e->attr;
    record.Size = e->size;
    return 0;
}

void FindClose(TSearchRec& record) { record.FindHandle.reset(); }
