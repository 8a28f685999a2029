#include "IndexCursor.h"

#include "PlainFile.h"

#include <QCryptographicHash>
#include <QSet>

namespace quelmark {
namespace {

const QByteArray markWord = "rows";

QByteArray sha1Hex(QByteArrayView bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex(); }

bool isSha1Hex(QByteArrayView text)
{
    if (text.size() != 40)
        return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

}  // namespace

QByteArray IndexMarkText(const IndexMark &mark)
{
    return markWord + ' ' + QByteArray::number(mark.bytes) + ' ' + mark.sha1 + '\n';
}

std::optional<IndexMark> ParseIndexMark(QByteArrayView text)
{
    QList<QByteArray> words = text.trimmed().toByteArray().split(' ');
    IndexMark mark;
    mark.ofLastBytes = words.size() == 2;
    if (!mark.ofLastBytes) {
        if (words.size() != 3 || words.first() != markWord)
            return std::nullopt;
        words.removeFirst();
    }
    bool ok = false;
    mark.bytes = words[0].toLongLong(&ok);
    if (!ok || mark.bytes < 0 || !isSha1Hex(words[1]))
        return std::nullopt;
    mark.sha1 = words[1];
    return mark;
}

void BackupIndex::read() const
{
    if (wasRead)
        return;
    wasRead = true;
    PlainFile file(folders.indexPage());
    there = file.open(QIODevice::ReadOnly);
    if (there)
        page = file.readAll();
    else if (!file.missing())
        whyUnread = file.errorString();
}

bool BackupIndex::found() const
{
    read();
    return there;
}

std::optional<QString> BackupIndex::unreadable() const
{
    read();
    return whyUnread;
}

QByteArrayView BackupIndex::bytes() const
{
    read();
    return page;
}

const QList<SavedArticle> &BackupIndex::articles() const
{
    if (!listed) {
        listed.emplace();
        QSet<QString> seen;
        ScanSavedArticlesInRows(folders, bytes(), seen, [this](SavedArticle &&a) { listed->append(std::move(a)); });
    }
    return *listed;
}

QByteArray BackupIndex::prefixSha1(qint64 n) const
{
    const QByteArrayView all = bytes();
    constexpr qint64 stretch = IndexMark::chainBytes;
    const auto link = [&](const QByteArray &before, qint64 from, qint64 to) {
        QCryptographicHash sha1(QCryptographicHash::Sha1);
        sha1.addData(before);
        sha1.addData(all.sliced(from, to - from));
        return sha1.result();
    };
    if (chain.isEmpty())
        chain.append(QByteArray());
    while ((chain.size() - 1) * stretch + stretch <= n) {
        const qint64 from = (chain.size() - 1) * stretch;
        chain.append(link(chain.constLast(), from, from + stretch));
    }
    const qint64 whole = n / stretch;
    const QByteArray last = n % stretch == 0 && n > 0 ? chain[whole] : link(chain[whole], whole * stretch, n);
    return last.toHex();
}

RowsSince BackupIndex::since(const std::optional<IndexMark> &mark) const
{
    const QByteArrayView all = bytes();
    if (!mark || mark->bytes > all.size())
        return {false, all};
    const qint64 at = mark->bytes;
    const bool same = mark->ofLastBytes
        ? sha1Hex(all.sliced(qMax<qint64>(0, at - IndexMark::lastBytes)).first(qMin(at, IndexMark::lastBytes)))
            == mark->sha1
        : prefixSha1(at) == mark->sha1;
    if (!same)
        return {false, all};
    return {true, all.sliced(at)};
}

IndexMark BackupIndex::end() const
{
    const qint64 size = bytes().size();
    return {size, prefixSha1(size), false};
}

}  // namespace quelmark
