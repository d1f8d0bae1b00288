#include "engine/manifest.h"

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

bool ManifestFitsTogether(const TStringList& fileLines, const TStringList& emptyDirs,
                          const AnsiString& rootName, std::int64_t streamSize) {
    std::int64_t remaining = streamSize;
    for (int i = 1; i < fileLines.Count(); ++i) {
        AnsiString path;
        std::int64_t length = 0;
        if (!SplitManifestFileLine(fileLines.Strings[i], path, length)) return false;
        if (!ManifestPathUnderRoot(path, rootName, false)) return false;
        if (length > remaining) return false;
        remaining -= length;
    }
    if (remaining != 0) return false;
    for (int j = 0; j < emptyDirs.Count(); ++j)
        if (!ManifestPathUnderRoot(emptyDirs.Strings[j], rootName, true)) return false;
    return true;
}
