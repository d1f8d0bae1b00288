#pragma once
// The DirectoryManifest of a directory container: the text that is encrypted as the container's
// first stream. Every line ends with CR LF:
//   header      StreamDigest==StreamSize==FileCount==1.4==RootName, "=" padding to 494
//               characters, then "|"  (495 characters for every real tree)
//   file line   RelativePath==StreamLength           one per file, in scan order
//   empty dir   RelativePath==XX<ordinal>            one per empty leaf directory
//   trailer     <number of empty-directory lines>==
// RelativePath begins with RootName and uses "\" as its separator on every platform, so a
// container moves between systems; nothing in a name is escaped.
//
// The writer builds the lines here; the reader splits them here and checks, before anything is
// created, that the whole manifest describes a tree below one root directory that the file system
// can hold.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/cryptengine.h"
#include "platform/rtl/ansistring.h"

class TStringList;

inline constexpr int ManifestHeaderPadWidth = 494;    // header length before the end mark
inline constexpr char ManifestHeaderEndMark = '|';
inline constexpr int ManifestHeaderReadSize = 512;    // container prefix that holds the header
inline constexpr int ManifestDigestLength = 40;       // SHA-1 (FIPS 180-1) in hexadecimal
inline constexpr char ManifestSeparator = '\\';
inline constexpr const char* ManifestFormatVersion = "1.4";
// The shortest manifest text (header, "0==", two CR LF) is 502 characters: with its length byte
// 503 plaintext bytes, 32 blocks after the 16-byte initialisation vector.
inline constexpr std::int64_t ManifestStreamMinimum = 528;
// A member stream is its 16-byte initialisation vector and whole 16-byte blocks, at least the one
// that holds the length byte: 32 bytes for an empty file.
inline constexpr std::int64_t MemberStreamMinimum = 32;

// --- Writing ---------------------------------------------------------------------------------

// The header line for a member area of streamSize bytes with the given digest (40 characters).
AnsiString ManifestHeaderLine(const char* digest, std::int64_t streamSize, std::int32_t fileCount,
                              const AnsiString& rootName);
// A local path less its first rootPosition characters (the parent of the encrypted directory
// and the separator after it), with every "/" turned into the manifest's "\".
AnsiString ManifestRelativePath(const AnsiString& localPath, int rootPosition);
AnsiString ManifestFileLine(const AnsiString& relativePath, std::int64_t streamLength);
AnsiString ManifestEmptyDirLine(const AnsiString& relativePath, int ordinal);
AnsiString ManifestTrailer(int emptyDirLineCount);

// The progress step of a piece of the work: max(1, factor * part / totalBytes), the quotient
// rounded down and formed without overflow whatever the sizes; 1 when totalBytes is 0. Both
// directory operations step their bar by it.
int ProgressShare(std::int64_t part, std::int64_t factor, std::int64_t totalBytes);

// --- Reading ---------------------------------------------------------------------------------

struct ManifestHeaderFields {
    AnsiString StreamDigest;
    AnsiString StreamSize;
    AnsiString FileCount;
    AnsiString FormatVersion;
    AnsiString RootName;  // without padding and end mark; a final "=" may be missing (below)
};

// Splits the decrypted header text. The first four fields end at the first "==" after them, a
// single "=" inside one being dropped; false when the text holds fewer than five such pairs.
// RootName is everything after the fourth pair up to the padding and the end mark, so a root
// name holding "=" or "==" is kept whole; only "=" at its very end cannot be told from the
// padding, and RecoverRootName gives those back.
bool SplitManifestHeader(const AnsiString& headerText, ManifestHeaderFields& fields);

// A manifest number: decimal digits only, no sign, no blank, at most 18 digits. False otherwise.
bool ParseManifestNumber(const AnsiString& text, std::int64_t& value);

// The root name is one plain path component: not empty, not "." or "..", and free of "\", "/",
// CR, LF and NUL.
bool ManifestRootNameValid(const AnsiString& rootName);

// The root name as the first path of the manifest spells it: when that path's first component
// is headerRoot followed only by "=" characters, that component; otherwise headerRoot.
AnsiString RecoverRootName(const AnsiString& headerRoot, const AnsiString& firstPath);

