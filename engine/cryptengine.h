#pragma once
// The encryption engine: one object, Engine, with four operations (encrypt or decrypt one file,
// encrypt a directory tree into one container, restore a tree from a container). Every operation
// takes a path and a key text and returns a ResultCode; failures are negative, grouped by the
// thousand of the function that raises them.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "crypto/aes.h"
#include "platform/rtl/ansistring.h"
#include "platform/rtl/filestamp.h"
#include "platform/rtl/stringlist.h"

// Status of every engine operation and of the helpers beneath them.
enum ResultCode : std::int32_t {
    rcStreamEncrypted = 1000,   // EncryptStream: stream written; EncryptSingleFile's success
    rcStreamDecrypted = 2000,   // DecryptStream: stream restored; DecryptSingleFile's, DecryptDirectory's success
    rcKeyParsed = 7000,         // ParseHexKey: key text accepted; never leaves the engine
    rcAppendDone = 8000,        // AppendFile: source appended; EncryptDirectory's success
    rcCancelledByUser = 10000,  // EncryptDirectory, DecryptDirectory: overwrite question declined

    rcFileSearchFailed = -100,  // HashFileHex: file not opened; ScanDirectory: a folder not listed, an entry not examined or named beyond what a manifest holds

    rcEncStreamWriteFailed = -1001,      // EncryptStream: a full block (or the IV) written short
    rcEncStreamLastWriteFailed = -1002,  // EncryptStream: the last, zero-padded block written short
    rcEncStreamReadFailed = -1003,       // EncryptStream: input unreadable, unmeasurable or changed while read

    rcDecStreamIvReadFailed = -2001,     // DecryptStream: fewer than 16 bytes of IV
    rcDecStreamBlockTruncated = -2002,   // DecryptStream: no complete first block
    rcDecStreamWriteFailed = -2003,      // DecryptStream: a restored block written short
    rcDecStreamLastWriteFailed = -2004,  // DecryptStream: the last restored bytes written short
    rcDecStreamReadFailed = -2005,       // DecryptStream: reading the input failed after the first block

    rcEncFileBadKey = -3001,             // EncryptSingleFile: key text refused
    rcEncFileInputOpenFailed = -3002,    // EncryptSingleFile: input cannot be opened
    rcEncFileOutputOpenFailed = -3003,   // EncryptSingleFile: ".eff" output cannot be created

    rcDecFileBadKey = -4001,             // DecryptSingleFile: key text refused
    rcDecFileInputOpenFailed = -4002,    // DecryptSingleFile: input cannot be opened
    rcDecFileNameTooShort = -4003,       // DecryptSingleFile: path of fewer than 5 characters
    rcDecFileOutputOpenFailed = -4004,   // DecryptSingleFile: output cannot be created
    rcDecFileWrongKey = -4005,           // DecryptSingleFile: padding not zero, so wrong key or damage

    rcEncDirBadKey = -5001,                      // EncryptDirectory: key text refused
    rcEncDirFileOpenFailed = -5002,              // EncryptDirectory: a scanned file cannot be opened
    rcEncDirMemberCreateFailed = -5003,          // EncryptDirectory: a TempMemberFile cannot be created
    rcEncDirFileEncryptFailed = -5004,           // EncryptDirectory: encrypting a file into its member failed
    rcEncDirAccumulateFailed = -5005,            // EncryptDirectory: appending a member to the accumulator failed
    rcEncDirManifestOpenFailed = -5006,          // EncryptDirectory: the saved manifest cannot be reopened
    rcEncDirManifestStreamCreateFailed = -5007,  // EncryptDirectory: TempManifestEffFile cannot be created
    rcEncDirNotDirectory = -5008,                // EncryptDirectory: path is not an existing directory
    rcEncDirManifestEncryptFailed = -5009,       // EncryptDirectory: encrypting the manifest failed

