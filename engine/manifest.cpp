#include "engine/manifest.h"

#include <string>
#include <unordered_map>
#include <utility>

#include "platform/rtl/cp1252.h"
#include "platform/rtl/fileutils.h"
#include "platform/rtl/stringlist.h"

AnsiString ManifestHeaderLine(const char* digest, std::int64_t streamSize, std::int32_t fileCount,
                              const AnsiString& rootName) {
    AnsiString header = AnsiString(digest, ManifestDigestLength) + "==" + IntToStr(static_cast<long long>(streamSize)) +
                        "==" + IntToStr(fileCount) + "==" + ManifestFormatVersion + "==" + rootName;
    while (header.Length() < ManifestHeaderPadWidth) header += '=';
    header += ManifestHeaderEndMark;
    return header;
}

AnsiString ManifestRelativePath(const AnsiString& localPath, int rootPosition) {
    AnsiString path = localPath.SubString(rootPosition + 1, localPath.Length());
    for (int i = 1; i <= path.Length(); ++i)
        if (path[i] == PathDelim) path[i] = ManifestSeparator;
    return path;
}

AnsiString ManifestFileLine(const AnsiString& relativePath, std::int64_t streamLength) {
    return relativePath + "==" + IntToStr(static_cast<long long>(streamLength));
}

AnsiString ManifestEmptyDirLine(const AnsiString& relativePath, int ordinal) {
    return relativePath + "==XX" + IntToStr(ordinal);
}

AnsiString ManifestTrailer(int emptyDirLineCount) { return IntToStr(emptyDirLineCount) + "=="; }

int ProgressShare(std::int64_t part, std::int64_t factor, std::int64_t totalBytes) {
    if (totalBytes <= 0) return 1;
    // Taken in a whole and a remainder part, so that factor * part cannot overflow.
    const std::int64_t whole = part / totalBytes;
    const std::int64_t rest = part % totalBytes;
    if (whole >= INT32_MAX / factor) return INT32_MAX;
    const std::int64_t fraction = rest <= INT64_MAX / factor
                                      ? rest * factor / totalBytes
                                      : static_cast<std::int64_t>(static_cast<long double>(rest) * factor / totalBytes);
    const std::int64_t steps = whole * factor + fraction;
    return steps < 1 ? 1 : static_cast<int>(steps);
}

bool SplitManifestHeader(const AnsiString& headerText, ManifestHeaderFields& fields) {
    const std::string& text = headerText.bytes();
    AnsiString* numbered[4] = {&fields.StreamDigest, &fields.StreamSize, &fields.FileCount, &fields.FormatVersion};
    std::string field;
    int pairs = 0;
    std::size_t i = 0;
    std::size_t rootStart = 0;
    while (i < text.size() && pairs < 5) {
        if (text[i] != '=') {
            field += text[i++];
        } else if (i + 1 < text.size() && text[i + 1] == '=') {
            if (pairs < 4) *numbered[pairs] = AnsiString(field);
            field.clear();
            i += 2;
            if (++pairs == 4) rootStart = i;
        } else {
            ++i;  // a single "=" inside a field is dropped
        }
    }
    if (pairs < 5) return false;

    // The root name runs to the line end, less the end mark and the "=" padding before it.
    std::string root = text.substr(rootStart);
    const std::size_t lineEnd = root.find_first_of("\r\n");
    if (lineEnd != std::string::npos) root.resize(lineEnd);
    if (!root.empty() && root.back() == ManifestHeaderEndMark) root.pop_back();
    while (!root.empty() && root.back() == '=') root.pop_back();
    fields.RootName = AnsiString(root);
    return true;
}

bool ParseManifestNumber(const AnsiString& text, std::int64_t& value) {
    const std::string& s = text.bytes();
    if (s.empty() || s.size() > 18) return false;
    std::int64_t v = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    value = v;
    return true;
}

namespace {

bool PlainComponent(const std::string& component) {
    if (component.empty() || component == "." || component == "..") return false;
    return component.find_first_of(std::string("/\\\r\n\0", 5)) == std::string::npos;
}

}  // namespace

bool ManifestRootNameValid(const AnsiString& rootName) { return PlainComponent(rootName.bytes()); }

