#include "platform/vcl/desktoptypes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "platform/rtl/cp1252.h"
#include "platform/rtl/xdgfolders.h"
#include "platform/vcl/registry.h"
#include "platform/vcl/registry_store.h"

namespace {

// True when the file now holds `content`; `changed` tells whether it had to be written. A file
// in the way (see regstore::ReadRegularFile) is left as it is.
bool WriteIfChanged(const std::string& path, const std::string& content, bool& changed) {
    std::string now;
    const regstore::FileRead state = regstore::ReadRegularFile(path, now);
    changed = state == regstore::FileRead::Missing || (state == regstore::FileRead::Read && now != content);
    if (state == regstore::FileRead::Refused) return false;
    return !changed || regstore::WriteFileAtomically(path, content, 0644);
}

std::string XmlEscape(const std::string& text) {
    std::string out;
    for (char c : text) switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    return out;
}

bool HasControl(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

// A string value of a desktop entry (Name, Comment): backslash escapes, one line.
std::string DesktopValue(const std::string& text) {
    std::string out;
    for (char c : text) switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default: out += (static_cast<unsigned char>(c) < 0x20 ? ' ' : c);
        }
    if (!out.empty() && out[0] == ' ') out = "\\s" + out.substr(1);
    return out;
}

// One argument of an Exec line. An argument with a reserved character (or an empty one) is quoted,
// so blanks and shell characters lose their meaning; inside the quotes `"`, `` ` ``, `$` and `\`
// take a backslash. `%` is doubled everywhere, so it can never become a field code. The
// string-value rule of the file then doubles every backslash once more. Plain arguments stay
// unquoted, which simple readers of the Exec key (such as xdg-mime) need to find the program.
std::string ExecArgument(const std::string& arg) {
    const bool quote = arg.empty() || arg.find_first_of(" \t\n\"'\\><~|&;$*?#()`") != std::string::npos;
    std::string text = quote ? "\"" : "";
    for (char c : arg) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) text += '\\';
        if (c == '%') text += '%';
        text += c;
    }
    if (quote) text += '"';
    std::string out;
    for (char c : text) {
        if (c == '\\') out += '\\';
        out += c;
    }
    return out;
}

