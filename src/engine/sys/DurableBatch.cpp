#include "DurableBatch.h"

#include "WorkGroup.h"
#include "WriteAll.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace quelmark {
namespace {

// How many part files are written and synced at once, at most.
constexpr qsizetype syncsAtOnce = 32;

// Writes bytes into a new file at path and makes them durable, or says why not.
Status writeNew(const QByteArray &path, const QByteArray &bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return SystemFailure(QStringLiteral("无法新建文件"), errno);
    Status written = WriteAll(fd, bytes);
    if (written && ::fdatasync(fd) != 0)
        written = WriteRefused(errno);
    // A write the system put off may fail only as the file closes.
    if (::close(fd) != 0 && written)
        written = WriteRefused(errno);
    return written;
}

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
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data(), bytes.size()) != bytes.size() || !file.flush()
        || !file.commit())
        return Failure{file.errorString()};
    return {};
}

}  // namespace quelmark
