#include "platform/vcl/trash.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QString>

#include "platform/rtl/cp1252.h"
#include "platform/rtl/fileattributes.h"
#include "platform/rtl/fileutils.h"

namespace {

constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

bool IsRealDirectory(const QString& path) {
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink();
}

// A trash folder that Qt can finish its work in. Qt 6.4 creates the record of a trashed file
// under one name after another until one is made, for ever when none can be: the folder must be
// ours to write in, on a volume with an inode left for the record (where the volume counts them).
bool CanTakeARecord(const QString& folder) {
    const QByteArray native = QFile::encodeName(folder);
    struct statvfs volume {};
    if (access(native.constData(), W_OK | X_OK) != 0 || statvfs(native.constData(), &volume) != 0) return false;
    return volume.f_files == 0 || volume.f_favail > 0;
}

// The home trash with its two folders, made (for the owner only) where they are missing, and
// able to take a record (not left to root by a file manager run with sudo, not on a full volume).
// Qt's trash falls back on it when the file's own volume has none; where it cannot be made
// either, Qt 6.4 moves the file below the current directory and reports success. So the file is
// not handed over without a home trash that can take it.
bool EnsureHomeTrash() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty() || !QDir().mkpath(data)) return false;
    const QString trash = data + QStringLiteral("/Trash");
    for (const QString& folder : {trash, trash + QStringLiteral("/files"), trash + QStringLiteral("/info")}) {
        if (!QFileInfo::exists(folder) && !QDir().mkdir(folder, kOwnerOnly)) return false;
        if (!IsRealDirectory(folder) || !CanTakeARecord(folder)) return false;
    }
    return true;
}

// A trash folder of the file's own volume, where it exists, must be able to take a record too
// (not on a volume mounted read-only, not left to root). One that is missing is fine: Qt makes
// it, or passes over to the next.
bool UsableWherePresent(const QString& trash) {
    if (!QFileInfo::exists(trash) && !QFileInfo(trash).isSymLink()) return true;
    for (const QString& folder : {trash, trash + QStringLiteral("/files"), trash + QStringLiteral("/info")}) {
        if (folder != trash && !QFileInfo::exists(folder) && !QFileInfo(folder).isSymLink()) continue;
        if (!IsRealDirectory(folder) || !CanTakeARecord(folder)) return false;
    }
    return true;
}

// Qt takes a trash of the file's own volume when that is not the home's: $topdir/.Trash/$uid, or
// else $topdir/.Trash-$uid.
bool VolumeTrashesUsable(const QString& file) {
    const QStorageInfo volume(file);
    if (!volume.isValid() || volume == QStorageInfo(QDir::home())) return true;
    const QString top = volume.rootPath() + QStringLiteral("/");
    const QString uid = QString::number(getuid());
    return UsableWherePresent(top + QStringLiteral(".Trash/") + uid) &&
           UsableWherePresent(top + QStringLiteral(".Trash-") + uid);
}

}  // namespace

bool MoveFileToTrash(const AnsiString& path) {
    if (path.IsEmpty() || DirectoryExists(path) || FileIsReadOnly(path)) return false;
    const std::string native = AnsiToUtf8(path);
    const QString name = QString::fromUtf8(native.data(), static_cast<qsizetype>(native.size()));
    if (!QFileInfo(name).isSymLink() && !QFileInfo::exists(name)) return false;
    if (!EnsureHomeTrash() || !VolumeTrashesUsable(name)) return false;
    QFile file(name);
    if (!file.moveToTrash()) return false;
    // Where it went: a trash's "files" folder, by an absolute path. Anything else is undone.
    const QFileInfo moved(file.fileName());
    if (moved.isAbsolute() && moved.absolutePath().endsWith(QStringLiteral("/files"))) return true;
    (void)QFile::rename(file.fileName(), name);
    return false;
}
