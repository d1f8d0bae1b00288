#include "platform/rtl/replacefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/rtl/cp1252.h"
#include "platform/rtl/fileutils.h"

namespace {

// Keeps the temporary name within NAME_MAX: one Windows-1252 character takes up to 3 UTF-8 bytes.
constexpr int MaxNameCharacters = 80;

mode_t NewFileMode() {
    const mode_t mask = ::umask(0);
    (void)::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

AnsiString SiblingTempName(const AnsiString& target) {
    const AnsiString folder = ExtractFilePath(target);
    const AnsiString name = target.SubString(folder.Length() + 1, MaxNameCharacters);
    std::string pattern = AnsiToUtf8(folder + "." + name + ".") + "XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return AnsiString();
    (void)::close(fd);  // the file exists now; the caller reopens it by name
    return Utf8ToAnsi(pattern);
}

bool FlushSyncClose(std::FILE* stream) {
    if (stream == nullptr) return false;
    bool ok = std::fflush(stream) == 0;
    ok = (::fsync(::fileno(stream)) == 0) && ok;
    ok = (std::fclose(stream) == 0) && ok;
    return ok;
}

bool ReplaceFile(const AnsiString& temp, const AnsiString& target) {
    const std::string nativeTemp = AnsiToUtf8(temp);
    const std::string nativeTarget = AnsiToUtf8(target);
    struct stat st {};
    mode_t mode = NewFileMode();
    if (::stat(nativeTarget.c_str(), &st) == 0) {
        // Replacing a read-only file is writing it, which the read-only attribute forbids.
        if (S_ISDIR(st.st_mode) || (st.st_mode & S_IWUSR) == 0) return false;
        mode = st.st_mode & 07777;
    }
    if (::chmod(nativeTemp.c_str(), mode) != 0) return false;
    if (::rename(nativeTemp.c_str(), nativeTarget.c_str()) != 0) {
        // Back to the owner's private mode, so the caller can still delete it whatever the umask.
        (void)::chmod(nativeTemp.c_str(), 0600);
        return false;
    }
    // Makes the rename itself durable. The content is already synced and in place, so a failure
    // here changes nothing the caller could act on.
    const std::string folder = AnsiToUtf8(ExtractFilePath(target));
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        (void)::fsync(dir);
        (void)::close(dir);
    }
    return true;
}
