#include "CopyFileWrite.h"

#include "DurableBatch.h"
#include "PlainFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <unistd.h>

namespace quelmark {
namespace {

// Flushes the file at path (or the folder) to the disk.
bool syncPath(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

QString systemText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// This process's temporary file beside the copy, once the ones cut-off writes left are gone: the
// copy's own and its record's ("<record>.XXXXXX", see ReplaceFileWhole). The run's lock keeps
// every other process out of the folder.
QString freshTemporary(const CopyFile &copy)
{
    const QFileInfo file(copy.path);
    const QString prefix = QLatin1Char('.') + file.fileName() + QLatin1Char('.');
    QDir folder = file.dir();
    for (const QString &left :
         folder.entryList({prefix + QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden | QDir::System))
        folder.remove(left);
    const QFileInfo record(copy.recordPath);
    const QRegularExpression recordLeft(QLatin1Char('^') + QRegularExpression::escape(record.fileName())
                                        + QStringLiteral("\\.[A-Za-z0-9]{6}$"));
    QDir recordFolder = record.dir();
    for (const QString &left : recordFolder.entryList({record.fileName() + QStringLiteral(".??????")},
                                                      QDir::Files | QDir::Hidden | QDir::System)) {
        if (recordLeft.match(left).hasMatch())
            recordFolder.remove(left);
    }
    return folder.filePath(prefix + QString::number(QCoreApplication::applicationPid()) + QStringLiteral(".tmp"));
}

// The file written into temp, made durable and renamed over path; its SHA-1 goes into made.
Status replaceWith(const CopyFile &copy, const QString &temp, BookRecord &made, const CopyWriter &write)
{
    Status written = Failure{QString()};
    try {
        written = write(temp, made);
    } catch (const std::bad_alloc &) {
        written = Failure{QStringLiteral("内存不够")};
    }
    if (written && !syncPath(temp))
        written = Failure{QStringLiteral("无法写到磁盘上（%1）").arg(systemText())};
    if (written) {
        made.sha1 = FileSha1(temp);
        if (made.sha1.isEmpty())
            written = Failure{QStringLiteral("写成的%1读不回来").arg(copy.noun)};
    }
    if (written && ::rename(QFile::encodeName(temp).constData(), QFile::encodeName(copy.path).constData()) != 0)
        written = Failure{QStringLiteral("无法用新的%1换下旧的（%2）").arg(copy.noun, systemText())};
    return written;
}

// The record of what the file at copy.path now is, written whole.
Status writeRecord(const CopyFile &copy, BookRecord made)
{
    if (const std::optional<FileState> state = StateOf(copy.path)) {
        made.bytes = state->bytes;
        made.changeTime = state->changeTime;
        made.inode = state->inode;
    }
    // A link or a pipe in the record's place is said here, the record named once.
    if (const std::optional<QString> refused = NotPlainFile(copy.recordPath))
        return Failure{copy.failedLine.arg(copy.recordPath, QStringLiteral("无法替换（%1）").arg(*refused))};
    if (Status s = ReplaceFileWhole(copy.recordPath, BookRecordBytes(made)); !s)
        return Failure{copy.failedLine.arg(copy.recordPath, s.error())};
    return {};
}

}  // namespace

CopyState CopyStateNow(const CopyFile &copy, const CopySources &now, const BackupIndex &index)
{
    CopyState state;
    state.record = ReadBookRecord(copy.recordPath);
    state.there = StateOf(copy.path).has_value();
    state.sameSources = state.record && SameSources(state.record->sources, now, index);
    state.asRecorded = state.record && state.there && BookIsRecorded(copy.path, *state.record);
    return state;
}

void KeepRecordCurrent(const CopyFile &copy, const BookRecord &record, const CopySources &now)
{
    const std::optional<FileState> state = StateOf(copy.path);
    if (!state)
        return;
    BookRecord again = record;
    again.changeTime = state->changeTime;
    again.inode = state->inode;
    // A run with nothing new appends some hundred bytes: the mark follows them now and then.
    constexpr qint64 unmarkedBytes = 64 * 1024;
    if (now.index.bytes - record.sources.index.bytes > unmarkedBytes)
        again.sources.index = now.index;
    if (again.changeTime != record.changeTime || again.inode != record.inode
        || again.sources.index.bytes != record.sources.index.bytes)
        static_cast<void>(ReplaceFileWhole(copy.recordPath, BookRecordBytes(again)));
}

Status WriteCopyFile(const CopyFile &copy, const CopyWriter &write)
{
    const QString temp = freshTemporary(copy);
    BookRecord made;
    if (Status written = replaceWith(copy, temp, made, write); !written) {
        QFile::remove(temp);
        return Failure{copy.failedLine.arg(copy.path, written.error())};
    }
    syncPath(QFileInfo(copy.path).path());
    return writeRecord(copy, std::move(made));
}

Status CopyRefreshed(const QStringList &leftOut, const Status &written)
{
    QStringList lines = leftOut;
    if (!written)
        lines.append(written.error());
    if (lines.isEmpty())
        return {};
    return Failure{lines.join(QLatin1Char('\n'))};
}

}  // namespace quelmark
