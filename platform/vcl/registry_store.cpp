#include "platform/vcl/registry_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iterator>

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

// The index key of a name: names compare ignoring ASCII case.
static std::string Folded(const std::string& name) {
    std::string out = name;
    for (char& c : out) c = FoldAscii(c);
    return out;
}

Key::~Key() {
    std::vector<std::unique_ptr<Key>> pending;
    for (auto& child : children_) pending.push_back(std::move(child));
    children_.clear();
    while (!pending.empty()) {
        std::unique_ptr<Key> key = std::move(pending.back());
        pending.pop_back();
        for (auto& child : key->children_) pending.push_back(std::move(child));
        key->children_.clear();
    }
}

Key* Key::Child(const std::string& childName) {
    auto it = childIndex_.find(Folded(childName));
    return it == childIndex_.end() ? nullptr : it->second->get();
}

const Key* Key::Child(const std::string& childName) const {
    auto it = childIndex_.find(Folded(childName));
    return it == childIndex_.end() ? nullptr : it->second->get();
}

Key& Key::AddChild(const std::string& childName) {
    auto [it, added] = childIndex_.try_emplace(Folded(childName));
    if (added) {
        children_.push_back(std::make_unique<Key>());
        children_.back()->name = childName;
        it->second = std::prev(children_.end());
    }
    return **it->second;
}

bool Key::RemoveChild(const std::string& childName) {
    auto it = childIndex_.find(Folded(childName));
    if (it == childIndex_.end()) return false;
    children_.erase(it->second);
    childIndex_.erase(it);
    return true;
}

Value* Key::FindValue(const std::string& valueName) {
    auto it = valueIndex_.find(Folded(valueName));
    return it == valueIndex_.end() ? nullptr : &*it->second;
}

const Value* Key::FindValue(const std::string& valueName) const {
    auto it = valueIndex_.find(Folded(valueName));
    return it == valueIndex_.end() ? nullptr : &*it->second;
}

void Key::SetValue(const Value& value) {
    auto [it, added] = valueIndex_.try_emplace(Folded(value.name));
    if (added) {
        values_.push_back(value);
        it->second = std::prev(values_.end());
        return;
    }
    Value& existing = *it->second;
    const std::string spelling = existing.name;
    existing = value;
    existing.name = spelling;
}

bool Key::RemoveValue(const std::string& valueName) {
    auto it = valueIndex_.find(Folded(valueName));
    if (it == valueIndex_.end()) return false;
    values_.erase(it->second);
    valueIndex_.erase(it);
    return true;
}

bool StorableKeyName(const std::string& name) { return name.find('\n') == std::string::npos; }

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
// The text is built and parsed in Windows-1252 and converted as a whole at the file's edge: the
// characters that give it structure are ASCII, which UTF-8 never uses inside another character.

// Quoted text as regedit writes it, plus \n and \r so that a line break inside a value cannot
// split the file's lines (backslash itself is always doubled, so these stay unambiguous).
static void AppendQuoted(std::string& out, const std::string& ansi) {
    out += '"';
    for (char c : ansi)
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    out += '"';
}

// Reads a quoted text starting at text[pos] == '"'; pos ends after the closing quote.
static bool Unquote(const std::string& text, std::size_t& pos, std::string& ansi) {
    if (pos >= text.size() || text[pos] != '"') return false;
    std::string out;
    for (++pos; pos < text.size(); ++pos) {
        char c = text[pos];
        if (c == '"') {
            ++pos;
            ansi = std::move(out);
            return true;
        }
        if (c == '\\' && pos + 1 < text.size()) {
            char e = text[++pos];
            out += e == 'n' ? '\n' : e == 'r' ? '\r' : e;
        } else {
            out += c;
        }
    }
    return false;
}

// A value of a type the store does not know, as the file had it. A line ending in "\" continues
// on the next one, and the reader drops a line's final CR; a text ending in either is therefore
// followed by a "\" and an empty continuation line, which reads back as nothing.
static void AppendRaw(std::string& out, const std::string& raw) {
    out += raw;
    if (!raw.empty() && (raw.back() == '\\' || raw.back() == '\r')) out += "\\\n";
}