AnsiString RecoverRootName(const AnsiString& headerRoot, const AnsiString& firstPath) {
    const std::string& path = firstPath.bytes();
    const std::string& root = headerRoot.bytes();
    const std::string first = path.substr(0, path.find(ManifestSeparator));
    if (first.compare(0, root.size(), root) != 0) return headerRoot;
    if (first.find_first_not_of('=', root.size()) != std::string::npos) return headerRoot;
    return AnsiString(first);
}

bool SplitManifestFileLine(const AnsiString& line, AnsiString& path, std::int64_t& streamLength) {
    const int last = line.LastDelimiter("=");
    if (last < 2 || line[last - 1] != '=') return false;
    if (!ParseManifestNumber(line.SubString(last + 1, line.Length()), streamLength)) return false;
    path = line.SubString(1, last - 2);
    return true;
}

bool SplitManifestEmptyDirLine(const AnsiString& line, AnsiString& path) {
    const int last = line.LastDelimiter("=");
    if (last < 2 || line[last - 1] != '=' || line.SubString(last + 1, 2) != AnsiString("XX")) return false;
    path = line.SubString(1, last - 2);
    return true;
}

bool ParseManifestTrailer(const AnsiString& line, std::int64_t& count) {
    if (line.Length() < 3 || line.SubString(line.Length() - 1, 2) != AnsiString("==")) return false;
    return ParseManifestNumber(line.SubString(1, line.Length() - 2), count);
}

bool MemberStreamLengthValid(std::int64_t streamLength) {
    return streamLength >= MemberStreamMinimum && (streamLength - MemberStreamMinimum) % 16 == 0;
}

