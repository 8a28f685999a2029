#include "LocalLinks.h"

#include "ArticleAddress.h"
#include "ArticleLinks.h"
#include "ForwardingPage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

namespace quelmark {
namespace {

// Stands in the folder once every article the backup holds, and every one its pages link, has
// its forwarding page; a refresh that could not write one takes it away, so that the next one
// goes through the whole backup again.
const QString completeMarker = QStringLiteral(".quelmark-complete");

struct Refresh {
    QString folder;
    int failed = 0;
    QString firstFailure;

    QString pathOf(const QString &id) const { return folder + QLatin1Char('/') + ForwardingFileName(id); }

    // The forwarding page of id with these bytes, unless it has them already.
    void write(const QString &id, const QByteArray &bytes)
    {
        const QString path = pathOf(id);
        QFile existing(path);
        if (existing.size() == bytes.size() && existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes)
            return;
        // A temporary file beside, on disk before it takes the name: the page is the old one or
        // the new one, never a part of either.
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
            return;
        if (failed++ == 0)
            firstFailure = QStringLiteral("%1（%2）").arg(path, file.errorString());
    }
};

}  // namespace

QStringList RefreshLocalLinks(const ReaderCopiesInput &input)
{
    Refresh refresh;
    refresh.folder = ForwardingFolder(input.layout);
    const bool started = QFileInfo(refresh.folder).isDir();
    if (!input.choices.localLinks && !started)
        return {};
    if (!started && !QDir().mkpath(refresh.folder))
        return {QStringLiteral("文章之间的链接没有更新：无法建立文件夹 %1").arg(refresh.folder)};
    const QString marker = refresh.folder + QLatin1Char('/') + completeMarker;
    const bool whole = !QFileInfo::exists(marker);
    const QList<SavedArticle> articles = whole ? SavedArticles(input.layout) : input.listedNow;

    // The saved copies first: a link read below to one of them needs nothing more.
    QSet<QString> saved;
    for (const SavedArticle &article : articles) {
        const QString id = ServiceArticleId(article.webURL, input.serviceHosts);
        if (id.isEmpty())
            continue;
        saved.insert(id);
        refresh.write(id, ForwardingPageToCopy(article.fileName, article.title));
    }
    const QString prefix = ForwardingLinkPrefix();
    for (const SavedArticle &article : articles) {
        QFile page(input.layout.articleFolder() + QLatin1Char('/') + article.fileName);
        if (!page.open(QIODevice::ReadOnly))
            continue;
        for (const QString &id : LinkedArticleIds(page.readAll(), prefix)) {
            if (saved.contains(id) || QFileInfo::exists(refresh.pathOf(id)))
                continue;
            refresh.write(
                id, ForwardingPageToWeb(input.baseAddress + QStringLiteral("s/") + id + BackupLayout::pageSuffix));
        }
    }

    if (refresh.failed > 0) {
        QFile::remove(marker);
        return {QStringLiteral("文章之间的链接没有全部更新：%1 个转向页没有写成，下次备份时再试：%2")
                    .arg(refresh.failed)
                    .arg(refresh.firstFailure)};
    }
    if (whole) {
        QFile done(marker);
        if (!done.open(QIODevice::WriteOnly))
            return {QStringLiteral("文章之间的链接：无法写入 %1（%2）").arg(marker, done.errorString())};
    }
    return {};
}

}  // namespace quelmark
