#include "RunFolder.h"

#include "IndexRow.h"
#include "PlainFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace quelmark {
namespace {

QString systemReason(int error) { return QString::fromLocal8Bit(std::generic_category().message(error)); }

}  // namespace

Status FolderWritable(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        return Failure{systemReason(errno)};
    if (!S_ISDIR(st.st_mode))
        return Failure{systemReason(ENOTDIR)};
    // access() asks with the real user's rights, as the run's own files will be made.
    if (::access(path.constData(), W_OK | X_OK) != 0)
        return Failure{systemReason(errno)};
    return {};
}

QString CannotBackUpLine(const BackupLayout &layout, const QString &fallbackReason)
{
    // Where the user's folder could not be made, the reason is the backup folder's.
    QString where = layout.userFolder();
    if (!QFileInfo::exists(where))
        where = layout.root;
    const Status writable = FolderWritable(where);
    return QStringLiteral("无法在 %1 中备份（%2）。")
        .arg(QDir::toNativeSeparators(where), writable ? fallbackReason : writable.error());
}

void RemoveEmptyFirstRun(const BackupLayout &layout)
{
    // rmdir, never a removal of what is inside: a folder that holds anything stays, and with
    // an article page on disk everything stays (its run records and the index say what it holds).
    if (QFileInfo::exists(layout.articleFolder()) && !QDir().rmdir(layout.articleFolder()))
        return;
    if (PlainFile index(layout.indexPage()); index.open(QIODevice::ReadOnly) && !HoldsIndexRow(index.readAll())) {
        index.close();
        QFile::remove(layout.indexPage());
    }
    QFile::remove(layout.runRecordsFile());
    QDir().rmdir(layout.imageFolder());
}

void RemoveUserFolderIfEmpty(const BackupLayout &layout) { QDir().rmdir(layout.userFolder()); }

}  // namespace quelmark
