#include "EpubRecord.h"

#include "PlainFile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <sys/stat.h>

namespace quelmark {
namespace {

const QByteArray head = "quelmark-epub-record 2\n";

bool isSha1(const QString &text)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{40}$"));
    return hex.match(text).hasMatch();
}

// A folder's change time, following a link to it (a folder may be one); -1 when there is none.
qint64 folderTime(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return -1;
    return qint64(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
}

// The two numbers of a line "<word> <n> <m>", when it is one: the first signed, the second as
// unsigned (an inode) when positive is asked for.
std::optional<std::pair<qint64, quint64>> twoNumbers(const QByteArray &line, const QByteArray &word, bool positive)
{
    const QList<QByteArray> words = line.split(' ');
    if (words.size() != 3 || words[0] != word)
        return std::nullopt;
    bool ok[2] = {};
    const qint64 first = words[1].toLongLong(&ok[0]);
    const quint64 second = positive ? words[2].toULongLong(&ok[1]) : quint64(words[2].toLongLong(&ok[1]));
    if (!ok[0] || !ok[1])
        return std::nullopt;
    return std::pair{first, second};
}

}  // namespace

CopySources CopySourcesNow(const BackupIndex &index, const QString &digest)
{
    return {digest, index.end(), folderTime(index.layout().articleFolder()), folderTime(index.layout().imageFolder())};
}

bool SameSources(const CopySources &made, const CopySources &now, const BackupIndex &index)
{
    if (made.digest != now.digest || made.pagesTime != now.pagesTime || made.imagesTime != now.imagesTime)
        return false;
    // A run with nothing new still appends its empty block: rows that list no article.
    const RowsSince since = index.since(made.index);
    if (!since.appended)
        return false;
    QSet<QString> seen;
    bool listed = false;
    ScanSavedArticlesInRows(index.layout(), since.rows, seen, [&listed](SavedArticle &&) { listed = true; });
    return !listed;
}

QString BookRecordFile(const BackupLayout &layout)
{
    return layout.userFolder() + QStringLiteral("/.") + layout.folderName + QStringLiteral(".epub.record");
}

QByteArray BookRecordBytes(const BookRecord &record)
{
    const CopySources &from = record.sources;
    return head + "bytes " + QByteArray::number(record.bytes) + "\nsha1 " + record.sha1.toLatin1() + "\nchanged "
        + QByteArray::number(record.changeTime) + ' ' + QByteArray::number(record.inode) + "\nsources "
        + from.digest.toLatin1() + '\n' + IndexMarkText(from.index) + "folders " + QByteArray::number(from.pagesTime)
        + ' ' + QByteArray::number(from.imagesTime) + "\ncomplete " + (record.complete ? "1" : "0") + '\n';
}

std::optional<BookRecord> ParseBookRecord(const QByteArray &bytes)
{
    if (!bytes.startsWith(head) || !bytes.endsWith('\n'))
        return std::nullopt;
    const QList<QByteArray> lines = bytes.sliced(head.size()).chopped(1).split('\n');
    if (lines.size() != 7)
        return std::nullopt;
    const auto changed = twoNumbers(lines[2], "changed", true);
    const auto folders = twoNumbers(lines[5], "folders", false);
    const std::optional<IndexMark> index = ParseIndexMark(lines[4]);
    if (!lines[0].startsWith("bytes ") || !lines[1].startsWith("sha1 ") || !changed || !lines[3].startsWith("sources ")
        || !index || index->ofLastBytes || !folders || !(lines[6] == "complete 1" || lines[6] == "complete 0"))
        return std::nullopt;
    BookRecord record;
    bool ok = false;
    record.bytes = lines[0].sliced(6).toLongLong(&ok);
    record.sha1 = QString::fromLatin1(lines[1].sliced(5));
    record.changeTime = changed->first;
    record.inode = changed->second;
    record.sources = {QString::fromLatin1(lines[3].sliced(8)), *index, folders->first, qint64(folders->second)};
    record.complete = lines[6] == "complete 1";
    if (!ok || record.bytes < 0 || !isSha1(record.sha1) || !isSha1(record.sources.digest))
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
