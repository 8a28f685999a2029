#include "EpubRecord.h"

#include "PlainFile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>

#include <sys/stat.h>

namespace quelmark {
namespace {

const QByteArray head = "quelmark-epub-record 1\n";

bool isSha1(const QString &text)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{40}$"));
    return hex.match(text).hasMatch();
}

}  // namespace

QString BookRecordFile(const BackupLayout &layout)
{
    return layout.userFolder() + QStringLiteral("/.") + layout.folderName + QStringLiteral(".epub.record");
}

QByteArray BookRecordBytes(const BookRecord &record)
{
    return head + "bytes " + QByteArray::number(record.bytes) + "\nsha1 " + record.sha1.toLatin1() + "\nchanged "
        + QByteArray::number(record.changeTime) + ' ' + QByteArray::number(record.inode) + "\nsources "
        + record.sources.toLatin1() + "\ncomplete " + (record.complete ? "1" : "0") + '\n';
}

std::optional<BookRecord> ParseBookRecord(const QByteArray &bytes)
{
    if (!bytes.startsWith(head) || !bytes.endsWith('\n'))
        return std::nullopt;
    const QList<QByteArray> lines = bytes.sliced(head.size()).chopped(1).split('\n');
    if (lines.size() != 5)
        return std::nullopt;
    const QList<QByteArray> changed = lines[2].split(' ');
    if (!lines[0].startsWith("bytes ") || !lines[1].startsWith("sha1 ") || changed.size() != 3
        || changed[0] != "changed" || !lines[3].startsWith("sources ")
        || !(lines[4] == "complete 1" || lines[4] == "complete 0"))
        return std::nullopt;
    BookRecord record;
    bool ok[3] = {};
    record.bytes = lines[0].sliced(6).toLongLong(&ok[0]);
    record.sha1 = QString::fromLatin1(lines[1].sliced(5));
    record.changeTime = changed[1].toLongLong(&ok[1]);
    record.inode = changed[2].toULongLong(&ok[2]);
    record.sources = QString::fromLatin1(lines[3].sliced(8));
    record.complete = lines[4] == "complete 1";
    if (!ok[0] || !ok[1] || !ok[2] || record.bytes < 0 || !isSha1(record.sha1) || !isSha1(record.sources))
        return std::nullopt;
    return record;
}

std::optional<BookRecord> ReadBookRecord(const QString &path)
{
    PlainFile file(path);
    if (!StateOf(path) || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return ParseBookRecord(file.readAll());
}

std::optional<FileState> StateOf(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    FileState state;
    state.bytes = qint64(st.st_size);
    state.changeTime = qint64(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
    state.modifyTime = qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    state.inode = quint64(st.st_ino);
    return state;
}

QString FileSha1(const QString &path)
{
    PlainFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash sha1(QCryptographicHash::Sha1);
    if (!sha1.addData(&file) || !file.atEnd())
        return {};
    return QString::fromLatin1(sha1.result().toHex());
}

bool BookIsRecorded(const QString &path, const BookRecord &record)
{
    const std::optional<FileState> state = StateOf(path);
    if (!state || state->bytes != record.bytes)
        return false;
    if (state->changeTime == record.changeTime && state->inode == record.inode)
        return true;
    return FileSha1(path) == record.sha1;
}

}  // namespace quelmark
