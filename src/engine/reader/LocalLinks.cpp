#include "LocalLinks.h"

#include "ArticleAddress.h"
#include "ArticleLinks.h"
#include "DurableBatch.h"
#include "ForwardingPage.h"
#include "PlainFile.h"
#include "SavedPageRead.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace quelmark {
namespace {

// How much of the index page the forwarding pages follow: its mark (see BackupIndex).
const QString markName = QStringLiteral(".quelmark-index");
// A run with nothing new still appends its empty block; the mark follows such blocks only once
// they add up to this much, so that such a run leaves the folder as it is.
constexpr qint64 unmarkedBytes = 64 * 1024;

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

// The mark the forwarding pages follow, when there is one to read.
std::optional<IndexMark> readMark(const QString &path)
{
    const std::optional<QByteArray> bytes = ReadPlainFile(path);
    return bytes ? ParseIndexMark(*bytes) : std::nullopt;
}

// The articles the rows list, once each.
QList<SavedArticle> articlesIn(const BackupLayout &layout, QByteArrayView rows)
{
    QList<SavedArticle> articles;
    QSet<QString> seen;
    ScanSavedArticlesInRows(layout, rows, seen, [&](SavedArticle &&a) { articles.append(std::move(a)); });
    return articles;
}

// The forwarding pages of articles: one to each saved copy first (a link read below to one of
// them needs nothing more), then one to the web address of each article their pages link that
// has none yet.
void forwardArticles(Refresh &refresh, const ReaderCopiesInput &input, const QList<SavedArticle> &articles)
{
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
        const QByteArray bytes = page.readAll();
        for (const QString &id : LinkedArticleIds(SavedPageContent(bytes), prefix)) {
            if (saved.contains(id) || refresh.has(id))
                continue;
            refresh.write(
                id, ForwardingPageToWeb(input.baseAddress + QStringLiteral("s/") + id + BackupLayout::pageSuffix));
        }
    }
}

}  // namespace

Status RefreshLocalLinks(const ReaderCopiesInput &input) { return RefreshLocalLinks(input, BackupIndex(input.layout)); }

Status RefreshLocalLinks(const ReaderCopiesInput &input, const BackupIndex &index)
{
    Refresh refresh;
    refresh.folder = ForwardingFolder(input.layout);
    const bool started = QFileInfo(refresh.folder).isDir();
    if (!input.choices.localLinks && !started)
        return {};
    if (!index.found())
        return {};  // no article to link yet
    if (!started && !QDir().mkpath(refresh.folder))
        return Failure{QStringLiteral("文章之间的链接没有更新：无法建立文件夹 %1").arg(refresh.folder)};

    // The rows the forwarding pages do not follow yet: those after the mark, or all of them.
    const QString markPath = refresh.folder + QLatin1Char('/') + markName;
    const RowsSince since = index.since(readMark(markPath));
    if (since.appended && since.rows.isEmpty())
        return {};
    // A refresh killed half way left its part files and did not move the mark, so this is the
    // first refresh since, and the run's lock keeps every other process out of the folder.
    RemoveLeftoverParts(refresh.folder);
    const QList<SavedArticle> articles = articlesIn(input.layout, since.rows);
    forwardArticles(refresh, input, articles);
    refresh.flush();
    if (!refresh.failed.isEmpty())
        return Failure{failureLine(refresh.failed)};
    // Only once every page is in place: the next refresh starts where this one ended.
    if (!articles.isEmpty() || !since.appended || since.rows.size() > unmarkedBytes) {
        if (const QList<ReplacementFailure> failed = ReplaceFilesWhole({{markPath, IndexMarkText(index.end())}});
            !failed.isEmpty())
            return Failure{failureLine(failed)};
    }
    return {};
}

}  // namespace quelmark
