#pragma once
// Publication of the registry store's file types to the desktop. The desktop reads associations
// from the freedesktop.org databases, not from our store, so for each of the program's own two
// classes (".eff" EncryptedFileFormat, ".edf" EncryptedDirectoryFormat) whose extension key names
// it and that has a "shell\open\command" in HKEY_CLASSES_ROOT, the layer writes, under $XDG_DATA_HOME
// (default ~/.local/share):
//   mime/packages/qev-<class>.xml     a MIME type for the extension, the class's description as
//                                     its comment;
//   applications/qev-<class>.desktop  an entry whose Exec runs the open command with the opened
//                                     file in place of "%1";
// sets that entry as the type's default in $XDG_CONFIG_HOME/mimeapps.list (and in the older
// applications/defaults.list), and refreshes the MIME and desktop caches with
// update-mime-database and update-desktop-database where they are installed. Files whose
// contents are already right are left alone, and so is anything in a file's place that is not a
// regular file of at most 1 MiB (a FIFO, a link, a device): it is neither waited on nor replaced.
// Failures are never reported, like every registry failure.
//
// Texts here are UTF-8.

#include <string>
#include <vector>

struct DesktopFileType {
    std::string extension;    // ".eff"
    std::string className;    // "EncryptedFileFormat"
    std::string description;  // the class's default value, "Encrypted File Format"
    std::string openCommand;  // the class's "shell\open\command" default value
};

// The program's own file types as the store's HKEY_CLASSES_ROOT holds them; other extensions found
// there are never published.
std::vector<DesktopFileType> StoreFileTypes();

// Publishes the store's file types; never throws.
void PublishDesktopFileTypes();
void PublishDesktopFileTypes(const std::vector<DesktopFileType>& types);

// "application/x-" and the class name in lower case, with anything outside [a-z0-9+.-] as "-".
std::string MimeTypeForClass(const std::string& className);
// The base name of the files written for a class: "qev-" and the class name, with anything
// outside [A-Za-z0-9_-] as "_".
std::string DesktopFileStem(const std::string& className);

// Splits an open command as a Windows program splits its command line: blanks separate
// arguments, double quotes group (and are removed); backslashes are literal except before a
// quote, where each pair gives one backslash and an odd one makes the quote literal.
std::vector<std::string> SplitOpenCommand(const std::string& command);

// The Exec value of a desktop entry (as it stands after "Exec=" in the file) that runs the
// command's arguments with "%1" (and "%L") replaced by the opened file, or with the file appended
// when the command names none. Arguments are quoted and escaped by the desktop-entry rules, so no
// character of the command can reach a shell or become a field code. Empty when the command
// is empty or holds a control character, which an entry cannot carry safely.
std::string DesktopExecForCommand(const std::string& command);
