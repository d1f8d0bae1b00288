#pragma once
// The runtime's buffered stream files on Linux. fread, fwrite, fseek, fgetpos and fclose are the
// C library's own; opening takes the program's Windows-1252 path.

#include <cstdint>
#include <cstdio>

#include "platform/rtl/ansistring.h"

// std::fopen with the path converted to UTF-8. Fails (null, errno set) on a directory, and in any
// writing mode ("w", "a" or "+") on an existing read-only file, also for root. A file that the
// call creates gets its owner's read and write bits whatever the umask (the other bits follow
// the umask), so the program can write and delete what it made.
std::FILE* fopen(const AnsiString& path, const char* mode);

// Opens an input for reading ("rb") only when it is a regular file, a link being followed to what
// it names. The open does not block, so a FIFO without a writer cannot hang the caller, and the
// descriptor is examined before any byte is read: a FIFO, a device, a socket or a directory is
// refused (null, errno EINVAL or the open's own error), since none of them has a size that the
// bytes read would match, and a device may never end.
std::FILE* OpenInputFile(const AnsiString& path);

// Size of an open file in bytes, 64-bit: seeks to its end, takes the position and seeks back to
// its start. -1 when the stream cannot be positioned.
std::int64_t StreamSize(std::FILE* stream);

// Closes a stream when one is open and forgets it; for streams whose last bytes no longer matter
// (read streams, or clean-up after a failure).
void CloseStream(std::FILE*& stream);
// Closes a stream that was written and forgets it; false when its last buffered bytes did not
// reach the file.
bool CloseWrittenStream(std::FILE*& stream);

// Cuts an open file to length bytes (its buffered output must have been flushed). False when the
// file system refuses.
bool TruncateStream(std::FILE* stream, std::int64_t length);
