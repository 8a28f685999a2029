#include "DurableBatch.h"

#include "PlainFile.h"
#include "WorkGroup.h"
#include "WriteAll.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quelmark {
namespace {

// How many part files are written and synced at once, at most.
constexpr qsizetype syncsAtOnce = 32;

// Writes bytes into fd and makes them durable, then closes it; or says why not.
Status writeDurablyAndClose(int fd, QByteArrayView bytes)
{
    Status written = WriteAll(fd, bytes);
    if (written && ::fdatasync(fd) != 0)
        written = WriteRefused(errno);
    // A write the system put off may fail only as the file closes.
    if (::close(fd) != 0 && written)
        written = WriteRefused(errno);
    return written;
}

// Writes bytes into a new file at path and makes them durable, or says why not. Whatever had the
// name (a part file of a killed run, a link someone put there) goes first: the bytes go into a
// file of this process's own making, never through a link.
Status writeNew(const QByteArray &path, const QByteArray &bytes)
{
    ::unlink(path.constData());
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return SystemFailure(QStringLiteral("无法新建文件"), errno);
    return writeDurablyAndClose(fd, bytes);
}

// Why the file at path may not be replaced: a link or anything but a plain file in its place,
// which a replacement would take away from whoever made it (a file is replaced, a link is not
// followed).
std::optional<QString> notReplaceable(const QString &path) { return NotPlainFile(path); }

}  // namespace

QList<ReplacementFailure> ReplaceFilesWhole(const QList<FileReplacement> &given)
{
    // One part file per name: two threads writing the same part file would tear it.
    QList<FileReplacement> files;
    QSet<QString> seen;
    for (qsizetype i = given.size() - 1; i >= 0; --i) {
        if (!seen.contains(given[i].path)) {
            seen.insert(given[i].path);
            files.prepend(given[i]);
        }
    }
    const QByteArray pid = QByteArray::number(::getpid());
    QList<QByteArray> parts, paths;
    for (const FileReplacement &file : files) {
        const QFileInfo info(file.path);
        paths.append(QFile::encodeName(file.path));
        parts.append(QFile::encodeName(info.path() + QStringLiteral("/.") + info.fileName()) + '.' + pid + ".part");
    }
    // Each part file is synced on its own, many at once: the file system commits waiting syncs
    // together, so a few thousand small files cost a few waits, and nothing else the machine
    // writes is waited for (as a sync of the whole file system would).
    std::vector<Status> written(size_t(files.size()));
    ParallelFor(files.size(), int(syncsAtOnce),
                [&](qsizetype i) { written[size_t(i)] = writeNew(parts[i], files[i].bytes); });

    QList<ReplacementFailure> failures;
    for (qsizetype i = 0; i < files.size(); ++i) {
        Status &done = written[size_t(i)];
        if (const std::optional<QString> refused = done ? notReplaceable(files[i].path) : std::nullopt)
            done = Failure{*refused};
        if (done && ::rename(parts[i].constData(), paths[i].constData()) != 0)
            done = SystemFailure(QStringLiteral("无法用新文件替换旧文件"), errno);
        if (!done) {
            ::unlink(parts[i].constData());
            failures.append({files[i].path, done.error()});
        }
    }
    return failures;
}

void RemoveLeftoverParts(const QString &folder)
{
    static const QRegularExpression part(QStringLiteral("^\\..+\\.[0-9]+\\.part$"));
    QDirIterator it(folder, {QStringLiteral(".*.part")}, QDir::Files | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        it.next();
        if (part.match(it.fileName()).hasMatch())
            QFile::remove(it.filePath());
    }
}

Status ReplaceFileWhole(const QString &path, QByteArrayView bytes)
{
    if (const std::optional<QString> refused = notReplaceable(path))
        return Failure{QStringLiteral("%1（%2）").arg(path, *refused)};
    const QByteArray target = QFile::encodeName(path);
    // The permissions of the file replaced stay; a new one gets the usual (0666 less the umask).
    struct stat old {};
    const bool existed = ::lstat(target.constData(), &old) == 0 && S_ISREG(old.st_mode);
    // "<name>.XXXXXX": six letters, in a file of this process's own making.
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temp = target + '.';
        for (int k = 0; k < 6; ++k)
            temp += letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)];
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return SystemFailure(QStringLiteral("无法新建文件 %1").arg(QFile::decodeName(temp)), errno);
    if (existed)
        ::fchmod(fd, old.st_mode & 07777);
    Status written = writeDurablyAndClose(fd, bytes);
    // rename() replaces the name itself: a link that took the name meanwhile is replaced, never
    // followed.
    if (written && ::rename(temp.constData(), target.constData()) != 0)
        written = SystemFailure(QStringLiteral("无法用新文件替换旧文件"), errno);
    if (!written)
        ::unlink(temp.constData());
    return written;
}

}  // namespace quelmark
