#pragma once
// The class library's file functions by handle. A handle is an int, -1 when opening fails. Paths
// are AnsiStrings (Windows-1252) and are converted to UTF-8 for the file system.
//
// The read-only attribute is honoured as Windows honours it, for every user, root included: a
// file without its owner's write bit is never opened for writing, nor truncated by FileCreate.

#include <cstdint>

#include "platform/rtl/ansistring.h"

// Access modes of FileOpen; only the two low bits of the mode count.
inline constexpr int fmOpenRead = 0x0000;
inline constexpr int fmOpenWrite = 0x0001;
inline constexpr int fmOpenReadWrite = 0x0002;

// Opens an existing file; -1 when it is missing, is a directory, cannot be opened in the mode, or
// is read-only and the mode writes. The position starts at 0.
int FileOpen(const AnsiString& path, int mode);

// Creates the file, or truncates an existing one to 0 bytes, open for reading and writing; -1 on
// failure (a read-only file is left as it was).
int FileCreate(const AnsiString& path);

// Reads up to count bytes at the position; returns the number read (fewer only at the end of the
// file, 0 there), or -1 on an error or a bad handle.
int FileRead(int handle, void* buffer, int count);

// Writes count bytes at the position; returns count, or -1 when not all of them could be written.
int FileWrite(int handle, const void* buffer, int count);

// Moves the position: origin 0 from the start, 1 from the current position, 2 from the end.
// Returns the new position, or -1 on an error (bad handle, bad origin, negative position).
std::int64_t FileSeek(int handle, std::int64_t offset, int origin);

// Closes the handle; a handle of -1 is ignored.
void FileClose(int handle);
