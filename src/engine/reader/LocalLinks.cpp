#include "LocalLinks.h"

#include "ArticleAddress.h"
#include "ArticleLinks.h"
#include "DurableBatch.h"
#include "ForwardingPage.h"
#include "PlainFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace quelmark {
namespace {

// How much of the index page the forwarding pages follow: its size then, and a hash of the bytes
// just before that size, so that an index page replaced or cut since is not taken for the one
// marked.
const QString markName = QStringLiteral(".quelmark-index");
constexpr qint64 tailBytes = 4096;
// A run with nothing new still appends its empty block; the mark follows such blocks only once
// they add up to this much, so that such a run leaves the folder as it is.
constexpr qint64 unmarkedBytes = 64 * 1024;

QByteArray tailHash(QFile &index, qint64 size)
{
    const qint64 from = qMax<qint64>(0, size - tailBytes);
    if (!index.seek(from))
        return {};
    const QByteArray tail = index.read(size - from);
    if (tail.size() != size - from)
        return {};
    return QCryptographicHash::hash(tail, QCryptographicHash::Sha1).toHex();
}

// The forwarding pages a refresh changes, written together, a thousand at a time.
struct Refresh {
    QString folder;
    QList<FileReplacement> changed;
    QSet<QString> written;  // ids of changed
    QList<ReplacementFailure> failed;

    QString pathOf(const QString &id) const { return folder + QLatin1Char('/') + ForwardingFileName(id); }
    bool has(const QString &id) const { return written.contains(id) || QFileInfo::exists(pathOf(id)); }

    // The forwarding page of id with these bytes, unless it has them already.
    void write(const QString &id, const QByteArray &bytes)
    {
        const QString path = pathOf(id);
        PlainFile existing(path);
        if (existing.open(QIODevice::ReadOnly) && existing.size() == bytes.size() && existing.readAll() == bytes)
            return;
        written.insert(id);
        changed.append({path, bytes});
        if (changed.size() >= 1000)
            flush();
    }

    void flush()
    {
        failed += ReplaceFilesWhole(changed);
        changed.clear();
    }
};

QString failureLine(const QList<ReplacementFailure> &failed)
{
    return QStringLiteral("文章之间的链接没有全部更新：%1 个转向页没有写成，下次备份时再试：%2（%3）")
        .arg(failed.size())
        .arg(failed.constFirst().path, failed.constFirst().reason);
}

}  // namespace

Status RefreshLocalLinks(const ReaderCopiesInput &input)
{
    Refresh refresh;
    refresh.folder = ForwardingFolder(input.layout);
    const bool started = QFileInfo(refresh.folder).isDir();
    if (!input.choices.localLinks && !started)
        return {};
    PlainFile index(input.layout.indexPage());
    if (!index.open(QIODevice::ReadOnly))
        return {};  // no article to link yet
    if (!started && !QDir().mkpath(refresh.folder))
        return Failure{QStringLiteral("文章之间的链接没有更新：无法建立文件夹 %1").arg(refresh.folder)};

    // The rows the forwarding pages do not follow yet: those after the mark, or all of them.
    const QString markPath = refresh.folder + QLatin1Char('/') + markName;
    const qint64 size = index.size();
    qint64 from = 0;
    PlainFile markFile(markPath);
    if (markFile.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> mark = markFile.readAll().trimmed().split(' ');
        bool ok = false;
        const qint64 marked = mark.value(0).toLongLong(&ok);
        if (ok && marked <= size && mark.value(1) == tailHash(index, marked))
            from = marked;
    }
    if (from == size)
        return {};
    // A refresh killed half way left its part files and did not move the mark, so this is the
    // first refresh since, and the run's lock keeps every other process out of the folder.
    RemoveLeftoverParts(refresh.folder);
    index.seek(from);
    const QList<SavedArticle> articles = SavedArticlesInRows(input.layout, QString::fromUtf8(index.read(size - from)));

    // The saved copies first: a link read below to one of them needs nothing more.
    QSet<QString> saved;
    for (const SavedArticle &article : articles) {
        const QString id = ServiceArticleId(article.webURL, input.serviceHosts);
        if (id.isEmpty())
            continue;
        saved.insert(id);
        refresh.write(id, ForwardingPageToCopy(article.fileName(), article.title));
    }
    const QString prefix = ForwardingLinkPrefix();
    for (const SavedArticle &article : articles) {
        PlainFile page(input.layout.articleFolder() + QLatin1Char('/') + article.fileName());
        if (!page.open(QIODevice::ReadOnly))
            continue;
        for (const QString &id : LinkedArticleIds(page.readAll(), prefix)) {
            if (saved.contains(id) || refresh.has(id))
                continue;
            refresh.write(
                id, ForwardingPageToWeb(input.baseAddress + QStringLiteral("s/") + id + BackupLayout::pageSuffix));
        }
    }
    refresh.flush();
    if (!refresh.failed.isEmpty())
        return Failure{failureLine(refresh.failed)};
    // Only once every page is in place: the next refresh starts where this one ended.
    if (!articles.isEmpty() || size - from > unmarkedBytes) {
        const QByteArray mark = QByteArray::number(size) + ' ' + tailHash(index, size) + '\n';
        if (const QList<ReplacementFailure> failed = ReplaceFilesWhole({{markPath, mark}}); !failed.isEmpty())
            return Failure{failureLine(failed)};
    }
    return {};
}

}  // namespace quelmark
