#pragma once
// The folder of the engine's temporary files. The fixed file names inside it are shared by every
// operation of the process, so the folder is private to the process: a shared, world-writable
// folder with fixed names would let another user redirect the writes, and two running instances
// would corrupt each other's files.

#include "platform/rtl/ansistring.h"

// A folder made once per process with mkdtemp under $TMPDIR (default /tmp), mode 0700, removed
// with whatever it still holds when the process exits normally. The path ends in "/". Should the
// folder not be creatable, the result names a place where no file can be created, so every
// temporary file fails to open; the next call tries again.
AnsiString TempFolder();

// Makes TempFolder() return this folder (a "/" is added when missing) so a test can check what
// is left behind; the folder is the test's own and is never removed here. An empty path goes
// back to the private folder.
void SetTempFolderForTesting(const AnsiString& folder);
