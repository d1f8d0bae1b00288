// Encrypting a directory tree into one container "<dir>.edf": every file is encrypted into its own
// member stream, the member streams are collected in an accumulator, and the manifest, which
// carries the accumulator's digest, is encrypted and written in front of them.
//
// The container is assembled under a temporary name beside it and moved over the container's
// name only once it is complete, so an existing container survives a failure, a refused question
// or a full disk exactly as it was.

#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "crypto/sha1.h"
#include "crypto/wipe.h"
#include "engine/cryptengine.h"
#include "engine/manifest.h"
#include "platform/rtl/filestamp.h"
#include "platform/rtl/fileutils.h"
#include "platform/rtl/replacefile.h"
#include "platform/rtl/search.h"
#include "platform/rtl/stdiofile.h"
#include "platform/rtl/stringlist.h"
#include "platform/vcl/dialogs.h"

namespace {

// Size of a plain file as the class library's search reports it; -1 when the search finds no such
// file. Its mask 0 takes plain files only, so a folder, a link or a special file at the path has
// no size.
std::int64_t PlainFileSize(const AnsiString& path) {
    TSearchRec rec;
    const bool found = FindFirst(path, 0, rec) == 0;
    const std::int64_t size = found ? rec.Size : -1;
    FindClose(rec);
    return size;
}

// The directory path as the operation uses it: without trailing separators.
AnsiString WithoutTrailingSeparators(AnsiString dir) {
    while (dir.Length() > 0 && dir[dir.Length()] == PathDelim) dir.SetLength(dir.Length() - 1);
    return dir;
}

// What the clean-up has to undo, whichever step ends the operation.
class DirectoryWriter {
public:
    explicit DirectoryWriter(CryptEngine& engine) : engine_(engine) {}
    ResultCode Run(AnsiString dir, const char* keyText);
    void CleanUp();

private:
    CryptEngine& engine_;
    std::FILE* input_ = nullptr;
    std::FILE* output_ = nullptr;
    AnsiString lastTemp_;       // the TempMemberFile or TempManifestEffFile created last
    AnsiString containerTemp_;  // the new container until it replaces the old one
    std::FILE* container_ = nullptr;  // holds containerTemp_ locked while it is written
    bool listsCreated_ = false;
    std::uint8_t key_[32] = {};
    std::vector<FileStamp> stamps_;  // one per file read; handed to the engine once the container stands
};

ResultCode DirectoryWriter::Run(AnsiString dir, const char* keyText) {
    int keyLength = 0;
    if (engine_.ParseHexKey(keyText, key_, keyLength) < 0) return rcEncDirBadKey;

    // "photos/" is the directory "photos"; the file-system root has no name to restore it under,
    // and neither has a path ending in "." or "..".
    dir = WithoutTrailingSeparators(dir);
    const int p = dir.LastDelimiter(AnsiString(PathDelim));
    const AnsiString rootName = dir.SubString(p + 1, dir.Length());
    if (!DirectoryExists(dir) || !ManifestRootNameValid(rootName)) return rcEncDirNotDirectory;

    const AnsiString containerName = dir + ".edf";
    if (FileExists(containerName)) {
        const int answer = MessageDlg("Le fichier de destination existe : voulez-vous l'\xE9" "craser ?",
                                      mtConfirmation, TMsgDlgButtons() << mbYes << mbNo, 0);
        if (answer != mrYes) return rcCancelledByUser;
        // The old container stays until the new one is complete (see the final replacement).
    }

    engine_.FileList = new TStringList;
    engine_.EmptyDirList = new TStringList;
    listsCreated_ = true;
    engine_.ResetCounters();
    TStringList& files = *engine_.FileList;
    files.Add(rootName);

    // Before anything is written: a tree that cannot be read whole must not give a container that
    // looks complete.
    if (engine_.ScanDirectory(dir.c_str()) < 0) return rcEncDirFileOpenFailed;
    engine_.Progress(ProgressStep, "5");
    stamps_.reserve(static_cast<std::size_t>(files.Count() - 1));

    // The accumulator is appended to, so it must start empty; it also gives an empty tree a member
    // area of no bytes to digest. Made after the scan, so that a tree holding the temporary folder
    // does not take it in.
    std::FILE* accumulator = fopen(TempAccumulatorFile(), "wb");
    if (accumulator == nullptr || !CloseWrittenStream(accumulator)) return rcEncDirAccumulateFailed;

    (void)AesResetContext(EngineAesContext);
    (void)AesSetKey(EngineAesContext, key_, static_cast<std::uint32_t>(keyLength), AesModeEncrypt);
    WipeBytes(key_, sizeof key_);

    for (int i = 1; i < files.Count(); ++i) {
        const AnsiString path = files.Strings[i];
        // A file the scan saw may have been swapped since for a FIFO or a device.
        input_ = OpenInputFile(path);
        if (input_ == nullptr) return rcEncDirFileOpenFailed;
        // Taken before the first byte is read, so that any later change keeps the file from deletion.
        stamps_.emplace_back();
        (void)StreamFileStamp(input_, stamps_.back());  // no stamp: never deleted
        lastTemp_ = TempMemberFile(i);
        output_ = fopen(lastTemp_, "wb");
        if (output_ == nullptr) return rcEncDirMemberCreateFailed;
        const ResultCode encrypted = engine_.EncryptStream(input_, output_);
        CloseStream(input_);
        // Buffered bytes that fail to reach the member file would leave a short member stream.
        const bool written = CloseWrittenStream(output_);
        if (encrypted < 0 || !written) return rcEncDirFileEncryptFailed;
        if (engine_.AppendFile(TempAccumulatorFile(), lastTemp_) != rcAppendDone) return rcEncDirAccumulateFailed;
        const std::int64_t memberLength = PlainFileSize(lastTemp_);
        if (memberLength < 0) return rcEncDirAccumulateFailed;
        (void)DeleteFile(lastTemp_);
        lastTemp_ = AnsiString();
        engine_.Progress(ProgressStep, IntToStr(ProgressShare(memberLength, 50, engine_.TotalBytes)));
        files.Strings[i] = ManifestFileLine(ManifestRelativePath(path, p), memberLength);
    }

    char digest[41] = {};
    if (Hasher.HashFileHex(digest, TempAccumulatorFile()) != 1) return rcEncDirAccumulateFailed;
    engine_.Progress(ProgressStep, "20");
    const std::int64_t streamSize = PlainFileSize(TempAccumulatorFile());
    if (streamSize < 0) return rcEncDirAccumulateFailed;

    files.Strings[0] = ManifestHeaderLine(digest, streamSize, engine_.FileCount, rootName);
    TStringList& emptyDirs = *engine_.EmptyDirList;
    for (int j = 0; j < emptyDirs.Count(); ++j)
        files.Add(ManifestEmptyDirLine(ManifestRelativePath(emptyDirs.Strings[j], p), j + 1));
    files.Add(ManifestTrailer(emptyDirs.Count()));
    files.SaveToFile(TempTmpFile());

    input_ = fopen(TempTmpFile(), "rb");
    if (input_ == nullptr) return rcEncDirManifestOpenFailed;
    lastTemp_ = TempManifestEffFile();
    output_ = fopen(lastTemp_, "wb");
    if (output_ == nullptr) {
        CloseStream(input_);
        return rcEncDirManifestStreamCreateFailed;
    }
    const ResultCode encrypted = engine_.EncryptStream(input_, output_);
    CloseStream(input_);
    const bool written = CloseWrittenStream(output_);
    if (encrypted < 0 || !written) return rcEncDirManifestEncryptFailed;

    container_ = CreateSiblingFile(containerName, containerTemp_);
    if (container_ == nullptr) return rcAppendTargetOpenFailed;
    ResultCode r = engine_.AppendFile(containerTemp_, lastTemp_);
    if (r != rcAppendDone) return r;
    engine_.Progress(ProgressStep, IntToStr(ProgressShare(25600, 1, engine_.TotalBytes)));
    r = engine_.AppendFile(containerTemp_, TempAccumulatorFile());
    if (r != rcAppendDone) return r;
    // The new container takes the old one's place only once its bytes are on the disk, so that a
    // crash just after the rename cannot leave a short file where a good container was.
    if (!FlushSync(container_)) return rcAppendWriteFailed;
    // A directory or a read-only file in the container's place cannot be replaced.
    if (!ReplaceFile(container_, containerTemp_, containerName)) return rcAppendTargetOpenFailed;
    containerTemp_ = AnsiString();
    CloseStream(container_);
    // The lists go with the record instead of being released: the manifest's file lines name
    // what the container holds, and a second copy of every path would double what a large tree
    // costs.
    ContainerContents& contents = engine_.LastContainerContents;
    contents.Root = dir;
    contents.Manifest.reset(engine_.FileList);
    contents.EmptyDirs.reset(engine_.EmptyDirList);
    engine_.FileList = nullptr;
    engine_.EmptyDirList = nullptr;
    contents.Stamps = std::move(stamps_);
    engine_.Progress(ProgressFill, "");
    return rcAppendDone;
}

void DirectoryWriter::CleanUp() {
    CloseStream(input_);
    CloseStream(output_);
    // The temporary files are ours: their deletion is not tested.
    if (!lastTemp_.IsEmpty()) (void)DeleteFile(lastTemp_);
    (void)DeleteFile(TempAccumulatorFile());
    (void)DeleteFile(TempTmpFile());
    if (!containerTemp_.IsEmpty()) (void)DeleteFile(containerTemp_);
    CloseStream(container_);
    if (listsCreated_) {  // lists handed to the record are null by now
        delete engine_.FileList;
        delete engine_.EmptyDirList;
        engine_.FileList = nullptr;
        engine_.EmptyDirList = nullptr;
    }
    WipeBytes(key_, sizeof key_);
    engine_.Progress(ProgressClose, "");
}

}  // namespace

ResultCode CryptEngine::EncryptDirectory(AnsiString dir, const char* keyText) {
    ForgetEncryptionRecords();
    Progress(ProgressCreate, "Chiffrement en cours");
    DirectoryWriter writer(*this);
    ResultCode result;
    try {
        result = writer.Run(dir, keyText);
    } catch (...) {
        writer.CleanUp();
        throw;
    }
    writer.CleanUp();
    return result;
}
