// Restoring a directory tree from a container "<name>.edf" into the current directory.
//
// A container is outside input: its manifest decides which paths are written. So the whole
// manifest is checked, line by line as it is read, before anything is created outside the
// temporary folder (every path one plain component after another below the root, no absolute
// path, no "." or "..", stream lengths that a writer produces (the IV and whole blocks) and that
// add up to the member area, names the file system can hold, no file where a folder is needed),
// and the member area must match the digest the manifest carries. The manifest stream is copied
// through a fixed buffer, whatever length a container claims. Each member is copied out into the
// temporary folder and decoded into a file of its folder that gets the file's name only when
// complete (see DestinationTree). So after any failure, and after a crash, the destination holds
// only complete files, and no file that it held before is damaged. Nothing at or below the
// destination root is followed if it is a link.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/sha1.h"
#include "crypto/wipe.h"
#include "engine/cryptengine.h"
#include "engine/manifest.h"
#include "platform/rtl/destination.h"
#include "platform/rtl/fileutils.h"
#include "platform/rtl/stdiofile.h"
#include "platform/rtl/stringlist.h"
#include "platform/rtl/tempfolder.h"
#include "platform/vcl/dialogs.h"

namespace {

constexpr std::size_t kCopyChunk = 65536;
// The longest manifest line a writer can produce: a relative path that the file system accepts
// (under 4096 bytes), "==" and a number.
constexpr std::size_t kManifestLineLimit = 4096 + 32;

// The member stream being restored, copied out of the member area: DecryptStream reads to the end
// of its input, so each member needs a file of its own. One file serves every member: it stays
// open, is overwritten from its start and cut to the member's length. Creating and deleting a
// file per member made the file system's inode allocation the largest cost of a restore, and
// emptying and closing one file each time makes the file system write it back at every close.
AnsiString ExtractedMemberFile() { return TempFolder() + "qev_member.eff"; }

class DirectoryReader {
public:
    explicit DirectoryReader(CryptEngine& engine) : engine_(engine), buffer_(kCopyChunk) {}
    ResultCode Run(AnsiString path, const char* keyText);
    void CleanUp();

private:
    ResultCode ReadHeader(ManifestHeaderFields& fields);
    ResultCode ReadManifest(std::int64_t manifestLength);
    ResultCode LoadManifest(const ManifestHeaderFields& fields, std::int64_t fileCount);
    ResultCode CopyMemberArea();
    ResultCode ChooseDestination();
    ResultCode RestoreFile(const AnsiString& line);
    // The manifest path as a local path below the destination root; empty for the root itself.
    AnsiString BelowRoot(const AnsiString& path) const;

    // Copies count bytes from one stream to the other through the copy buffer.
    enum class Copy { Done, ReadFailed, WriteFailed };
    Copy CopyBytes(std::FILE* from, std::FILE* to, std::int64_t count);
    // Decodes input_ into the given temporary file and closes both.
    ResultCode DecodeIntoTemporary(std::FILE*& output);

