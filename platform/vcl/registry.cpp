/*
 * Keeps a registry of keys and values in one file store, reached through a LockedStore that each
 * operation builds for itself. Between calls only the root, the open key's path as a list of names
 * and two flags are kept, so the open key is looked up again every time and may have gone
 * meanwhile. OpenKey has to succeed before values can be read or written. Changes under root index
 * 0 are only noted, and the destructor publishes them to the desktop once.
 */
#include "platform/vcl/registry.h"

#include "platform/rtl/xdgfolders.h"
#include "platform/vcl/desktoptypes.h"
#include "platform/vcl/registry_store.h"

std::string RegistryStorePath() { return XdgConfigHome() + "/qev/registry.reg"; }

TRegistry::TRegistry() = default;

TRegistry::~TRegistry() {
    CloseKey();
    // However many changes were made, there is one publication per object. Nothing may escape from
    // here, since an exception leaving a destructor ends the process.
    if (classesChanged_) {
        try {
            PublishDesktopFileTypes();
        } catch (...) {
            // The desktop's copy of the associations is a convenience; the store is what counts.
        }
    }
}

void TRegistry::SetRootKey(HKEY root) {
    // The open path belongs to the old root; kept, it would be looked up under the new one.
    CloseKey();
    root_ = root;
}

void TRegistry::CloseKey() {
    open_ = false;
    current_.clear();
}

// Gives {"A", "B"} as "A\B", without a leading backslash, so while a key is open OpenKey would
// take the result as relative to it. Empty when no key is open.
AnsiString TRegistry::CurrentPath() const {
    std::string path;
    for (const auto& part : current_) path += (path.empty() ? "" : "\\") + part;
    return AnsiString(path);
}

std::vector<std::string> TRegistry::Resolve(const AnsiString& key) const {
    const std::string& text = key.bytes();
    std::vector<std::string> path;
    // With {"A", "B"} open, "C" resolves to {"A", "B", "C"}, while "\C" starts again from the
    // root.
    if (text.empty() || text[0] != '\\') path = current_;
    for (std::string& part : regstore::SplitKeyPath(text)) path.push_back(std::move(part));
    return path;
}

bool TRegistry::OpenKey(const AnsiString& key, bool canCreate) {
    // Must come before CloseKey, which clears the path that a relative key starts from. On any
    // failure below, no key is left open.
    const std::vector<std::string> path = Resolve(key);
    CloseKey();
    const int root = regstore::RootIndex(root_);
    if (root < 0) return false;

    regstore::LockedStore locked(RegistryStorePath());
    regstore::Store& store = locked.Data();
    if (!regstore::FindKey(store.roots[root], path)) {
        if (!canCreate || path.size() > regstore::MaxKeyDepth) return false;
        // Every name is checked before the first AddChild, so a refused name leaves no partly
        // built path behind.
        for (const auto& part : path)
            if (!regstore::StorableKeyName(part)) return false;
        regstore::Key* node = &store.roots[root];
        for (const auto& part : path) node = &node->AddChild(part);
        if (!locked.Save()) return false;
        if (root == 0) classesChanged_ = true;
    }
    open_ = true;
    current_ = path;
    return true;
}

bool TRegistry::KeyExists(const AnsiString& key) {
    const int root = regstore::RootIndex(root_);
    if (root < 0) return false;
    regstore::LockedStore locked(RegistryStorePath());
    regstore::Store& store = locked.Data();
    return regstore::FindKey(store.roots[root], Resolve(key)) != nullptr;
}

bool TRegistry::DeleteKey(const AnsiString& key) {
    std::vector<std::string> path = Resolve(key);
    const int root = regstore::RootIndex(root_);
    // An empty path would mean the root itself, which cannot be deleted.
    if (root < 0 || path.empty()) return false;

    regstore::LockedStore locked(RegistryStorePath());
    regstore::Store& store = locked.Data();
    // The removal is done by the parent: for {"A", "B", "C"}, "C" is taken out of the key found at
    // {"A", "B"}. An open key that is deleted this way stays marked open; WriteString then throws,
    // and ReadString returns an empty string.
    const std::string leaf = path.back();
    path.pop_back();
    regstore::Key* parent = regstore::FindKey(store.roots[root], path);
    if (!parent || !parent->RemoveChild(leaf)) return false;
    if (!locked.Save()) return false;
    if (root == 0) classesChanged_ = true;
    return true;
}

void TRegistry::WriteString(const AnsiString& name, const AnsiString& value) {
    const int root = regstore::RootIndex(root_);
    // The literal is split after \xE9 because the "c" that follows is a hex digit and would be
    // read as part of the escape.
    if (!open_ || root < 0) throw ERegistryException("Impossible d'\xE9" "crire la valeur : aucune cl\xE9" " ouverte");

    regstore::LockedStore locked(RegistryStorePath());
    regstore::Store& store = locked.Data();
    regstore::Key* key = regstore::FindKey(store.roots[root], current_);
    if (!key) throw ERegistryException("Impossible d'\xE9" "crire la valeur : la cl\xE9" " n'existe plus");
    // HKEY_CLASSES_ROOT is published again even when nothing changed, so the desktop's copy is
    // repaired at every start; an unchanged value is not rewritten.
    if (root == 0) classesChanged_ = true;
    regstore::Value written;
    written.name = name.bytes();
    written.data = value.bytes();
    const regstore::Value* existing = key->FindValue(written.name);
    // A value of the same name that is not a string is replaced, even if its data matches.
    if (existing && existing->isString && existing->data == written.data) return;
    key->SetValue(written);  // keeps the spelling first written
    if (!locked.Save())
        throw ERegistryException("Impossible d'\xE9" "crire la valeur " + name);
}

AnsiString TRegistry::ReadString(const AnsiString& name) {
    const int root = regstore::RootIndex(root_);
    if (!open_ || root < 0) throw ERegistryException("Impossible de lire la valeur : aucune cl\xE9" " ouverte");

    regstore::LockedStore locked(RegistryStorePath());
    regstore::Store& store = locked.Data();
    const regstore::Key* key = regstore::FindKey(store.roots[root], current_);
    // A missing key or value reads as an empty string, the same as a stored empty one; ValueExists
    // tells them apart.
    if (!key) return AnsiString();
    const regstore::Value* value = key->FindValue(name.bytes());
    if (!value) return AnsiString();
    if (!value->isString) throw ERegistryException("Type de donn\xE9" "e incorrect pour " + name);
    return AnsiString(value->data);
}

// Unlike ReadString, answers false rather than throwing when no key is open, and counts values of
// any type.
bool TRegistry::ValueExists(const AnsiString& name) {
    const int root = regstore::RootIndex(root_);
    if (!open_ || root < 0) return false;
    regstore::LockedStore locked(RegistryStorePath());
    regstore::Store& store = locked.Data();
    const regstore::Key* key = regstore::FindKey(store.roots[root], current_);
    return key && key->FindValue(name.bytes());
}
