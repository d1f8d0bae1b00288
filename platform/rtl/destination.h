#pragma once
// Writing a tree below one destination folder without following any link at or below it.
//
// A restore into an existing folder meets whatever is there: a link where a folder is expected
// would carry files out of the destination, a link at a file's name would have the file written
// through it. So every name is resolved relative to the descriptor of its folder, one component
// at a time, with O_NOFOLLOW. A file is written as an unnamed file of its folder (O_TMPFILE) and
// linked under its name only when complete: a crash leaves no cut file under the name, and no
// leftover at all. A name that exists already is replaced by a rename from a hidden sibling (see
// siblingfile.h), which replaces a link itself and never what it names. Where the file system
// has no unnamed files, every file goes through a locked sibling.
//
// Paths are relative to the root, components separated by PathDelim, the empty path being the
// root itself. They must be plain components (no "", "." or ".."): the caller checks them.

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/rtl/ansistring.h"

class DestinationTree {
public:
    DestinationTree() = default;
    // Closes every descriptor; a file still being written is removed.
    ~DestinationTree();
    DestinationTree(const DestinationTree&) = delete;
    DestinationTree& operator=(const DestinationTree&) = delete;

    // Opens the root folder (a path as the file system resolves it; the root itself must be a
    // folder, not a link to one). createdNow says that the caller has just made it, so that
    // nothing below it needs looking at for leftovers, and that it gets its final mode in Sync
    // like the folders made here. False when it cannot be opened.
    bool OpenRoot(const AnsiString& root, bool createdNow);

    // Makes every missing folder of path. False when a component is a link or anything else but
    // a folder, or cannot be made; nothing is created through a link.
    bool ForceDirectories(const AnsiString& path);

    // Starts writing the file at path: its missing folders are made, siblings that an earlier run
    // left beside it are removed, and a new file without a name (or a locked sibling) is opened
    // for writing, with the mode of a new file (0666 less the umask). Null when a folder cannot be
    // made or the file cannot be created. One file is written at a time.
    std::FILE* CreateFile(const AnsiString& path);

    enum class Finish { Done, WriteFailed, MoveFailed };
    // Puts the file started last under its name. A file there is replaced (its mode, owner and
    // group are kept, a read-only one becomes writable for its owner, and the new content is
    // synced first); a link or other non-folder there is replaced itself. A folder there refuses.
    // On failure nothing of the new file is left.
    Finish CommitFile();
    // Drops the file started last, if any.
    void DiscardFile();

    // Makes the names of everything written so far durable: each folder that got an entry is
    // synced, once. False when one of them fails. Folders made get their final mode here (or when
    // the tree is destroyed): 0777 less the umask. Until then the owner may write in them, or a
    // umask such as 0277 would keep the restore from filling the folders it made.
    bool Sync();

private:
    // The folder at path (UTF-8), made when missing and create is set; a descriptor the caller
    // closes, or -1. The final sync and modes do not create: a folder removed meanwhile stays so.
    int Walk(const std::string& path, bool create);
    // The folder of the file being written, kept open while files of one folder follow each other.
    bool EnterFolder(const std::string& path);
    void CloseFolder();
    void ApplyFolderModes();
    // Links the unnamed file under linkName in the folder; false with errno set.
    bool LinkUnnamed(int fd, const std::string& linkName);
    // Closes the file, now under its name.
    Finish Close();

    int root_ = -1;
    bool rootCreated_ = false;
    std::set<std::string> created_;  // folders this tree made: no leftovers in them
    int folder_ = -1;
    std::string folderPath_;
    std::multimap<std::string, std::string> siblings_;  // in the folder, when it was there before

    std::set<std::string> touched_;  // folders that got an entry, for Sync
    bool unnamedFiles_ = true;       // the file system takes O_TMPFILE
    bool emptyPathLinks_ = true;     // linkat with AT_EMPTY_PATH is allowed (it needs a capability)
    unsigned newFileMode_ = 0;
    unsigned newFolderMode_ = 0;
    std::vector<std::string> widened_;  // folders made with the owner's rights added, for now
    std::FILE* stream_ = nullptr;
    AnsiString nameAnsi_;
    std::string name_;
    std::string tempName_;  // the sibling's name; empty while the file has no name
};
