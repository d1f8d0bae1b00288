#pragma once
// What a file was when the program read it: which file it is and how its content stood. Deleting
// a source after its encryption relies on this to remove only what the output holds, unchanged.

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

// Removes path only while it is the regular file of the stamp, with the same size and
// modification time; a symbolic link in its place is not followed and stays. Honours the
// read-only attribute as DeleteFile does. False when anything was left.
bool DeleteFileIfUnchanged(const AnsiString& path, const FileStamp& stamp);
