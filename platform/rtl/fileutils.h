#pragma once
// The class library's file and directory helpers, and the runtime's chmod, on Linux paths. Paths
// are Windows-1252 AnsiStrings, converted to UTF-8 for every system call. The read-only attribute
// (a file without its owner's write bit) is honoured for every user, root included.

#include "platform/rtl/ansistring.h"

// The file system's separator; the program's paths are native Linux paths.
inline constexpr char PathDelim = '/';

// True for an existing entry that is not a directory (a link is judged by what it names).
bool FileExists(const AnsiString& path);
// True for an existing directory (or a link to one).
bool DirectoryExists(const AnsiString& path);

// Removes a file; false when it is missing, a directory or read-only. A symbolic link is removed
// itself, never what it names, and carries no read-only attribute of its own.
bool DeleteFile(const AnsiString& path);

// One new directory; false when it exists already or its parent is missing.
bool CreateDir(const AnsiString& path);
// Every missing directory of the path; true when the whole path is a directory afterwards.
bool ForceDirectories(const AnsiString& path);
// Removes an empty directory; false otherwise.
bool RemoveDir(const AnsiString& path);

// The path up to and including its last PathDelim; empty when it has none.
AnsiString ExtractFilePath(const AnsiString& path);

// The runtime's attribute change. The values match <sys/stat.h>, which may define them first.
#ifndef S_IREAD
inline constexpr int S_IREAD = 0400;
#endif
#ifndef S_IWRITE
inline constexpr int S_IWRITE = 0200;
#endif
// With S_IWRITE the owner's write bit is set (the file becomes writable); without it every write
// bit is cleared (the file becomes read-only). Other bits are kept. 0 on success, -1 on failure.
// The mode is unsigned, as POSIX chmod's is, so a call with a plain C string still picks POSIX.
int chmod(const AnsiString& path, unsigned mode);
