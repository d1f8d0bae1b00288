#pragma once
// TRegistry over the registry store of this layer: one file per user in the REGEDIT4 text format,
// $XDG_CONFIG_HOME/qev/registry.reg (default ~/.config/qev/registry.reg), UTF-8 so a person can
// read and edit it. HKEY_CLASSES_ROOT, HKEY_CURRENT_USER and HKEY_USERS are roots of that one file.
//
// The process reads the file once and keeps it, reading it again only when another process has
// replaced it; every change rewrites it atomically (temporary file, fsync, rename) under an
// advisory lock, so two running instances never lose each other's changes and a crash never
// leaves half a file. Key and value names compare without regard to ASCII case, as the Windows
// registry's do; their spelling is kept as first written.
//
// A file the store cannot take (not a regular file, over 1 MiB or more than that once written in
// the store's own form, nested deeper than 64 levels, not REGEDIT4 text) is renamed to
// registry.reg.bad, replacing an older one, and the store starts empty, so a damaged file never
// stops the program nor is overwritten. Keys nested deeper than that, or whose name holds a line
// break, are never created.
//
// When an object that changed HKEY_CLASSES_ROOT is destroyed, the program's own two file types
// are published to the desktop (see desktoptypes.h); failures there are never reported.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/ansistring.h"
#include "platform/rtl/exceptions.h"

using HKEY = std::uint32_t;
inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
inline constexpr HKEY HKEY_USERS = 0x80000003u;

// A registry operation that failed: no key open, a value of another type, the store not written.
class ERegistryException : public Exception {
public:
    using Exception::Exception;
};

class TRegistry {
public:
    // Full access, root HKEY_CURRENT_USER, no key open.
    TRegistry();
    // Closes the open key; publishes the desktop file types when HKEY_CLASSES_ROOT was changed.
    ~TRegistry();

    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    // `RootKey = HKEY_CLASSES_ROOT` selects the root for the following keys and closes the open key.
    class RootKeyProperty {
    public:
        explicit RootKeyProperty(TRegistry& reg) : reg_(reg) {}
        RootKeyProperty& operator=(HKEY root) { reg_.SetRootKey(root); return *this; }
        operator HKEY() const { return reg_.root_; }  // NOLINT: reads like the class library's property
    private:
        TRegistry& reg_;
    };
    RootKeyProperty RootKey{*this};

    // A key beginning with "\" is taken from the root, any other from the open key (or the root
    // when none is open). True when the key is open; it is then the current key. Missing keys
    // along the path are created when canCreate is true (not deeper than 64 levels, nor with a
    // line break in a name). On failure no key is open.
    bool OpenKey(const AnsiString& key, bool canCreate);
    // True when the key exists (same path rules as OpenKey).
    bool KeyExists(const AnsiString& key);
    // Deletes the key with all its sub-keys; false when it is missing, is a root, or the store
    // could not be written. Raises nothing.
    bool DeleteKey(const AnsiString& key);
    void CloseKey();

    // Writes a string value into the current key ("" names the default value). Raises
    // ERegistryException when no key is open, the key has gone, or the store cannot be written.
    void WriteString(const AnsiString& name, const AnsiString& value);
    // The text of a string value of the current key, "" when the value is missing. Raises
    // ERegistryException when no key is open or the value is of another type.
    AnsiString ReadString(const AnsiString& name);
    // True when the current key holds a value of that name.
    bool ValueExists(const AnsiString& name);

    // The current key's path below its root ("Software\QEV"), "" when none is open.
    AnsiString CurrentPath() const;

private:
    void SetRootKey(HKEY root);
    std::vector<std::string> Resolve(const AnsiString& key) const;

    HKEY root_ = HKEY_CURRENT_USER;
    bool open_ = false;
    std::vector<std::string> current_;  // components of the open key below the root
    bool classesChanged_ = false;
};

// The store's file: $XDG_CONFIG_HOME/qev/registry.reg, or ~/.config/qev/registry.reg when
// XDG_CONFIG_HOME is unset, empty or relative.
std::string RegistryStorePath();
