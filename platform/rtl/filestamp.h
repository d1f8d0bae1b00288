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
};

// The stamp of the regular file an open stream reads; false (and the stamp left unmatched) when
// the stream is not a regular file or cannot be examined.
bool StreamFileStamp(std::FILE* stream, FileStamp& stamp);

// Removes path, which lies below root, only while it is the regular file of the stamp with the
// same size and modification time; a link in its place stays. Honours the read-only attribute as
// DeleteFile does. False when anything was left.
bool DeleteFileBeneathIfUnchanged(const AnsiString& root, const AnsiString& path, const FileStamp& stamp);

// Removes the empty directory path, which lies below root; false for anything else (a link, a
// folder with content, a path outside root).
bool RemoveDirBeneath(const AnsiString& root, const AnsiString& path);
