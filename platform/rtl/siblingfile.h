#pragma once
// Hidden temporary files beside an output, named relative to a descriptor of the output's folder.
// New content is written into such a file and renamed over the output only when complete, so a
// failure or a crash never leaves a cut file under the output's name.
//
// While it is written, a sibling is held with flock(LOCK_EX) on its descriptor. Once locked it gets
// mode 0600 and the program's leftover mark (see leftovermark.h), which it keeps until it is given
// the output's mode and loses the mark just before the rename. So a sibling that is marked, 0600,
// ours and not held by anyone was left by a run that ended without its rename (a crash, a kill)
// and may be removed; one being created (still mode 0, unmarked), one being renamed, and any file
// that merely has a sibling's name (a user's own, or one a restore wrote under that name) is never
// taken for a leftover.

#include <map>
#include <string>

#include "platform/rtl/ansistring.h"

// Creates a new sibling of name in the folder: "." + name cut to 80 characters + ".qev-" + six
// random letters and digits (UTF-8), open for reading and writing, locked, mode 0600 whatever the
// umask, and marked. Its name goes to tempName. -1 with errno set on failure.
int CreateSiblingAt(int folder, const AnsiString& name, std::string& tempName);

// Gives a file that the caller has locked the mode and mark of a sibling, before it is linked
// under a sibling name for its rename. False when its mode cannot be set.
bool MakeSibling(int fd);

// The part of a sibling's name that stands for name (UTF-8): the key of ListSiblingsAt.
std::string SiblingKey(const AnsiString& name);

// A fresh sibling name for name (UTF-8), for linking a file under before it is renamed.
std::string RandomSiblingName(const AnsiString& name);

// Every sibling in the folder, by the name part they belong to. One listing of the folder.
std::multimap<std::string, std::string> ListSiblingsAt(int folder);

// Removes the sibling tempName from the folder when it was left behind: a regular file of this
// user, mode 0600, carrying the leftover mark, that no process holds. Anything else is left alone.
void RemoveAbandonedSiblingAt(int folder, const std::string& tempName);

// Removes the abandoned siblings of name from the folder (one listing of the folder).
void RemoveAbandonedSiblingsAt(int folder, const AnsiString& name);

// How the entry that a sibling replaces is to be treated.
enum class ReadOnlyTarget { Refuse, MakeWritable };

// Gives the sibling's descriptor what replacing the entry name of the folder calls for: the
// leftover mark taken away, then an existing regular file's mode, owner and group (a change of
// owner that the process may not make is no failure; a read-only file is refused or gives its
// mode with the owner's write bit); for a missing name, a symbolic link or any other non-folder,
// the mode of a new file (0666 less the umask, passed as newFileMode). Nothing named by a link is
// looked at. False for a folder at the name, a refused read-only file, a mark that cannot be
// taken away, or a failing fchmod/fchown.
bool TakeOverEntryAt(int folder, const std::string& name, int fd, ReadOnlyTarget readOnly, unsigned newFileMode);

// The process's umask, read without changing it for longer than the call.
unsigned CurrentUmask();
// The mode a newly created file gets: 0666 less the umask.
unsigned NewFileMode();
