#include "platform/vcl/trash.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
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

// The home trash with its two folders, made (for the owner only) where they are missing, and
// ours to write in. Qt's trash falls back on it when the file's own volume has none; where it
// cannot be made either, Qt 6.4 moves the file below the current directory and reports success,
// and where its folder for the records cannot be written in (a trash left to root by a file
// manager run with sudo), Qt 6.4 tries one name after another for ever. So the file is not handed
// over without a home trash that can take it.
bool EnsureHomeTrash() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty() || !QDir().mkpath(data)) return false;
    const QString trash = data + QStringLiteral("/Trash");
    for (const QString& folder : {trash, trash + QStringLiteral("/files"), trash + QStringLiteral("/info")}) {
        if (!QFileInfo::exists(folder) && !QDir().mkdir(folder, kOwnerOnly)) return false;
        if (!IsRealDirectory(folder) || access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0) return false;
    }
    return true;
}

}  // namespace

bool MoveFileToTrash(const AnsiString& path) {
    if (path.IsEmpty() || DirectoryExists(path) || FileIsReadOnly(path)) return false;
    const std::string native = AnsiToUtf8(path);
    const QString name = QString::fromUtf8(native.data(), static_cast<qsizetype>(native.size()));
    if (!QFileInfo(name).isSymLink() && !QFileInfo::exists(name)) return false;
    if (!EnsureHomeTrash()) return false;
    QFile file(name);
    if (!file.moveToTrash()) return false;
    // Where it went: a trash's "files" folder, by an absolute path. Anything else is undone.
    const QFileInfo moved(file.fileName());
    if (moved.isAbsolute() && moved.absolutePath().endsWith(QStringLiteral("/files"))) return true;
    (void)QFile::rename(file.fileName(), name);
    return false;
}
