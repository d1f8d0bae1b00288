#pragma once
// The desktop's trash, in freedesktop.org's Trash layout: a file moved there can be
// brought back by the user's file manager.

#include "platform/rtl/ansistring.h"

// Moves a file (or a link, itself) into the trash of the user's home, or of the file's own volume
// where it lies elsewhere, with the record that lets it be restored. False, with the file left in
// place, when no trash can take it, and for a missing path, a directory or a read-only file (as
// DeleteFile would leave it).
bool MoveFileToTrash(const AnsiString& path);
