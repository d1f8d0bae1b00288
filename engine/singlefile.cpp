// Encrypting one file into "<path>.eff" and decrypting "<name>.eff" back into "<name>".
//
// The output is written under a temporary name beside it and moved over the output's name only
// once it is complete, flushed and synced: a failing write, a damaged input or a wrong key never
// destroys an existing file of that name, and success is never reported for data that did not
// reach the disk.

#include "crypto/wipe.h"
#include "engine/cryptengine.h"
#include "platform/rtl/fileattributes.h"
#include "platform/rtl/filestamp.h"
#include "platform/rtl/fileutils.h"
#include "platform/rtl/replacefile.h"
#include "platform/rtl/stdiofile.h"

namespace {

// Opens a temporary file beside target for the new content. Null, with nothing left behind, when
// target cannot be written: a directory or a read-only file stands at its name, or its folder
// does not take new files.
std::FILE* OpenReplacement(const AnsiString& target, AnsiString& temp) {
    if (DirectoryExists(target) || FileIsReadOnly(target)) return nullptr;
    return CreateSiblingFile(target, temp);
}

// Closes the new content and, when the operation succeeded and the content reached the disk,
// moves it over target; otherwise removes it, so target stays exactly as it was. Returns the
// operation's final result.
ResultCode FinishReplacement(std::FILE* output, const AnsiString& temp, const AnsiString& target,
                             ResultCode result, ResultCode success, ResultCode lastWriteFailed,
                             ResultCode cannotReplace) {
    const bool synced = FlushSync(output);
    if (result == success && !synced) result = lastWriteFailed;
    if (result == success && !ReplaceFile(output, temp, target)) result = cannotReplace;
    // Removed while still locked, so no other run takes it for a leftover half way.
    if (result != success) (void)DeleteFile(temp);  // the temporary file is ours and writable
    std::fclose(output);  // flushed and synced already: nothing is at stake
    return result;
}

}  // namespace

ResultCode CryptEngine::EncryptSingleFile(AnsiString path, const char* keyText) {
    ForgetEncryptionRecords();
    WipedBuffer<std::uint8_t, 32> key;  // the parser may leave part of a refused key in it
    int keyLength = 0;
    if (ParseHexKey(keyText, key.bytes, keyLength) < 0) return rcEncFileBadKey;
    std::FILE* input = OpenInputFile(path);
    if (input == nullptr) return rcEncFileInputOpenFailed;
    // Taken before the first byte is read, so that any later change keeps the file from deletion.
    FileStamp stamp;
    (void)StreamFileStamp(input, stamp);  // no stamp: the file is never deleted
    const AnsiString target = path + ".eff";
    AnsiString temp;
    std::FILE* output = OpenReplacement(target, temp);
    if (output == nullptr) {
        std::fclose(input);
        return rcEncFileOutputOpenFailed;
    }

    (void)AesResetContext(EngineAesContext);
    (void)AesSetKey(EngineAesContext, key.bytes, static_cast<std::uint32_t>(keyLength), AesModeEncrypt);
    WipeBytes(key.bytes, sizeof key.bytes);  // the context holds the key from here on
    ResultCode result = EncryptStream(input, output);
    result = FinishReplacement(output, temp, target, result, rcStreamEncrypted, rcEncStreamLastWriteFailed,
                               rcEncFileOutputOpenFailed);
    std::fclose(input);
    if (result == rcStreamEncrypted) LastEncryptedFile = EncryptedFileRecord{path, stamp};
    return result;
}

ResultCode CryptEngine::DecryptSingleFile(AnsiString path, const char* keyText) {
    WipedBuffer<std::uint8_t, 32> key;  // the parser may leave part of a refused key in it
    int keyLength = 0;
    if (ParseHexKey(keyText, key.bytes, keyLength) < 0) return rcDecFileBadKey;
    std::FILE* input = OpenInputFile(path);
    if (input == nullptr) return rcDecFileInputOpenFailed;
    if (path.Length() <= 4) {
        std::fclose(input);
        return rcDecFileNameTooShort;
    }
    const AnsiString target = path.SubString(1, path.Length() - 4);
    AnsiString temp;
    std::FILE* output = OpenReplacement(target, temp);
    if (output == nullptr) {
        std::fclose(input);
        return rcDecFileOutputOpenFailed;
    }

    (void)AesResetContext(EngineAesContext);
    (void)AesSetKey(EngineAesContext, key.bytes, static_cast<std::uint32_t>(keyLength), AesModeDecrypt);
    WipeBytes(key.bytes, sizeof key.bytes);  // the context holds the key from here on
    StreamEnd end;
    ResultCode result = DecodeStream(input, output, &end);
    // The writer leaves whole blocks only, so bytes after the last one mean a cut inside a block;
    // and it always zeroes the padding, which a wrong key decrypts to unrelated bytes.
    if (result == rcStreamDecrypted && !end.wholeBlocks) result = rcDecStreamBlockTruncated;
    if (result == rcStreamDecrypted && !end.paddingZero) result = rcDecFileWrongKey;
    result = FinishReplacement(output, temp, target, result, rcStreamDecrypted, rcDecStreamLastWriteFailed,
                               rcDecFileOutputOpenFailed);
    std::fclose(input);
    return result;
}
