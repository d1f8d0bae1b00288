#pragma once
// Directory search: the runtime's findfirst/findnext with ffblk and the class library's
// FindFirst/FindNext/FindClose with TSearchRec, over Linux directories.
//
// Attributes are Windows' attribute bits, given to each kind of entry:
//   - a real directory is FA_DIREC; a regular file is FA_ARCH;
//   - a name beginning with "." (other than "." and "..") is FA_HIDDEN;
//   - a regular file without its owner's write bit is FA_RDONLY;
//   - a symbolic link (to anything), a FIFO, a socket or a device is FA_SYSFILE only, whatever
//     its name, so a scan neither follows links nor opens special files.
// Names are converted to Windows-1252 ("?" for what it cannot hold). A "\", CR or LF in a name
// is reported as "?" too: a directory container stores paths with "\" and one path per CR LF
// line, so such a name could not be stored faithfully. An entry whose name was substituted says
// so (ff_nameheld false): a path built from its name names something else or nothing, and a real
// entry named with "?" may stand beside it.
//
// A listing that fails is not an empty one. When the folder cannot be opened or read, or an
// entry that matches cannot be examined, the search finds nothing and reports the system's error
// number (ff_error, or FindFirst's result), so that a caller never takes a failure for the end.
//
// The patterns "*" and "*.*" match every name, with or without a dot; otherwise "*" and "?"
// are wildcards and every other character matches itself. "." and ".." are listed. Entries come
// in the byte order of their names, so a tree is always scanned in the same order.

#include <cstdint>
#include <memory>

#include "platform/rtl/ansistring.h"

inline constexpr int FA_RDONLY = 0x01;
inline constexpr int FA_HIDDEN = 0x02;
inline constexpr int FA_SYSFILE = 0x04;
inline constexpr int FA_DIREC = 0x10;
inline constexpr int FA_ARCH = 0x20;

struct SearchState;  // the listing behind one search

// The runtime's search record. The listing is released when findnext reports no further entry,
// or when the record is destroyed.
struct ffblk {
    ffblk();
    ~ffblk();
    ffblk(const ffblk&) = delete;
    ffblk& operator=(const ffblk&) = delete;

    AnsiString ff_name;
    int ff_attrib = 0;
    std::int64_t ff_fsize = 0;  // bytes of a regular file; 0 for anything else
    bool ff_nameheld = true;    // false when ff_name stands in for a name it could not hold
    // When findfirst or findnext returns -1: 0 when the listing simply has no further entry, else
    // the error number of the failure that ended it.
    int ff_error = 0;
    std::unique_ptr<SearchState> ff_reserved;
};

// First entry of the pattern's folder that matches the pattern's last component and the
// attribute mask. An entry is returned when it has none of FA_HIDDEN, FA_SYSFILE and FA_DIREC,
// or when at least one of those it has is in the mask (so FA_HIDDEN | FA_DIREC returns every
// entry but the system ones that are neither hidden nor directories). 0 when found, -1 when not
// (ff_error tells a failure from an empty listing).
int findfirst(const char* pattern, ffblk* block, int attrib);
// The next entry of the search; 0 when found, -1 when there is none (ff_error is then 0).
int findnext(ffblk* block);

// The class library's search record.
struct TSearchRec {
    TSearchRec();
    ~TSearchRec();
    TSearchRec(const TSearchRec&) = delete;
    TSearchRec& operator=(const TSearchRec&) = delete;

    AnsiString Name;
    int Attr = 0;
    std::int64_t Size = 0;  // bytes of a regular file; 0 for anything else
    std::unique_ptr<SearchState> FindHandle;
};

// As findfirst, but an entry with any of FA_HIDDEN, FA_SYSFILE and FA_DIREC that the mask lacks
// is skipped: the mask 0 finds plain files only (read-only and archive files are plain).
// 0 when found; Windows' "no more files" code (18) when nothing matches; the system's error
// number when the listing failed.
int FindFirst(const AnsiString& path, int attr, TSearchRec& record);
// 0 when another entry was found, nonzero when not.
int FindNext(TSearchRec& record);
// Releases the search; the record may be used for a new FindFirst.
void FindClose(TSearchRec& record);
