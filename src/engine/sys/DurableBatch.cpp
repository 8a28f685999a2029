#include "DurableBatch.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace quelmark {
namespace {

QString reasonOf(int e) { return QString::fromLocal8Bit(std::strerror(e)); }

// Writes bytes into a new file at path; 0, or the errno of what failed.
int writeNew(const QByteArray &path, const QByteArray &bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno;
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int e = n < 0 ? errno : ENOSPC;
            ::close(fd);
            return e;
        }
        written += n;
    }
    return ::close(fd) == 0 ? 0 : errno;
}

}  // namespace

QList<ReplacementFailure> ReplaceFilesWhole(const QList<FileReplacement> &files)
{
    QList<ReplacementFailure> failures;
    struct Pending {
        QByteArray part;
        QByteArray path;
        QString name;
    };
    QList<Pending> pending;
    const QByteArray pid = QByteArray::number(::getpid());
    for (const FileReplacement &file : files) {
        const QFileInfo info(file.path);
        const QByteArray path = QFile::encodeName(file.path);
        const QByteArray part
            = QFile::encodeName(info.path() + QStringLiteral("/.") + info.fileName()) + '.' + pid + ".part";
        if (const int e = writeNew(part, file.bytes); e != 0) {
            ::unlink(part.constData());
            failures.append({file.path, reasonOf(e)});
            continue;
        }
        pending.append({part, path, file.path});
    }
    if (pending.isEmpty())
        return failures;

    // Every part file on disk before any takes its name, so that a crash leaves each file
    // either as it was or whole.
    const QByteArray folder = QFile::encodeName(QFileInfo(pending.constFirst().name).path());
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int synced = dir < 0 ? errno : 0;
    if (dir >= 0) {
        if (::syncfs(dir) != 0)
            synced = errno;
        ::close(dir);
    }
    for (const Pending &p : pending) {
        if (synced != 0) {
            ::unlink(p.part.constData());
            failures.append({p.name, reasonOf(synced)});
        } else if (::rename(p.part.constData(), p.path.constData()) != 0) {
            failures.append({p.name, reasonOf(errno)});
            ::unlink(p.part.constData());
        }
    }
    return failures;
}

}  // namespace quelmark