std::string BaseName(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The program that shares our PATH rules, without a shell: an absolute name or a PATH search.
std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (!dir.empty() && dir[0] == '/') {
            std::string candidate = dir + "/" + name;
            if (access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        start = end + 1;
    }
    return std::string();
}

// Runs a program with its arguments, no shell, output discarded, and waits for it.
void RunQuietly(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string name = BaseName(program);
    argv.push_back(name.data());
    std::vector<std::string> copies = args;
    for (auto& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t child = fork();
    if (child < 0) return;
    if (child == 0) {
        int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
        }
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

std::string MimePackage(const std::string& mime, const DesktopFileType& type) {
    std::string out;
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
    out += "  <mime-type type=\"" + XmlEscape(mime) + "\">\n";
    out += "    <comment>" + XmlEscape(type.description.empty() ? type.className : type.description) + "</comment>\n";
    out += "    <glob pattern=\"*" + XmlEscape(type.extension) + "\"/>\n";
    out += "  </mime-type>\n";
    out += "</mime-info>\n";
    return out;
}

std::string DesktopEntry(const std::string& mime, const std::string& exec, const DesktopFileType& type) {
    const std::vector<std::string> args = SplitOpenCommand(type.openCommand);
    std::string out;
    out += "[Desktop Entry]\n";
    out += "Type=Application\n";
    out += "Name=" + DesktopValue(BaseName(args.empty() ? type.className : args[0])) + "\n";
    out += "Comment=" + DesktopValue(type.description) + "\n";
    out += "Exec=" + exec + "\n";
    out += "MimeType=" + mime + ";\n";
    out += "NoDisplay=true\n";
    out += "Terminal=false\n";
    return out;
}

// Sets mime=entry in the [Default Applications] group of a mimeapps.list, keeping every other
// line as it was.
std::string WithDefaults(const std::string& list, const std::vector<std::pair<std::string, std::string>>& defaults) {
    std::vector<std::string> lines;
    std::istringstream in(list);
    for (std::string line; std::getline(in, line);) lines.push_back(line);

    std::vector<bool> done(defaults.size(), false);
    std::size_t groupStart = lines.size();
    for (std::size_t i = 0; i < lines.size() && groupStart == lines.size(); ++i)
        if (lines[i] == "[Default Applications]") groupStart = i;
    if (groupStart == lines.size()) {
        if (!lines.empty() && !lines.back().empty()) lines.push_back("");
        lines.push_back("[Default Applications]");
        groupStart = lines.size() - 1;
    }
    std::size_t groupEnd = groupStart + 1;
    while (groupEnd < lines.size() && !(lines[groupEnd].size() && lines[groupEnd][0] == '[')) ++groupEnd;
    for (std::size_t i = groupStart + 1; i < groupEnd; ++i)
        for (std::size_t d = 0; d < defaults.size(); ++d)
            if (lines[i].rfind(defaults[d].first + "=", 0) == 0) {
                lines[i] = defaults[d].first + "=" + defaults[d].second + ";";
                done[d] = true;
            }
    std::vector<std::string> added;
    for (std::size_t d = 0; d < defaults.size(); ++d)
        if (!done[d]) added.push_back(defaults[d].first + "=" + defaults[d].second + ";");
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(groupEnd), added.begin(), added.end());

    std::string out;
    for (const auto& line : lines) out += line + "\n";
    return out;
}

// Sets the defaults in one list, keeping what it holds; a missing list is made.
void SetDefaultsIn(const std::string& listPath, const std::vector<std::pair<std::string, std::string>>& defaults) {
    std::string list;
    if (regstore::ReadRegularFile(listPath, list) == regstore::FileRead::Refused) return;
    bool changed = false;
    (void)WriteIfChanged(listPath, WithDefaults(list, defaults), changed);  // never reported
}

}  // namespace

std::string MimeTypeForClass(const std::string& className) {
    std::string out = "application/x-";
    for (char c : className) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '.' || c == '-';
        out += plain ? c : '-';
    }
    return out;
}

std::string DesktopFileStem(const std::string& className) {
    std::string out = "qev-";
    for (char c : className) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        out += plain ? c : '_';
    }
    return out;
}

std::vector<std::string> SplitOpenCommand(const std::string& command) {
    std::vector<std::string> args;
    std::string arg;
    bool inArg = false, quoted = false;
    for (std::size_t i = 0; i < command.size(); ++i) {
        const char c = command[i];
        if (c == '\\') {
            // Backslashes are literal unless a quote follows: then each pair gives one, and an
            // odd one left over makes the quote literal.
            std::size_t end = command.find_first_not_of('\\', i);
            if (end == std::string::npos) end = command.size();
            const std::size_t run = end - i;
            if (end < command.size() && command[end] == '"') {
                arg.append(run / 2, '\\');
                if (run % 2 == 1) {
                    arg += '"';
                    i = end;
                } else {
                    i = end - 1;  // the quote groups, next round
                }
            } else {
                arg.append(run, '\\');
                i = end - 1;
            }
            inArg = true;
        } else if (c == '"') {
            quoted = !quoted;
            inArg = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inArg) args.push_back(arg);
            arg.clear();
            inArg = false;
        } else {
            arg += c;
            inArg = true;
        }
    }
    if (inArg) args.push_back(arg);
    return args;
}

std::string DesktopExecForCommand(const std::string& command) {
    if (HasControl(command)) return std::string();
    const std::vector<std::string> args = SplitOpenCommand(command);
    if (args.empty() || args[0].empty()) return std::string();
    std::string exec;
    bool fileNamed = false;
    for (const auto& arg : args) {
        if (!exec.empty()) exec += ' ';
        if (arg == "%1" || arg == "%L" || arg == "%l") {
            exec += "%f";
            fileNamed = true;
        } else {
            exec += ExecArgument(arg);
        }
    }
    if (!fileNamed) exec += " %f";
    return exec;
}

