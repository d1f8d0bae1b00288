#pragma once
// The folder of the engine's temporary files. The fixed file names inside it are shared by every
// operation of the process, so the folder is private to the process: a shared, world-writable
// folder with fixed names would let another user redirect the writes, and two running instances
// would corrupt each other's files.
//
// The folder holds what an operation decrypted (a manifest lists every file name in clear), so a
// run that is killed must not leave it behind for good. The process holds the folder with
// flock(LOCK_EX) on a lock file inside it for as long as it lives, and the folder carries the
// program's leftover mark (see leftovermark.h); the next run removes every such folder that no
// living process holds.

#include "platform/rtl/ansistring.h"

// A folder made once per process with mkdtemp under $TMPDIR (default /tmp), mode 0700 whatever
// the umask, named "qev-" and six characters, held locked, and removed with whatever it still
// holds when the process exits normally. Folders of this user that earlier runs left and no
// process holds are removed first. The path ends in "/". A child made by fork gets a folder of its
// own on its first call. Should the folder not be creatable, the result names a place where no
// file can be created, so every temporary file fails to open; the next call tries again.
AnsiString TempFolder();

// Removes the folders under $TMPDIR that TempFolder made in runs that have ended without removing
// them: folders of this user, mode 0700 and marked, whose lock file no living process holds. A
// folder without its lock file is left alone: an earlier version of the program may still be
// using it. So is one without the mark, which may be the user's own.
void RemoveAbandonedTempFolders();

// Makes TempFolder() return this folder (a "/" is added when missing) so a test can check what
// is left behind; the folder is the test's own and is never removed here. An empty path goes
// back to the private folder.
void SetTempFolderForTesting(const AnsiString& folder);