    rcDecDirBadKey = -6001,                  // DecryptDirectory: key text refused
    rcDecDirNameTooShort = -6002,            // DecryptDirectory: path of fewer than 5 characters
    rcDecDirBadExtension = -6003,            // DecryptDirectory: path ends neither in "edf" nor "EDF"
    rcDecDirInputOpenFailed = -6004,         // DecryptDirectory: container cannot be opened
    rcDecDirTempEffCreateFailed = -6005,     // DecryptDirectory: TempEffFile cannot be created
    rcDecDirTempTmpCreateFailed = -6006,     // DecryptDirectory: TempTmpFile cannot be created
    rcDecDirHeaderReadFailed = -6007,        // DecryptDirectory: fewer than ManifestHeaderReadSize bytes
    rcDecDirHeaderReadBackFailed = -6008,    // DecryptDirectory: decrypted header cannot be read back
    rcDecDirBadHeader = -6009,               // DecryptDirectory: ManifestHeader malformed
    rcDecDirOutOfMemory = -6010,             // DecryptDirectory: no memory for the manifest stream
    rcDecDirManifestReadFailed = -6011,      // DecryptDirectory: manifest stream cannot be read
    rcDecDirManifestWriteFailed = -6012,     // DecryptDirectory: manifest stream cannot be written
    rcDecDirTempTmpRecreateFailed = -6013,   // DecryptDirectory: TempTmpFile cannot be created again
    rcDecDirBadManifest = -6014,             // DecryptDirectory: manifest lines do not fit together
    rcDecDirTempDirEffCreateFailed = -6015,  // DecryptDirectory: TempDirEffFile cannot be created
    rcDecDirDigestMismatch = -6016,          // DecryptDirectory: member area does not match StreamDigest
    rcDecDirRootCreateFailed = -6017,        // DecryptDirectory: destination root cannot be created
    rcDecDirTempDirEffReopenFailed = -6018,  // DecryptDirectory: TempDirEffFile cannot be reopened
    rcDecDirMemberCreateFailed = -6019,      // DecryptDirectory: an ExtractedMemberFile cannot be created
    rcDecDirMemberReopenFailed = -6020,      // DecryptDirectory: an ExtractedMemberFile cannot be reopened
    rcDecDirOutputCreateFailed = -6021,      // DecryptDirectory: a restored file cannot be created
    rcDecDirMemberDeleteFailed = -6022,      // DecryptDirectory: an ExtractedMemberFile cannot be deleted

    rcKeyBadDigit = -7001,   // ParseHexKey: a character is not a hexadecimal digit
    rcKeyTooLong = -7002,    // ParseHexKey: the text goes on after 65 digits
    rcKeyBadLength = -7003,  // ParseHexKey: digit count not 32, 48 or 64

    rcAppendTargetOpenFailed = -8001,  // AppendFile: target can be neither opened nor created
    rcAppendSourceOpenFailed = -8002,  // AppendFile: source cannot be opened
    rcAppendWriteFailed = -8003,       // AppendFile: reading the source or writing the target failed
};

// Operation codes of CryptEngine::Progress; any other value is accepted and does nothing.
using ProgressOp = std::uint8_t;
inline constexpr ProgressOp ProgressCreate = 0;  // open the window; the text is its caption
inline constexpr ProgressOp ProgressStep = 1;    // advance the bar by the signed decimal text
inline constexpr ProgressOp ProgressFill = 2;    // set the bar to its maximum
inline constexpr ProgressOp ProgressClose = 3;   // destroy the bar and the window

// What the last directory encryption put into its container, for deleting the source: its root
// (the directory path without trailing separators), the manifest it wrote, whose entries 1 to
// Stamps.size() are the file lines in the order the files were read, the stamp each file had
// when it was read, and the empty directories it listed, as full paths. The two lists are the
// operation's own, handed over once the container stands, so that a tree of many files is not
// held twice.
struct ContainerContents {
    AnsiString Root;
    std::unique_ptr<TStringList> Manifest;
    std::vector<FileStamp> Stamps;
    std::unique_ptr<TStringList> EmptyDirs;

    // The full path of file i (0 to Stamps.size() - 1), as it was read.
    AnsiString FilePath(std::size_t i) const;
};

// What the last single-file encryption read: the path as it was given, and the stamp of the file
// it named when its first byte was read. Deleting the source removes exactly this.
struct EncryptedFileRecord {
    AnsiString Path;
    FileStamp Stamp;
};

class CryptEngine {
public:
    // Key text (32, 48 or 64 hexadecimal digits) to key bytes; rcKeyParsed or an rcKey* failure.
    // Writes at most 32 bytes; keyLength is left unchanged on failure.
    ResultCode ParseHexKey(const char* keyText, std::uint8_t keyBytes[32], int& keyLength);
    // Zeroes the three counters; the lists are left as they are.
    void ResetCounters();