bool ManifestPathUnderRoot(const AnsiString& path, const AnsiString& rootName, bool mayBeRoot) {
    const std::string& text = path.bytes();
    std::size_t start = 0;
    int components = 0;
    for (;;) {
        const std::size_t end = text.find(ManifestSeparator, start);
        const std::string component = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Absolute paths, "..", "." and empty components could reach outside the root.
        if (!PlainComponent(component)) return false;
        if (components++ == 0 && component != rootName.bytes()) return false;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return components >= 2 || mayBeRoot;
}

AnsiString ManifestPathToLocal(const AnsiString& path) {
    AnsiString local = path;
    for (int i = 1; i <= local.Length(); ++i)
        if (local[i] == ManifestSeparator) local[i] = PathDelim;
    return local;
}

namespace {

// A component the file system takes as the name of one entry: Linux file systems hold at most 255
// bytes, counted in the UTF-8 that the name becomes.
bool FitsOneName(const std::string& component) { return AnsiToUtf8(AnsiString(component)).size() <= 255; }

}  // namespace

// The paths seen so far as a tree of components, so that a file listed where a folder is needed,
// or a folder where a file is listed, is found in one walk per path, whatever the order of lines.
class ManifestChecker::PathTree {
public:
    // Walks the path's components ("\"-separated), making the missing nodes; false when a
    // component is longer than a file name may be or the path conflicts with one seen before.
    bool Place(const std::string& path, bool isFile) {
        std::size_t parent = 0;  // the node above the root
        std::size_t start = 0;
        for (;;) {
            const std::size_t end = path.find(ManifestSeparator, start);
            const bool last = end == std::string::npos;
            const std::string component = path.substr(start, last ? std::string::npos : end - start);
            if (!FitsOneName(component)) return false;
            const std::size_t id = Child(parent, component);
            Node& node = nodes_[id];
            if (last) {
                if (isFile && (node.folder || node.emptyDir)) return false;
                if (!isFile && node.file) return false;
                (isFile ? node.file : node.emptyDir) = true;
                return true;
            }
            if (node.file) return false;
            node.folder = true;
            parent = id;
            start = end + 1;
        }
    }

private:
    struct Node {
        bool file = false;
        bool emptyDir = false;
        bool folder = false;  // holds a listed path
    };

    std::size_t Child(std::size_t parent, const std::string& component) {
        std::string key = std::to_string(parent);
        key += '\0';
        key += component;
        const auto found = index_.try_emplace(std::move(key), nodes_.size());
        if (found.second) nodes_.emplace_back();
        return found.first->second;
    }

    std::vector<Node> nodes_ = std::vector<Node>(1);
    std::unordered_map<std::string, std::size_t> index_;
};

ManifestChecker::ManifestChecker(const ManifestHeaderFields& fields, std::int64_t fileCount, std::int64_t streamSize,
                                 TStringList& fileLines, TStringList& emptyDirs)
    : headerRoot_(fields.RootName),
      fileCount_(fileCount),
      withTrailer_(fields.FormatVersion > AnsiString("1.3")),  // only a format after 1.3 has a trailer
      fileLines_(fileLines),
      emptyDirs_(emptyDirs),
      tree_(std::make_unique<PathTree>()),
      remaining_(streamSize),
      rootName_(fields.RootName) {}

ManifestChecker::~ManifestChecker() = default;

void ManifestChecker::TakeLine(const AnsiString& line) {
    const std::int64_t index = lines_++;
    if (index == 0) {
        fileLines_.Add(line);
    } else if (index <= fileCount_) {
        TakeFileLine(line);
    } else if (!withTrailer_) {
        shapeBroken_ = true;  // more lines than files
    } else {
        // The line before this one was not the last, so it is no trailer.
        if (hasPending_) TakeEmptyDirLine(pending_);
        pending_ = line;
        hasPending_ = true;
    }
}

void ManifestChecker::TakeFileLine(const AnsiString& line) {
    if (!Keeping()) return;
    AnsiString path;
    std::int64_t length = 0;
    if (!SplitManifestFileLine(line, path, length)) {
        contentBroken_ = true;
        return;
    }
    if (!SettleRoot(path)) return;
    if (!ManifestPathUnderRoot(path, rootName_, false) || !MemberStreamLengthValid(length) || length > remaining_ ||
        !PlacePath(path, true)) {
        contentBroken_ = true;
        return;
    }
    remaining_ -= length;
    fileLines_.Add(line);
}

void ManifestChecker::TakeEmptyDirLine(const AnsiString& line) {
    AnsiString path;
    if (!SplitManifestEmptyDirLine(line, path)) {
        shapeBroken_ = true;
        return;
    }
    if (!Keeping() || !SettleRoot(path)) return;
    if (!ManifestPathUnderRoot(path, rootName_, true) || !PlacePath(path, false)) {
        contentBroken_ = true;
        return;
    }
    emptyDirPaths_.push_back(path);
}

bool ManifestChecker::SettleRoot(const AnsiString& firstPath) {
    if (!rootSettled_) {
        rootSettled_ = true;
        rootName_ = RecoverRootName(headerRoot_, firstPath);
        // Checked once its final "=" are back, so that a root named "=" is one.
        rootBroken_ = !ManifestRootNameValid(rootName_);
    }
    return !rootBroken_;
}

bool ManifestChecker::PlacePath(const AnsiString& path, bool isFile) { return tree_->Place(path.bytes(), isFile); }

ResultCode ManifestChecker::Finish() {
    if (lines_ < fileCount_ + 1) shapeBroken_ = true;
    if (withTrailer_) {
        std::int64_t announced = 0;
        // The header or a file line is never the trailer.
        if (!hasPending_ || !ParseManifestTrailer(pending_, announced) ||
            announced != lines_ - fileCount_ - 2)
            shapeBroken_ = true;
    }
    if (!rootSettled_) (void)SettleRoot(headerRoot_);
    if (!shapeBroken_ && !rootBroken_ && (remaining_ != 0 || !FitsOneName(rootName_.bytes()))) contentBroken_ = true;
    tree_.reset();
    if (shapeBroken_) return rcDecDirBadManifest;
    if (rootBroken_) return rcDecDirBadHeader;
    if (contentBroken_) return rcDecDirBadManifest;
    // EmptyDirList holds the empty directories from the manifest's last to its first, the order in
    // which they are made.
    for (auto it = emptyDirPaths_.rbegin(); it != emptyDirPaths_.rend(); ++it) emptyDirs_.Add(*it);
    emptyDirPaths_.clear();
    return rcStreamDecrypted;
}