// "path==length": false unless the text after the last "=" is a manifest number and the "="
// before it completes the pair.
bool SplitManifestFileLine(const AnsiString& line, AnsiString& path, std::int64_t& streamLength);
// "path==XX<ordinal>": false unless "XX" follows the line's last "=" and that "=" completes a
// pair. The ordinal is not read.
bool SplitManifestEmptyDirLine(const AnsiString& line, AnsiString& path);
// "<count>==": false unless the line is at least 3 characters, ends in "==" and the rest is a
// manifest number.
bool ParseManifestTrailer(const AnsiString& line, std::int64_t& count);

// Whether a file line's StreamLength is one a writer produces: MemberStreamMinimum and whole
// blocks beyond it. Any other length would show only once files are restored, or never: a
// shorter stream fails to decode after earlier files exist, and a stream of whole blocks and a
// few bytes more decodes, shifting every later member into noise.
bool MemberStreamLengthValid(std::int64_t streamLength);

// A relative path that stays below the root: components separated by "\", none empty, "." or
// "..", none holding "/" or NUL, the first one equal to rootName. A file path needs at least
// one component below the root; an empty directory may be the root itself.
bool ManifestPathUnderRoot(const AnsiString& path, const AnsiString& rootName, bool mayBeRoot);

// The manifest's "\" turned into the file system's separator.
AnsiString ManifestPathToLocal(const AnsiString& path);

// The reader's whole check of the manifest, fed one line at a time as the manifest is read, so
// that what it keeps follows what the container really describes: a manifest of millions of
// empty or malformed lines is refused without being held. Lines in manifest order: the header,
// FileCount file lines, then (format after 1.3) the empty-directory lines and the trailer.
//
// The manifest is sound when it has that shape, every path lies below the root name (one plain
// component, spelled as the first path spells it), every stream length is one a writer produces
// and together they add up to exactly the member area, and the tree it describes is one the file
// system can hold: no component longer than a file name may be (255 bytes once in UTF-8), no file
// where an empty directory is listed or where another path needs a folder. Every check comes
// before anything is created.
//
// The lines that pass are kept: the header and the file lines in fileLines (the header first),
// the empty-directory paths in emptyDirs, the manifest's last one first. Once the manifest is
// refused nothing more is kept.
class ManifestChecker {
public:
    ManifestChecker(const ManifestHeaderFields& fields, std::int64_t fileCount, std::int64_t streamSize,
                    TStringList& fileLines, TStringList& emptyDirs);
    ~ManifestChecker();
    ManifestChecker(const ManifestChecker&) = delete;
    ManifestChecker& operator=(const ManifestChecker&) = delete;

    // The next line, without its line end.
    void TakeLine(const AnsiString& line);
    // After the last line: rcStreamDecrypted when sound; rcDecDirBadHeader when the root name is
    // not one plain component, unless the lines already fail to have the manifest's shape;
    // rcDecDirBadManifest otherwise.
    ResultCode Finish();
    // The root name as the paths spell it; set once Finish found the manifest sound.
    const AnsiString& RootName() const { return rootName_; }

private:
    class PathTree;

    void TakeFileLine(const AnsiString& line);
    void TakeEmptyDirLine(const AnsiString& line);
    // Settles the root name from the first listed path; false when it is not a plain component.
    bool SettleRoot(const AnsiString& firstPath);
    // A path below the root that the tree so far can take as a file or an empty directory.
    bool PlacePath(const AnsiString& path, bool isFile);
    bool Keeping() const { return !shapeBroken_ && !contentBroken_ && !rootBroken_; }

    const AnsiString headerRoot_;  // as the header spells it, a final "=" perhaps missing
    const std::int64_t fileCount_;
    const bool withTrailer_;
    TStringList& fileLines_;
    TStringList& emptyDirs_;
    std::unique_ptr<PathTree> tree_;
    std::vector<AnsiString> emptyDirPaths_;  // in manifest order until Finish
    std::int64_t lines_ = 0;
    std::int64_t remaining_;    // member-area bytes not yet given to a file line
    AnsiString pending_;        // after the file lines: an empty-directory line, or the trailer
    bool hasPending_ = false;
    bool rootSettled_ = false;
    AnsiString rootName_;
    bool shapeBroken_ = false;    // the lines do not have the manifest's shape
    bool rootBroken_ = false;     // the root name is not one plain component
    bool contentBroken_ = false;  // a line of the right shape says what cannot be restored
};