    // One EncryptedStream of the whole input, written at the output's position. The LengthByte is
    // taken from the size measured before reading, so the bytes read must be exactly that many:
    // an input that cannot be measured (a FIFO), that fails to read, or that delivers more or fewer
    // bytes than measured (a file that grows or shrinks meanwhile, a /proc file that reports 0)
    // gives rcEncStreamReadFailed, since its stream would decode to other bytes.
    ResultCode EncryptStream(std::FILE* input, std::FILE* output);
    // One EncryptedStream, from the input's position to its end, decoded to the output. A read
    // error after the first block gives rcDecStreamReadFailed; 1 to 15 bytes after the last whole
    // block are ignored, as the directory reader's header decoding needs.
    ResultCode DecryptStream(std::FILE* input, std::FILE* output);

    // path -> path + ".eff"; rcStreamEncrypted or a failure. Checks run in this order: key text,
    // input, output. The input is taken only when it is a regular file (a link is followed to
    // what it names), and its open never blocks: a FIFO, a device or a directory gives
    // rcEncFileInputOpenFailed. The output is written beside its final name and moved into place
    // only once complete and synced, so on any failure an existing output stays exactly as it
    // was; a directory or a read-only file at the output's name gives rcEncFileOutputOpenFailed,
    // as does a finished output that cannot be moved over that name, and a write that fails only
    // when flushed gives rcEncStreamLastWriteFailed. On success LastEncryptedFile holds the path
    // and the stamp its file had before its first byte was read.
    ResultCode EncryptSingleFile(AnsiString path, const char* keyText);
    // path -> path less its last four characters, with the same order of checks (the input opens
    // before the name's length is tested), the same rule for the input (rcDecFileInputOpenFailed)
    // and the same safe output. The writer only ever leaves whole blocks with zero padding, so
    // nothing is written for a stream that ends inside a block (a cut download:
    // rcDecStreamBlockTruncated) or whose padding is not zero (a wrong key, or a stream cut at a
    // block edge: rcDecFileWrongKey). Two cases pass unseen: a wrong key that garbles the
    // LengthByte's low half to 15 leaves no padding to look at, and a cut at a block edge where
    // the data happens to hold zeros looks like padding.
    ResultCode DecryptSingleFile(AnsiString path, const char* keyText);

    // dir -> dir + ".edf". Each scanned file is read only when it is still a regular file, opened
    // without blocking (else rcEncDirFileOpenFailed). On success LastContainerContents holds what
    // the container holds.
    ResultCode EncryptDirectory(AnsiString dir, const char* keyText);
    // Adds the tree's files and empty leaf folders to the lists. rcFileSearchFailed when a folder
    // cannot be listed, an entry cannot be examined, or a taken entry's name had to be replaced in
    // the listing: the container would lack what the tree holds, or hold one file twice.
    int ScanDirectory(const char* dir);
    ResultCode AppendFile(AnsiString target, AnsiString source);
    // The container, like the single-file inputs, is taken only when it is a regular file, opened
    // without blocking: anything else gives rcDecDirInputOpenFailed.
    ResultCode DecryptDirectory(AnsiString path, const char* keyText);

    void Progress(ProgressOp op, AnsiString text);

    TStringList* FileList;      // writer: scanned files, then manifest lines; reader: decrypted manifest
    TStringList* EmptyDirList;  // empty leaf directories: full paths (writer), relative paths (reader)
    std::int32_t FileCount;
    std::int64_t TotalBytes;    // 64-bit so trees and containers beyond 2 GiB work
    std::int32_t EmptyDirCount;

    // Both emptied when an encryption starts; the one of its kind is filled when it succeeds.
    ContainerContents LastContainerContents;
    EncryptedFileRecord LastEncryptedFile;

private:
    // Empties both records of what an encryption read: every encryption starts with it, so that
    // a deletion never follows what an earlier one read.
    void ForgetEncryptionRecords();

    // What DecryptStream ignores and DecryptSingleFile refuses.
    struct StreamEnd {
        bool wholeBlocks = true;  // no bytes after the last whole block
        bool paddingZero = true;  // the last block's bytes after the data are all zero
    };
    // DecryptStream's decoder; when end is given, it is filled in on success.
    ResultCode DecodeStream(std::FILE* input, std::FILE* output, StreamEnd* end);
};

extern CryptEngine Engine;
extern AesContext EngineAesContext;

// Fixed temporary files, inside the process's private temporary folder.
AnsiString TempMemberFile(int i);      // "qev" + i, i counted from 1
AnsiString TempAccumulatorFile();      // "qev0"
AnsiString TempTmpFile();              // "qev.tmp"
AnsiString TempManifestEffFile();      // "tmp.eff"
AnsiString TempEffFile();              // "qev.eff"
AnsiString TempDirEffFile();           // "qev_dir.eff"
