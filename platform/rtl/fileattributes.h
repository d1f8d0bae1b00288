#pragma once
// Windows' read-only attribute, honoured for every user: a file without its owner's write bit is
// read-only, so it is neither opened for writing nor deleted, even by root (whom POSIX
// permissions would not stop).

#include "platform/rtl/ansistring.h"

// True for an existing entry that is not a directory and lacks its owner's write bit. A symbolic
// link is judged by the entry it names; a missing path is not read-only.
bool FileIsReadOnly(const AnsiString& path);

// Gives a file the program has just created through fd its owner's read and write bits, which a
// umask such as 0277 leaves out: a file the program made is its own to write and delete, while
// its read-only rule above refuses both. False when the file cannot be examined or changed.
bool MakeOwnerReadWrite(int fd);
