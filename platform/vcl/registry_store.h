#pragma once
// The registry store's model and file format, private to the layer (TRegistry and the desktop
// file-type publication read it). Names and string data are held in Windows-1252, like every
// AnsiString; the file is UTF-8.

#include <memory>
#include <string>
#include <vector>

namespace regstore {

struct Value {
    std::string name;  // "" is the key's default value
    bool isString = true;
    std::string data;  // the text of a string value
    std::string raw;   // for any other type: its text after "=" as the file had it, kept as is
};

struct Key {
    std::string name;
    std::vector<Value> values;
    std::vector<std::unique_ptr<Key>> children;  // in the order they were first written

    Key* Child(const std::string& childName);
    const Key* Child(const std::string& childName) const;
    Key& AddChild(const std::string& childName);
    bool RemoveChild(const std::string& childName);

    Value* FindValue(const std::string& valueName);
    const Value* FindValue(const std::string& valueName) const;
};

// Roots in the order the file lists them.
inline constexpr int RootCount = 3;
extern const char* const RootNames[RootCount];  // "HKEY_CLASSES_ROOT", ...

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

// The key at `path` below `root`, or null.
Key* FindKey(Key& root, const std::vector<std::string>& path);
const Key* FindKey(const Key& root, const std::vector<std::string>& path);

// REGEDIT4 text of the whole store, and back. Parsing is lenient: lines it cannot place are
// dropped, value lines of types it does not know are kept as they are.
std::string Serialize(const Store& store);
void Parse(const std::string& text, Store& store);

// Reads the store file; a missing or unreadable file is an empty store.
void Load(const std::string& path, Store& store);
// Writes the store file atomically (temporary file in the same folder, fsync, rename), creating
// its folder (mode 0700) when missing. False when anything failed; the old file is then intact.
bool Save(const std::string& path, const Store& store);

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

}  // namespace regstore