    CryptEngine& engine_;
    std::vector<char> buffer_;
    std::FILE* container_ = nullptr;
    std::FILE* input_ = nullptr;
    std::FILE* output_ = nullptr;
    std::FILE* tmpOutput_ = nullptr;
    std::FILE* memberArea_ = nullptr;
    std::FILE* member_ = nullptr;  // the ExtractedMemberFile, open for writing and reading
    std::int64_t memberLength_ = 0;  // its length on the disk
    AnsiString rootName_;    // as the manifest's paths spell it
    AnsiString destinationRoot_;
    DestinationTree tree_;
    bool listsCreated_ = false;
    std::uint8_t key_[32] = {};
};

DirectoryReader::Copy DirectoryReader::CopyBytes(std::FILE* from, std::FILE* to, std::int64_t count) {
    char* buffer = buffer_.data();
    for (std::int64_t remaining = count; remaining > 0;) {
        const std::size_t want = remaining < static_cast<std::int64_t>(kCopyChunk) ? static_cast<std::size_t>(remaining) : kCopyChunk;
        if (std::fread(buffer, 1, want, from) != want) return Copy::ReadFailed;
        if (std::fwrite(buffer, 1, want, to) != want) return Copy::WriteFailed;
        remaining -= static_cast<std::int64_t>(want);
    }
    return Copy::Done;
}

ResultCode DirectoryReader::DecodeIntoTemporary(std::FILE*& output) {
    const ResultCode decoded = engine_.DecryptStream(input_, output);
    CloseStream(input_);
    const bool written = CloseWrittenStream(output);
    if (decoded < 0) return decoded;
    if (!written) return rcDecStreamLastWriteFailed;
    return rcStreamDecrypted;
}

ResultCode DirectoryReader::Run(AnsiString path, const char* keyText) {
    int keyLength = 0;
    if (engine_.ParseHexKey(keyText, key_, keyLength) < 0) return rcDecDirBadKey;
    if (path.Length() < 5) return rcDecDirNameTooShort;
    const AnsiString extension = path.SubString(path.Length() - 2, 3);
    if (extension != AnsiString("edf") && extension != AnsiString("EDF")) return rcDecDirBadExtension;

    container_ = OpenInputFile(path);
    if (container_ == nullptr) return rcDecDirInputOpenFailed;
    output_ = fopen(TempEffFile(), "wb");
    if (output_ == nullptr) return rcDecDirTempEffCreateFailed;
    tmpOutput_ = fopen(TempTmpFile(), "wb");
    if (tmpOutput_ == nullptr) return rcDecDirTempTmpCreateFailed;

    (void)AesResetContext(EngineAesContext);
    (void)AesSetKey(EngineAesContext, key_, static_cast<std::uint32_t>(keyLength), AesModeDecrypt);
    WipeBytes(key_, sizeof key_);

    engine_.FileList = new TStringList;
    engine_.EmptyDirList = new TStringList;
    listsCreated_ = true;
    engine_.ResetCounters();

    ManifestHeaderFields fields;
    ResultCode r = ReadHeader(fields);
    if (r != rcStreamDecrypted) return r;

    std::int64_t streamSize = 0;
    std::int64_t fileCount = 0;
    if (!ParseManifestNumber(fields.StreamSize, streamSize) || !ParseManifestNumber(fields.FileCount, fileCount))
        return rcDecDirBadHeader;
    engine_.TotalBytes = streamSize;

    const std::int64_t containerSize = StreamSize(container_);
    if (containerSize < 0) return rcDecDirManifestReadFailed;
    // The manifest stream comes first and is never shorter than its minimum; a member area that
    // leaves no room for it is not the container's.
    if (streamSize > containerSize - ManifestStreamMinimum) return rcDecDirBadHeader;

    r = ReadManifest(containerSize - streamSize);
    if (r != rcStreamDecrypted) return r;
    r = LoadManifest(fields, fileCount);
    if (r != rcStreamDecrypted) return r;

    r = CopyMemberArea();
    if (r != rcStreamDecrypted) return r;
    engine_.Progress(ProgressStep, "1");

    char computed[41] = {};
    (void)Hasher.HashFileHex(computed, TempDirEffFile());  // a failure leaves it empty, so it differs
    if (std::strlen(computed) != ManifestDigestLength ||
        std::memcmp(computed, fields.StreamDigest.c_str(), ManifestDigestLength) != 0)
        return rcDecDirDigestMismatch;

    r = ChooseDestination();
    if (r != rcStreamDecrypted) return r;

    // A folder that cannot be made is a failure: a restore that reports success holds the whole
    // tree. A link in the way is one such folder.
    TStringList& emptyDirs = *engine_.EmptyDirList;
    for (int j = 0; j < emptyDirs.Count(); ++j)
        if (!tree_.ForceDirectories(BelowRoot(emptyDirs.Strings[j]))) return rcDecDirOutputCreateFailed;

    memberArea_ = fopen(TempDirEffFile(), "rb");
    if (memberArea_ == nullptr) return rcDecDirTempDirEffReopenFailed;
    engine_.Progress(ProgressStep, "1");

    TStringList& lines = *engine_.FileList;
    for (int i = 1; i < lines.Count(); ++i) {
        r = RestoreFile(lines.Strings[i]);
        if (r != rcStreamDecrypted) return r;
    }
    if (member_ != nullptr) {
        CloseStream(member_);
        if (!DeleteFile(ExtractedMemberFile())) return rcDecDirMemberDeleteFailed;
    }
    // Each file got its name in one step, which a crash of the program cannot cut, so no folder
    // is synced per file; each folder that got entries is synced once, at the end.
    if (!tree_.Sync()) return rcDecStreamLastWriteFailed;
    return rcStreamDecrypted;
}

// The first ManifestHeaderReadSize bytes decode as a stream of their own that holds the header.
ResultCode DirectoryReader::ReadHeader(ManifestHeaderFields& fields) {
    char* buffer = buffer_.data();
    if (std::fread(buffer, 1, ManifestHeaderReadSize, container_) != ManifestHeaderReadSize)
        return rcDecDirHeaderReadFailed;
    const bool copied = std::fwrite(buffer, 1, ManifestHeaderReadSize, output_) == ManifestHeaderReadSize;
    if (!CloseWrittenStream(output_) || !copied) return rcDecDirTempEffCreateFailed;
    input_ = fopen(TempEffFile(), "rb");
    if (input_ == nullptr) return rcDecDirTempEffCreateFailed;
    const ResultCode decoded = DecodeIntoTemporary(tmpOutput_);
    if (decoded != rcStreamDecrypted) return decoded;

    input_ = fopen(TempTmpFile(), "rb");
    if (input_ == nullptr) return rcDecDirHeaderReadBackFailed;
    const std::size_t got = std::fread(buffer, 1, ManifestHeaderReadSize, input_);
    const bool failed = std::ferror(input_) != 0;
    CloseStream(input_);
    if (failed) return rcDecDirHeaderReadBackFailed;
    const AnsiString header(buffer, got);

    if (header.Length() < 42 || (header[41] != '=' && header[42] != '=')) return rcDecDirBadHeader;
    if (!SplitManifestHeader(header, fields)) return rcDecDirBadHeader;
    if (fields.StreamDigest.Length() != ManifestDigestLength) return rcDecDirBadHeader;
    return rcStreamDecrypted;
}

ResultCode DirectoryReader::ReadManifest(std::int64_t manifestLength) {
    output_ = fopen(TempEffFile(), "wb");
    if (output_ == nullptr) return rcDecDirManifestWriteFailed;
    switch (CopyBytes(container_, output_, manifestLength)) {
    case Copy::ReadFailed: return rcDecDirManifestReadFailed;
    case Copy::WriteFailed: return rcDecDirManifestWriteFailed;
    case Copy::Done: break;
    }
    if (!CloseWrittenStream(output_)) return rcDecDirManifestWriteFailed;

    input_ = fopen(TempEffFile(), "rb");
    if (input_ == nullptr) return rcDecDirTempTmpRecreateFailed;
    tmpOutput_ = fopen(TempTmpFile(), "wb");
    if (tmpOutput_ == nullptr) return rcDecDirTempTmpRecreateFailed;
    return DecodeIntoTemporary(tmpOutput_);
}

// Reads the decrypted manifest through the copy buffer, one line at a time, each checked as it
// comes: a manifest is never held whole, and a line is never longer than a path can be. Bytes
// slipped in between the manifest and the member area leave the digest intact but decode to
// noise; they are refused here, before any of that noise is held in memory. Lines end as
// TStringList::LoadFromFile knows them: CR LF, a lone CR or a lone LF.
ResultCode DirectoryReader::LoadManifest(const ManifestHeaderFields& fields, std::int64_t fileCount) {
    input_ = fopen(TempTmpFile(), "rb");
    if (input_ == nullptr) return rcDecDirTempTmpRecreateFailed;
    ManifestChecker checker(fields, fileCount, engine_.TotalBytes, *engine_.FileList, *engine_.EmptyDirList);
    std::string line;
    bool pendingCr = false;
    std::size_t got;
    while ((got = std::fread(buffer_.data(), 1, kCopyChunk, input_)) > 0) {
        for (std::size_t i = 0; i < got; ++i) {
            const char c = buffer_[i];
            if (pendingCr) {
                pendingCr = false;
                if (c == '\n') continue;
            }
            if (c == '\r' || c == '\n') {
                checker.TakeLine(AnsiString(line));
                line.clear();
                pendingCr = c == '\r';
            } else {
                line += c;
                if (line.size() > kManifestLineLimit) return rcDecDirBadManifest;
            }
        }
    }
    const bool failed = std::ferror(input_) != 0;
    CloseStream(input_);
    if (failed) return rcDecDirTempTmpRecreateFailed;
    // The line end after the last line makes no line.
    if (!line.empty()) checker.TakeLine(AnsiString(line));
    const ResultCode checked = checker.Finish();
    if (checked == rcStreamDecrypted) rootName_ = checker.RootName();
    return checked;
}

ResultCode DirectoryReader::CopyMemberArea() {
    output_ = fopen(TempDirEffFile(), "wb");
    if (output_ == nullptr) return rcDecDirTempDirEffCreateFailed;
    char* buffer = buffer_.data();
    std::size_t got;
    while ((got = std::fread(buffer, 1, kCopyChunk, container_)) > 0)
        if (std::fwrite(buffer, 1, got, output_) != got) return rcDecDirTempDirEffCreateFailed;
    if (std::ferror(container_) != 0) return rcDecDirManifestReadFailed;
    if (!CloseWrittenStream(output_)) return rcDecDirTempDirEffCreateFailed;
    CloseStream(container_);
    return rcStreamDecrypted;
}

ResultCode DirectoryReader::ChooseDestination() {
    destinationRoot_ = rootName_;
    bool created = false;
    if (!DirectoryExists(rootName_)) {
        if (!CreateDir(rootName_)) return rcDecDirRootCreateFailed;
        created = true;
    } else {
        const int answer = MessageDlg("Le r\xE9pertoire de destination existe : voulez-vous l'\xE9" "craser ?",
                                      mtConfirmation, TMsgDlgButtons() << mbYes << mbNo << mbCancel, 0);
        if (answer != mrYes && answer != mrNo) return rcCancelledByUser;
        // Yes restores into it, replacing files of the same names.
        if (answer == mrNo) {
            destinationRoot_ = rootName_ + "_1";
            if (!CreateDir(destinationRoot_)) return rcDecDirRootCreateFailed;
            created = true;
        }
    }
    // An existing root that is a link to a folder elsewhere is not written through either.
    return tree_.OpenRoot(destinationRoot_, created) ? rcStreamDecrypted : rcDecDirOutputCreateFailed;
}

AnsiString DirectoryReader::BelowRoot(const AnsiString& path) const {
    // Every path was checked to begin with the root name and "\", or to be the root itself.
    return ManifestPathToLocal(path.SubString(rootName_.Length() + 2, path.Length()));
}

ResultCode DirectoryReader::RestoreFile(const AnsiString& line) {
    AnsiString manifestPath;
    std::int64_t streamLength = 0;
    (void)SplitManifestFileLine(line, manifestPath, streamLength);  // checked with the whole manifest

    if (member_ == nullptr) member_ = fopen(ExtractedMemberFile(), "w+b");
    if (member_ == nullptr) return rcDecDirMemberCreateFailed;
    if (std::fseek(member_, 0, SEEK_SET) != 0) return rcDecDirMemberCreateFailed;
    if (CopyBytes(memberArea_, member_, streamLength) != Copy::Done) return rcDecDirMemberCreateFailed;
    if (std::fflush(member_) != 0) return rcDecDirMemberCreateFailed;
    // The decoder reads to the end of the file, so a longer earlier member must not show behind
    // this one. Only a shorter member needs the cut: cutting a file to its own length still costs
    // the file system a truncation, at every member of a tree of files of one size.
    if (streamLength < memberLength_ && !TruncateStream(member_, streamLength)) return rcDecDirMemberCreateFailed;
    memberLength_ = streamLength;
    if (std::fseek(member_, 0, SEEK_SET) != 0) return rcDecDirMemberReopenFailed;

    // Decoded where it gets its name only when complete, so that neither a failure nor a crash
    // leaves a cut file under the real name. A read-only file of that name is replaced too: a
    // restore clears the read-only attribute of a file in its way.
    std::FILE* restored = tree_.CreateFile(BelowRoot(manifestPath));  // the tree's to close
    if (restored == nullptr) return rcDecDirOutputCreateFailed;
    const ResultCode decoded = engine_.DecryptStream(member_, restored);
    if (decoded < 0) {
        tree_.DiscardFile();
        return decoded;
    }
    const DestinationTree::Finish finished = tree_.CommitFile();
    if (finished == DestinationTree::Finish::WriteFailed) return rcDecStreamLastWriteFailed;
    if (finished == DestinationTree::Finish::MoveFailed) return rcDecDirOutputCreateFailed;
    engine_.Progress(ProgressStep, IntToStr(ProgressShare(streamLength, 50, engine_.TotalBytes)));
    return rcStreamDecrypted;
}

void DirectoryReader::CleanUp() {
    CloseStream(container_);
    CloseStream(input_);
    tree_.DiscardFile();  // a restored file cut short by an exception
    CloseStream(output_);
    CloseStream(tmpOutput_);
    CloseStream(memberArea_);
    CloseStream(member_);
    if (listsCreated_) {
        delete engine_.FileList;
        delete engine_.EmptyDirList;
        engine_.FileList = nullptr;
        engine_.EmptyDirList = nullptr;
    }
    // The temporary files are ours: their deletion is not tested.
    (void)DeleteFile(TempTmpFile());
    (void)DeleteFile(TempEffFile());
    engine_.Progress(ProgressFill, "");
    (void)DeleteFile(TempDirEffFile());
    (void)DeleteFile(ExtractedMemberFile());
    WipeBytes(key_, sizeof key_);
    engine_.Progress(ProgressClose, "");
}

}  // namespace

ResultCode CryptEngine::DecryptDirectory(AnsiString path, const char* keyText) {
    Progress(ProgressCreate, "D\xE9" "chiffrement en cours");
    DirectoryReader reader(*this);
    ResultCode result;
    try {
        result = reader.Run(path, keyText);
    } catch (...) {
        reader.CleanUp();
        throw;
    }
    reader.CleanUp();
    return result;
}
