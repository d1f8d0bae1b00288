#pragma once
// Writing an output safely: the new content goes to a hidden temporary file beside the output
// (see siblingfile.h) and is moved over it only once it is complete, so a failure never damages
// an existing file of that name and a crash leaves no cut file under it.

#include <cstdio>

#include "platform/rtl/ansistring.h"

// A new sibling of target, open for writing, locked and mode 0600 (nobody else can read the
// content while it is written); its path goes to temp. Siblings of target's name that earlier
// runs left behind are removed first. Null when the sibling cannot be created.
std::FILE* CreateSiblingFile(const AnsiString& target, AnsiString& temp);

// fflush and fsync, the stream staying open; false when either failed.
bool FlushSync(std::FILE* stream);
// fflush, fsync and fclose; false when any of them failed. The stream is closed in every case.
bool FlushSyncClose(std::FILE* stream);

// Moves temp, still open as stream, over target in one rename, and makes the rename durable.
// temp first gets target's permission bits, owner and group when target is a file (an owner the
// process may not give is no failure), else those of a new file (0666 less the umask); a link at
// target is replaced itself, without touching what it names. False, with temp left where it is,
// when target is a directory or a read-only file, or the rename fails. The stream stays open.
bool ReplaceFile(std::FILE* stream, const AnsiString& temp, const AnsiString& target);
