#include "platform/vcl/registry_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/rtl/cp1252.h"

namespace regstore {

const char* const RootNames[RootCount] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_USERS"};

int RootIndex(unsigned root) {
    switch (root) {
        case 0x80000000u: return 0;
        case 0x80000001u: return 1;
        case 0x80000003u: return 2;
        default: return -1;
    }
}

static char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    return true;
}

Key* Key::Child(const std::string& childName) {
    for (auto& child : children)
        if (SameName(child->name, childName)) return child.get();
    return nullptr;
}

const Key* Key::Child(const std::string& childName) const {
    for (const auto& child : children)
        if (SameName(child->name, childName)) return child.get();
    return nullptr;
}

Key& Key::AddChild(const std::string& childName) {
    if (Key* existing = Child(childName)) return *existing;
    children.push_back(std::make_unique<Key>());
    children.back()->name = childName;
    return *children.back();
}

bool Key::RemoveChild(const std::string& childName) {
    for (auto it = children.begin(); it != children.end(); ++it) {
        if (SameName((*it)->name, childName)) {
            children.erase(it);
            return true;
        }
    }
    return false;
}

Value* Key::FindValue(const std::string& valueName) {
    for (auto& value : values)
        if (SameName(value.name, valueName)) return &value;
    return nullptr;
}

const Value* Key::FindValue(const std::string& valueName) const {
    for (const auto& value : values)
        if (SameName(value.name, valueName)) return &value;
    return nullptr;
}

Key* FindKey(Key& root, const std::vector<std::string>& path) {
    Key* key = &root;
    for (const auto& component : path) {
        key = key->Child(component);
        if (!key) return nullptr;
    }
    return key;
}

const Key* FindKey(const Key& root, const std::vector<std::string>& path) {
    const Key* key = &root;
    for (const auto& component : path) {
        key = key->Child(component);
        if (!key) return nullptr;
    }
    return key;
}

// ---- REGEDIT4 text ----------------------------------------------------------------------------

// Quoted text as regedit writes it, plus \n and \r so that a line break inside a value cannot
// split the file's lines (backslash itself is always doubled, so these stay unambiguous).
static std::string Quote(const std::string& ansi) {
    std::string out = "\"";
    for (char c : AnsiToUtf8(AnsiString(ansi)))
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    return out + "\"";
}

// Reads a quoted text starting at text[pos] == '"'; pos ends after the closing quote.
static bool Unquote(const std::string& text, std::size_t& pos, std::string& ansi) {
    if (pos >= text.size() || text[pos] != '"') return false;
    std::string utf8;
    for (++pos; pos < text.size(); ++pos) {
        char c = text[pos];
        if (c == '"') {
            ++pos;
            ansi = Utf8ToAnsi(utf8).bytes();
            return true;
        }
        if (c == '\\' && pos + 1 < text.size()) {
            char e = text[++pos];
            utf8 += e == 'n' ? '\n' : e == 'r' ? '\r' : e;
        } else {
            utf8 += c;
        }
    }
    return false;
}

static void WriteKey(std::ostringstream& out, const std::string& path, const Key& key, bool isRoot) {
    if (!isRoot || !key.values.empty()) {
        out << '[' << AnsiToUtf8(AnsiString(path)) << "]\n";
        for (const auto& value : key.values) {
            out << (value.name.empty() ? std::string("@") : Quote(value.name)) << '=';
            out << (value.isString ? Quote(value.data) : value.raw) << '\n';
        }
        out << '\n';
    }
    for (const auto& child : key.children) WriteKey(out, path + "\\" + child->name, *child, false);
}

std::string Serialize(const Store& store) {
    std::ostringstream out;
    out << "REGEDIT4\n\n";
    for (int i = 0; i < RootCount; ++i) WriteKey(out, RootNames[i], store.roots[i], true);
    return out.str();
}

std::vector<std::string> SplitKeyPath(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '\\') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