static void AppendKey(std::string& out, const std::string& path, const Key& key) {
    out += '[';
    out += path;
    out += "]\n";
    for (const auto& value : key.Values()) {
        if (value.name.empty()) out += '@';
        else AppendQuoted(out, value.name);
        out += '=';
        if (value.isString) AppendQuoted(out, value.data);
        else AppendRaw(out, value.raw);
        out += '\n';
    }
    out += '\n';
}

std::string Serialize(const Store& store) {
    std::string out = "REGEDIT4\n\n";
    // Keys in the order of a depth-first walk, parents before their sub-keys, with an explicit
    // stack, so that no nesting of keys can exhaust the call stack.
    struct Pending {
        const Key* key;
        std::string path;
    };
    std::vector<Pending> stack;
    for (int i = RootCount - 1; i >= 0; --i) stack.push_back({&store.roots[i], RootNames[i]});
    while (!stack.empty()) {
        Pending next = std::move(stack.back());
        stack.pop_back();
        // A key without values that has sub-keys gets no line: the first line below it makes it
        // again, at the same place among its siblings. Written in full, the path of every level
        // would make a deep store many times the size of the file it was read from.
        const Key& key = *next.key;
        const bool isRoot = key.name.empty();
        if (!key.Values().empty() || (!isRoot && key.Children().empty())) AppendKey(out, next.path, key);
        const auto& children = key.Children();
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            stack.push_back({child->get(), next.path + "\\" + (*child)->name});
    }
    return AnsiToUtf8(AnsiString(out));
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
    } else if (line.compare(pos, std::string::npos, "-") == 0) {
        key.RemoveValue(name);
        return;
    } else {
        value.isString = false;
        value.raw = line.substr(pos);
    }
    key.SetValue(value);
}

// The first line names the format; regedit's own files may begin with a byte-order mark.
static bool HasRegedit4Header(const std::string& text) {
    std::size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    std::size_t end = text.find('\n', start);
    std::string first = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    while (!first.empty() && (first.back() == '\r' || first.back() == ' ' || first.back() == '\t')) first.pop_back();
    return first == "REGEDIT4";
}

