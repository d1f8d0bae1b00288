#pragma once
// The mark the program gives its own temporary files and folders: an extended attribute set on
// the descriptor while the program holds the file. A name shape alone is also what a user's own
// file may have, or a file that a restore has just written under such a name; a file that a user
// makes does not carry this attribute by chance. So what a run left behind is removed only when
// it carries the mark, and where the file system keeps no such attribute it stays: a hidden
// temporary file left over is better than a user's file lost.

// Marks the file or folder open as fd. False where the mark cannot be set (a file system without
// user attributes): the file is then simply never taken for a leftover.
bool SetLeftoverMark(int fd);

// True when the file or folder open as fd carries the mark.
bool HasLeftoverMark(int fd);

// Takes the mark away before the file becomes an output, so that it is never taken for a leftover
// under its new name. True when the file no longer carries it (also when it never did).
bool ClearLeftoverMark(int fd);
