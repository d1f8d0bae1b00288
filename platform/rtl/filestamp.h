#pragma once
// What a file was when the program read it (which file it is and how its content stood), and
// removal inside a tree that takes only such a file, unchanged. Deleting a source after its
// encryption relies on this to remove exactly what the output holds.
//
// The removals never leave the tree: every folder between the root and the entry is entered
// without following a link, so a folder swapped for a link after the tree was read cannot lead
// them anywhere else. The root itself is taken as named.

#include <cstdint>
#include <cstdio>

#include "platform/rtl/ansistring.h"

struct FileStamp {
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    std::int64_t Size = -1;      // -1: no stamp was taken, and nothing matches it
    std::int64_t ModifiedNs = 0;  // modification time, nanoseconds since the epoch
    // Change time, nanoseconds since the epoch. A user can set the modification time back (as
    // cp -p, rsync -t, tar and touch -r do after rewriting a file in place), never this one.
    std::int64_t ChangedNs = 0;
};

// The stamp of the regular file an open stream reads; false (and the stamp left unmatched) when
// the stream is not a regular file or cannot be examined.
bool StreamFileStamp(std::FILE* stream, FileStamp& stamp);

// Removes path only while it is the regular file of the stamp (same device and inode) with the
// same size, modification time and change time; a link at the path stays, and so does what it
// names. Its folder is taken as named. Honours the read-only attribute as DeleteFile does. False
// when nothing was removed.
bool DeleteFileIfUnchanged(const AnsiString& path, const FileStamp& stamp);

// DeleteFileIfUnchanged for path, which lies below root.
bool DeleteFileBeneathIfUnchanged(const AnsiString& root, const AnsiString& path, const FileStamp& stamp);

// Removes the empty directory path, which lies below root; false for anything else (a link, a
// folder with content, a path outside root).
bool RemoveDirBeneath(const AnsiString& root, const AnsiString& path);