static void ParseValueLine(const std::string& line, Key& key) {
    std::size_t pos = 0;
    std::string name;
    if (line[0] == '@') {
        pos = 1;
    } else if (!Unquote(line, pos, name)) {
        return;
    }
    if (pos >= line.size() || line[pos] != '=') return;
    ++pos;
    Value value;
    value.name = name;
    if (pos < line.size() && line[pos] == '"') {
        if (!Unquote(line, pos, value.data)) return;
    } else if (line.substr(pos) == "-") {
        for (auto it = key.values.begin(); it != key.values.end(); ++it)
            if (SameName(it->name, name)) { key.values.erase(it); break; }
        return;
    } else {
        value.isString = false;
        value.raw = line.substr(pos);
    }
    if (Value* existing = key.FindValue(name)) *existing = value;
    else key.values.push_back(value);
}

void Parse(const std::string& text, Store& store) {
    std::istringstream in(text);
    std::string line, logical;
    Key* current = nullptr;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Binary and multi-string data continue on the next line after a trailing backslash (a
        // string value always ends with its closing quote, a key line with "]"); the next line's
        // indentation is not part of the data.
        if (!logical.empty()) {
            std::size_t text = line.find_first_not_of(" \t");
            line = text == std::string::npos ? std::string() : line.substr(text);
        }
        if (!line.empty() && line.back() == '\\') {
            line.pop_back();
            logical += line;
            continue;
        }
        logical += line;
        std::string l;
        l.swap(logical);
        std::size_t start = l.find_first_not_of(" \t");
        if (start == std::string::npos) continue;
        l = l.substr(start);
        if (l[0] == ';') continue;
        if (l[0] == '[') {
            std::size_t close = l.rfind(']');
            current = nullptr;
            if (close == std::string::npos) continue;
            std::string path = Utf8ToAnsi(l.substr(1, close - 1)).bytes();
            bool remove = !path.empty() && path[0] == '-';
            if (remove) path = path.substr(1);
            std::vector<std::string> parts = SplitKeyPath(path);
            if (parts.empty()) continue;
            int root = -1;
            for (int i = 0; i < RootCount; ++i)
                if (SameName(parts[0], RootNames[i])) root = i;
            if (root < 0) continue;
            Key* key = &store.roots[root];
            if (remove) {
                // "[-path]" deletes the key, as regedit reads it; nothing is created on the way.
                for (std::size_t i = 1; key && i + 1 < parts.size(); ++i) key = key->Child(parts[i]);
                if (key && parts.size() > 1) key->RemoveChild(parts.back());
                continue;
            }
            for (std::size_t i = 1; i < parts.size(); ++i) key = &key->AddChild(parts[i]);
            current = key;
            continue;
        }
        if (current) ParseValueLine(l, *current);
    }
}

void Load(const std::string& path, Store& store) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    std::ostringstream text;
    text << in.rdbuf();
    Parse(text.str(), store);
}

bool MakeFolders(const std::string& folder) {
    if (folder.empty()) return false;
    struct stat st {};
    if (stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    std::size_t slash = folder.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(folder.substr(0, slash))) return false;
    return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

static std::string FolderOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

static bool WriteAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteFileAtomically(const std::string& path, const std::string& data, unsigned mode) {
    const std::string folder = FolderOf(path);
    if (!MakeFolders(folder)) return false;
    std::string temp = path + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) return false;
    bool ok = fchmod(fd, static_cast<mode_t>(mode)) == 0 && WriteAll(fd, data) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (ok) ok = rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        unlink(temp.c_str());
        return false;
    }
    // The rename itself reaches the disk only once the folder is synced.
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)fsync(dir);  // the file is already in place; a failed folder sync only narrows durability
        close(dir);
    }
    return true;
}

bool Save(const std::string& path, const Store& store) { return WriteFileAtomically(path, Serialize(store)); }

Lock::Lock(const std::string& storePath) {
    if (!MakeFolders(FolderOf(storePath))) return;
    fd_ = open((storePath + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
}

Lock::~Lock() {
    if (fd_ >= 0) close(fd_);  // closing releases the lock
}

}  // namespace regstore