bool Parse(const std::string& utf8, Store& store) {
    if (!HasRegedit4Header(utf8)) return false;
    AnsiString converted;
    if (!Utf8ToAnsiExact(utf8, converted)) return false;
    const std::string& text = converted.bytes();

    std::string logical;
    Key* current = nullptr;
    std::size_t lineStart = text.find('\n');  // the header line is done with
    while (lineStart != std::string::npos && lineStart < text.size()) {
        ++lineStart;
        std::size_t lineEnd = text.find('\n', lineStart);
        std::string line = text.substr(lineStart, lineEnd == std::string::npos ? std::string::npos : lineEnd - lineStart);
        lineStart = lineEnd;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Binary and multi-string data continue on the next line after a trailing backslash (a
        // string value always ends with its closing quote, a key line with "]"); the next line's
        // indentation is not part of the data.
        if (!logical.empty()) {
            std::size_t start = line.find_first_not_of(" \t");
            line = start == std::string::npos ? std::string() : line.substr(start);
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
        l.erase(0, start);
        if (l[0] == ';') continue;
        if (l[0] == '[') {
            std::size_t close = l.rfind(']');
            current = nullptr;
            if (close == std::string::npos) continue;
            std::string path = l.substr(1, close - 1);
            bool remove = !path.empty() && path[0] == '-';
            if (remove) path.erase(0, 1);
            std::vector<std::string> parts = SplitKeyPath(path);
            if (parts.empty()) continue;
            if (parts.size() - 1 > MaxKeyDepth) return false;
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
    // What is read must be writable again as it is: a file of keys without blank lines between
    // them, or of line breaks inside values, takes more room once written.
    return Serialize(store).size() <= MaxFileSize;
}

FileRead ReadRegularFile(const std::string& path, std::string& text) {
    text.clear();
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? FileRead::Missing : FileRead::Refused;
    struct stat st {};
    bool taken = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= MaxFileSize;
    if (taken) {
        // Read to one byte past the limit, in case the file grew since fstat.
        text.resize(MaxFileSize + 1);
        std::size_t done = 0;
        while (done < text.size()) {
            ssize_t n = read(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) taken = false;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        text.resize(done);
        taken = taken && done <= MaxFileSize;
    }
    close(fd);
    if (taken) return FileRead::Read;
    text.clear();
    return FileRead::Refused;
}

LoadResult Load(const std::string& path, Store& store) {
    std::string text;
    const FileRead read = ReadRegularFile(path, text);
    if (read == FileRead::Missing) return LoadResult::Missing;
    if (read == FileRead::Read && text.empty()) return LoadResult::Loaded;  // an empty file holds an empty store
    if (read == FileRead::Read && Parse(text, store)) return LoadResult::Loaded;
    return LoadResult::Refused;
}

bool SetAside(const std::string& path) {
    const std::string bad = path + ".bad";
    if (rename(path.c_str(), bad.c_str()) == 0) return true;
    // An older copy of another kind (a folder, say) is in the way; only the latest one is kept.
    if (unlink(bad.c_str()) != 0) (void)rmdir(bad.c_str());  // whichever it is; failing is fine
    if (rename(path.c_str(), bad.c_str()) == 0) return true;
    struct stat st {};
    return lstat(path.c_str(), &st) != 0 && errno == ENOENT;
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

bool Save(const std::string& path, const Store& store) {
    const std::string text = Serialize(store);
    // Never write what the next start would refuse.
    if (text.size() > MaxFileSize) return false;
    return WriteFileAtomically(path, text);
}

Lock::Lock(const std::string& storePath) {
    if (!MakeFolders(FolderOf(storePath))) return;
    fd_ = open((storePath + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd_ < 0) return;
    while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
}

Lock::~Lock() {
    if (fd_ >= 0) close(fd_);  // closing releases the lock
}

// ---- the process's copy of the store --------------------------------------------------------

namespace {

// Which file the copy was read from or written to: a save replaces the file by a new one, so
// another process's save shows as a new inode, size or change time.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    bool operator==(const FileStamp& other) const {
        return exists == other.exists && device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
               changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};

FileStamp StampOf(const std::string& path) {
    FileStamp stamp;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return stamp;
    stamp.exists = true;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.modified = st.st_mtim;
    stamp.changed = st.st_ctim;
    return stamp;
}

struct StoreCopy {
    bool valid = false;
    bool refusedInPlace = false;  // a refused file that could not be set aside: never saved over
    std::string path;
    FileStamp stamp;
    std::unique_ptr<Store> store = std::make_unique<Store>();
};

StoreCopy& TheCopy() {
    static StoreCopy copy;
    return copy;
}

}  // namespace

LockedStore::LockedStore(const std::string& path) : path_(path), lock_(path) {
    StoreCopy& copy = TheCopy();
    // Stamped before reading: a change made while it is read shows at the next operation.
    const FileStamp now = StampOf(path_);
    if (copy.valid && copy.path == path_ && copy.stamp == now) return;
    copy.store = std::make_unique<Store>();
    copy.path = path_;
    copy.stamp = now;
    copy.valid = true;
    copy.refusedInPlace = false;
    if (Load(path_, *copy.store) == LoadResult::Refused) {
        copy.store = std::make_unique<Store>();
        copy.refusedInPlace = !SetAside(path_);
        copy.stamp = StampOf(path_);
    }
}

Store& LockedStore::Data() { return *TheCopy().store; }

bool LockedStore::Save() {
    StoreCopy& copy = TheCopy();
    if (copy.refusedInPlace || !regstore::Save(path_, *copy.store)) {
        copy.valid = false;
        return false;
    }
    copy.stamp = StampOf(path_);
    return true;
}

}  // namespace regstore
