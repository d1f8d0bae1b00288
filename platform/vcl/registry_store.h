#pragma once
// The registry store's model and file format, private to the layer (TRegistry and the desktop
// file-type publication read it). Names and string data are held in Windows-1252, like every
// AnsiString; the file is UTF-8.

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace regstore {

struct Value {
    std::string name;  // "" is the key's default value
    bool isString = true;
    std::string data;  // the text of a string value
    std::string raw;   // for any other type: its text after "=" as the file had it, kept as is
};

// One key with its values and sub-keys. Both keep the order in which they were first written and
// are found through an index by name. They are held in lists, so that removing one (a file's
// "name"=- and [-key] lines, DeleteKey) costs the same however many the key holds: a store of any
// shape loads, and answers, in time linear in its size.
class Key {
public:
    Key() = default;
    // Frees the sub-keys with a loop, not one call per level, so no depth can exhaust the stack.
    ~Key();
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    std::string name;

    Key* Child(const std::string& childName);
    const Key* Child(const std::string& childName) const;
    Key& AddChild(const std::string& childName);
    bool RemoveChild(const std::string& childName);
    const std::list<std::unique_ptr<Key>>& Children() const { return children_; }

    Value* FindValue(const std::string& valueName);
    const Value* FindValue(const std::string& valueName) const;
    // Adds the value, or replaces the one of the same name (keeping the spelling first written).
    void SetValue(const Value& value);
    bool RemoveValue(const std::string& valueName);
    const std::list<Value>& Values() const { return values_; }

private:
    std::list<Value> values_;
    std::unordered_map<std::string, std::list<Value>::iterator> valueIndex_;  // folded name -> value
    std::list<std::unique_ptr<Key>> children_;
    std::unordered_map<std::string, std::list<std::unique_ptr<Key>>::iterator> childIndex_;  // folded name -> key
};

// Roots in the order the file lists them.
inline constexpr int RootCount = 3;
extern const char* const RootNames[RootCount];  // "HKEY_CLASSES_ROOT", ...

// What the store takes: a larger file, or a key nested deeper below its root, is refused on
// reading and never written.
inline constexpr std::size_t MaxFileSize = 1u << 20;
inline constexpr std::size_t MaxKeyDepth = 64;

struct Store {
    Key roots[RootCount];
};

// Index into Store::roots for a root handle, -1 for any other handle.
int RootIndex(unsigned root);

// Names of keys and values compare ignoring ASCII case.
bool SameName(const std::string& a, const std::string& b);

// The components of a key path: "\" separates them, and the empty ones that "\\" or a leading or
// trailing "\" would give are dropped.
std::vector<std::string> SplitKeyPath(const std::string& path);

// Whether a key of that name can be written to the file and read back as it is: a key line
// cannot carry a line break.
bool StorableKeyName(const std::string& name);

// The key at `path` below `root`, or null.
Key* FindKey(Key& root, const std::vector<std::string>& path);
const Key* FindKey(const Key& root, const std::vector<std::string>& path);

// REGEDIT4 text of the whole store, and back; what Serialize writes, Parse reads back as the same
// keys and values, empty keys included (a key without values that has sub-keys gets no line of
// its own: the lines of its sub-keys make it). Parsing is lenient about lines: those it cannot
// place are dropped, value lines of types it does not know are kept as they are. It refuses the
// whole text (false, with `store` then undefined) when it is not a REGEDIT4 file in UTF-8 of
// characters Windows-1252 holds, when a key is nested deeper than MaxKeyDepth, or when what it
// holds would take more than MaxFileSize once written, so that every store it gives can be saved.
std::string Serialize(const Store& store);
bool Parse(const std::string& text, Store& store);

enum class FileRead { Missing, Read, Refused };
// Reads the whole of a file the program takes at start (the store, the desktop's lists). Only a
// regular file of at most MaxFileSize is read, opened without following a link and without
// blocking: a FIFO in its place must not hang the start, and a link or a special file is not ours
// to take. Missing when nothing is there (ENOENT, or a file where a folder of the path should
// be); Refused for anything else in its place, a read error, or a file over the limit (also one
// that grew past it while read), with `text` then empty.
FileRead ReadRegularFile(const std::string& path, std::string& text);

enum class LoadResult { Loaded, Missing, Refused };
// Reads the store file. Only a regular file is read, opened without following a link and without
// blocking (a FIFO in its place must not hang the start); one over MaxFileSize, unreadable or
// refused by Parse gives Refused and an empty store.
LoadResult Load(const std::string& path, Store& store);
// Writes the store file atomically (temporary file in the same folder, fsync, rename), creating
// its folder (mode 0700) when missing. False when anything failed or the text would exceed
// MaxFileSize; the old file is then intact.
bool Save(const std::string& path, const Store& store);
// Moves a file the store refused out of the way, to `path` + ".bad" (replacing an older one), so
// that it is kept for the user and never overwritten blindly. False when it is still in place
// (a folder with content in the way, say): the store must then not be saved over it.
bool SetAside(const std::string& path);

// Creates a folder and its missing parents with mode 0700; true when it exists afterwards.
bool MakeFolders(const std::string& folder);
// Replaces the file at `path` by `data` atomically (temporary file in the same folder, fsync,
// rename), creating the folder when missing; the new file has mode `mode`. False when anything
// failed; the old file is then intact.
bool WriteFileAtomically(const std::string& path, const std::string& data, unsigned mode = 0600);

// Holds an exclusive advisory lock on the store's lock file for its lifetime, so a
// read-modify-write of one process never interleaves with another's. Best effort: when the lock
// file cannot be made, the operation goes on unlocked (and then most likely fails to save).
class Lock {
public:
    explicit Lock(const std::string& storePath);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    int fd_ = -1;
};

// The store as its file holds it, under the store's lock while this lives. The process reads the
// file once and keeps it; it reads it again only when the file is no longer the one it last read
// or wrote (another process replaced it), so every operation sees every instance's changes
// without parsing the file each time. A file that Load refuses is set aside and the store starts
// empty; while it cannot be set aside, it is not saved over and every change fails.
class LockedStore {
public:
    explicit LockedStore(const std::string& path);
    LockedStore(const LockedStore&) = delete;
    LockedStore& operator=(const LockedStore&) = delete;

    Store& Data();
    // Writes the store after a change; false when it could not be written, and the change is then
    // forgotten: the next operation reads the file again.
    bool Save();

private:
    std::string path_;
    Lock lock_;
};

}  // namespace regstore
