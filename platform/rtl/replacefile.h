#pragma once
// Writing an output safely: the new content goes to a temporary file beside the output and is
// moved over it only once it is complete, so a failure never damages an existing file of that name.

#include <cstdio>

#include "platform/rtl/ansistring.h"

// A new, empty file in target's folder, named "." + target's name (cut to 80 characters) + "."
// + six random characters (mkstemp), mode 0600 so nobody else can read the content while it is
// written. Returns its path, or an empty string when it cannot be created.
AnsiString SiblingTempName(const AnsiString& target);

// fflush, fsync and fclose; false when any of them failed. The stream is closed in every case.
bool FlushSyncClose(std::FILE* stream);

// Moves temp over target in one rename, giving it target's permission bits when target exists,
// else those a newly created file gets (0666 less the umask). False, with temp left where it is,
// when target is a directory or read-only, or the rename fails.
bool ReplaceFile(const AnsiString& temp, const AnsiString& target);
