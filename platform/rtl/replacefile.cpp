#include "platform/rtl/replacefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/rtl/cp1252.h"
#include "platform/rtl/fileutils.h"
#include "platform/rtl/siblingfile.h"

namespace {

// The folder holding path, opened as the descriptor its sibling is named against.
int OpenFolderOf(const AnsiString& path) {
    const std::string folder = AnsiToUtf8(ExtractFilePath(path));
    return ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

std::string NameOf(const AnsiString& path) {
    return AnsiToUtf8(path.SubString(ExtractFilePath(path).Length() + 1, path.Length()));
}

}  // namespace

std::FILE* CreateSiblingFile(const AnsiString& target, AnsiString& temp) {
    const int folder = OpenFolderOf(target);
    if (folder < 0) return nullptr;
    const AnsiString name = target.SubString(ExtractFilePath(target).Length() + 1, target.Length());
    RemoveAbandonedSiblingsAt(folder, name);
    std::string tempName;
    const int fd = CreateSiblingAt(folder, name, tempName);
    std::FILE* stream = fd < 0 ? nullptr : ::fdopen(fd, "wb");
    if (fd >= 0 && stream == nullptr) {
        (void)::unlinkat(folder, tempName.c_str(), 0);
        (void)::close(fd);
    }
    (void)::close(folder);
    if (stream != nullptr) temp = ExtractFilePath(target) + Utf8ToAnsi(tempName);
    return stream;
}

bool FlushSync(std::FILE* stream) {
    if (stream == nullptr) return false;
    const bool flushed = std::fflush(stream) == 0;
    return (::fsync(::fileno(stream)) == 0) && flushed;
}

bool FlushSyncClose(std::FILE* stream) {
    if (stream == nullptr) return false;
    const bool synced = FlushSync(stream);
    return (std::fclose(stream) == 0) && synced;
}

bool ReplaceFile(std::FILE* stream, const AnsiString& temp, const AnsiString& target) {
    if (stream == nullptr) return false;
    const int folder = OpenFolderOf(target);
    if (folder < 0) return false;
    const std::string tempName = NameOf(temp);
    const std::string name = NameOf(target);
    const int fd = ::fileno(stream);
    // Replacing a read-only file is writing it, which the read-only attribute forbids.
    bool moved = TakeOverEntryAt(folder, name, fd, ReadOnlyTarget::Refuse, NewFileMode()) &&
                 ::renameat(folder, tempName.c_str(), folder, name.c_str()) == 0;
    if (moved) {
        // Makes the rename itself durable. The content is already synced and in place, so a
        // failure here changes nothing the caller could act on.
        (void)::fsync(folder);
    } else {
        // Back to the owner's private mode, so the caller can still delete it whatever the umask.
        (void)::fchmod(fd, 0600);
    }
    (void)::close(folder);
    return moved;
}
