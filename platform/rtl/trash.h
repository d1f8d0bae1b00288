#pragma once
// The desktop's trash, in the freedesktop.org layout that file managers read: a file moved there
// can be brought back by the user's file manager, which reads where it came from in the file's
// record.
//
// A file of the home trash's volume goes to the home trash, $XDG_DATA_HOME/Trash (by default
// ~/.local/share/Trash). A file of another volume goes to a trash at that volume's top folder:
// $topdir/.Trash/$uid where $topdir/.Trash is a real folder with the sticky bit and $uid a real
// folder of this user, else $topdir/.Trash-$uid, used only as a real folder of this user with
// mode 0700. Missing folders are made for the user alone. A trash folder that another user made,
// or a link in a trash folder's place, is never used: what went into it would be in that user's
// hands, or somewhere else. The file is moved by one rename, so nothing is ever copied between
// volumes; where no trash of its own volume can take it, it stays where it is.

#include "platform/rtl/ansistring.h"

// Moves a file (or a link, itself) into the trash, its record written and synced first. False,
// with the file left in place and no record of it left behind, when no trash can take it (also
// when every name the trash could give it is taken, or its name is too long for a record), and
// for a missing path, a directory or a read-only file (as DeleteFile would leave it).
bool MoveFileToTrash(const AnsiString& path);