std::vector<DesktopFileType> StoreFileTypes() {
    // Only the program's own containers: any other extension in the store is someone else's
    // (a hand edit, an older tool), and publishing it would let the store choose what opens, say,
    // every text file.
    struct OwnType {
        const char* extension;
        const char* className;
    };
    static const OwnType kOwnTypes[] = {
        {".eff", "EncryptedFileFormat"},
        {".edf", "EncryptedDirectoryFormat"},
    };
    regstore::LockedStore locked(RegistryStorePath());
    const regstore::Key& classes = locked.Data().roots[0];
    std::vector<DesktopFileType> types;
    for (const OwnType& own : kOwnTypes) {
        const regstore::Key* ext = classes.Child(own.extension);
        const regstore::Value* classValue = ext ? ext->FindValue("") : nullptr;
        if (!classValue || !classValue->isString || !regstore::SameName(classValue->data, own.className)) continue;
        const regstore::Key* cls = classes.Child(own.className);
        if (!cls) continue;
        const regstore::Key* command = regstore::FindKey(*cls, {"shell", "open", "command"});
        const regstore::Value* commandValue = command ? command->FindValue("") : nullptr;
        if (!commandValue || !commandValue->isString) continue;
        const regstore::Value* description = cls->FindValue("");
        DesktopFileType type;
        type.extension = own.extension;
        type.className = own.className;
        type.description = description && description->isString ? AnsiToUtf8(AnsiString(description->data)) : "";
        type.openCommand = AnsiToUtf8(AnsiString(commandValue->data));
        types.push_back(type);
    }
    return types;
}

void PublishDesktopFileTypes() {
    try {
        PublishDesktopFileTypes(StoreFileTypes());
    } catch (...) {
        // Never reported: the store keeps the associations whatever the desktop's copy does.
    }
}

void PublishDesktopFileTypes(const std::vector<DesktopFileType>& types) {
    try {
        const std::string data = XdgDataHome();
        bool mimeChanged = false, entriesChanged = false;
        std::vector<std::pair<std::string, std::string>> defaults;
        for (const auto& type : types) {
            // A glob character or a control character would make the pattern match other files.
            if (type.extension.find_first_of("*?[]/\\") != std::string::npos || HasControl(type.extension) ||
                HasControl(type.description))
                continue;
            const std::string exec = DesktopExecForCommand(type.openCommand);
            if (exec.empty()) continue;
            const std::string mime = MimeTypeForClass(type.className);
            const std::string stem = DesktopFileStem(type.className);
            bool changed = false;
            if (WriteIfChanged(data + "/mime/packages/" + stem + ".xml", MimePackage(mime, type), changed) && changed)
                mimeChanged = true;
            if (!WriteIfChanged(data + "/applications/" + stem + ".desktop", DesktopEntry(mime, exec, type), changed))
                continue;
            if (changed) entriesChanged = true;
            defaults.emplace_back(mime, stem + ".desktop");
        }
        if (!defaults.empty()) {
            SetDefaultsIn(XdgConfigHome() + "/mimeapps.list", defaults);
            // The older defaults.list is still the one some tools read first.
            SetDefaultsIn(data + "/applications/defaults.list", defaults);
        }
        if (defaults.empty()) return;
        struct stat st {};
        if (mimeChanged || stat((data + "/mime/mime.cache").c_str(), &st) != 0) {
            const std::string updater = FindProgram("update-mime-database");
            if (!updater.empty()) RunQuietly(updater, {data + "/mime"});
        }
        // File managers list the programs of a type from this cache, not from the entries.
        if (entriesChanged || stat((data + "/applications/mimeinfo.cache").c_str(), &st) != 0) {
            const std::string updater = FindProgram("update-desktop-database");
            if (!updater.empty()) RunQuietly(updater, {data + "/applications"});
        }
    } catch (...) {
        // Never reported, like every registry failure.
    }
}
