#include "Catalogue.h"

#include "CatalogueManifest.h"
#include "CataloguePage.h"
#include "CatalogueParts.h"
#include "CatalogueRecord.h"
#include "SavedArticles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace quelmark {
namespace {

QString sha1Of(QByteArrayView bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
}

// The index page from a point on: the rows appended since, and what the manifest keeps of it.
struct IndexTail {
    bool matches = false;  // the page still holds, before from, the bytes the manifest saw
    QString text;          // the page from the point on
    qint64 size = 0;
    QString tailSha1;  // of the page's last bytes, for the next manifest
};

IndexTail readIndexFrom(const BackupLayout &layout, qint64 from, const QString &expected)
{
    IndexTail tail;
    QFile index(layout.indexPage());
    const bool opened = index.open(QIODevice::ReadOnly);
    tail.size = opened ? index.size() : 0;
    if (tail.size < from)
        return tail;
    const qint64 windowStart = qMax<qint64>(0, from - CatalogueManifest::indexTailBytes);
    QByteArray bytes;
    if (opened && index.seek(windowStart))
        bytes = index.readAll();
    if (bytes.size() != tail.size - windowStart)
        return tail;
    tail.matches = sha1Of(QByteArrayView(bytes).first(from - windowStart)) == expected;
    tail.text = QString::fromUtf8(QByteArrayView(bytes).sliced(from - windowStart));
    tail.tailSha1 = sha1Of(QByteArrayView(bytes).last(qMin<qint64>(bytes.size(), CatalogueManifest::indexTailBytes)));
    return tail;
}

Status replaceFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return Failure{file.errorString()};
    return {};
}

// The page itself changes only with the program's version (or when it was lost or damaged).
Status writePage(const BackupLayout &layout)
{
    const QString path = layout.userFolder() + QLatin1Char('/') + CatalogueFiles::pageName;
    const QByteArray page = CataloguePageBytes(layout.userName);
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.size() == page.size() && existing.readAll() == page)
        return {};
    return replaceFile(path, page);
}

// The manifest, when it and every data file it names are as it says (sizes; the bytes of a
// file are checked when they are read).
std::optional<CatalogueManifest> readManifest(const QString &folder)
{
    QFile file(folder + QLatin1Char('/') + CatalogueFiles::manifestName);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    std::optional<CatalogueManifest> manifest = ParseCatalogueManifest(file.readAll());
    if (!manifest)
        return std::nullopt;
    for (const CataloguePart &part : manifest->parts + manifest->texts) {
        if (QFileInfo(folder + QLatin1Char('/') + part.file).size() != part.bytes)
            return std::nullopt;
    }
    return manifest;
}

// A manifest for data made afresh: its file numbers above every data file in the folder.
CatalogueManifest freshManifest(const QString &folder)
{
    CatalogueManifest manifest;
    manifest.indexTail = sha1Of({});
    for (const QString &name :
         QDir(folder).entryList({QStringLiteral("data-*.js"), QStringLiteral("text-*.js")}, QDir::Files))
        manifest.nextPart = qMax(manifest.nextPart, name.mid(5, name.size() - 8).toInt() + 1);
    return manifest;
}

enum class Outcome { Done, Damaged };

Result<Outcome> refresh(const BackupLayout &layout, bool fromScratch)
{
    const QString folder = layout.userFolder() + QLatin1Char('/') + CatalogueFiles::folderName;
    std::optional<CatalogueManifest> known = fromScratch ? std::nullopt : readManifest(folder);
    IndexTail tail;
    if (known) {
        tail = readIndexFrom(layout, known->indexBytes, known->indexTail);
        if (!tail.matches)
            known.reset();
    }
    const bool afresh = !known;
    CatalogueManifest manifest = afresh ? freshManifest(folder) : *known;
    if (afresh)
        tail = readIndexFrom(layout, 0, manifest.indexTail);
    const QList<SavedArticle> articles = SavedArticlesInRows(layout, tail.text);
    if (!afresh && articles.isEmpty())
        return Outcome::Done;
    if (!QDir().mkpath(folder))
        return Failure{QStringLiteral("无法创建文件夹 %1").arg(folder)};
    manifest.indexBytes = tail.size;
    manifest.indexTail = tail.tailSha1.isEmpty() ? sha1Of({}) : tail.tailSha1;
    const CatalogueLines lines = ReadCatalogueRecords(layout, articles);
    for (const PartKind kind : {PartKind::Rows, PartKind::Texts}) {
        const Result<bool> written
            = WriteCatalogueParts(folder, kind, kind == PartKind::Rows ? lines.rows : lines.texts,
                                  kind == PartKind::Rows ? manifest.parts : manifest.texts, manifest.nextPart);
        if (!written)
            return Failure{written.error()};
        if (!*written)
            return Outcome::Damaged;
    }
    if (Status s
        = replaceFile(folder + QLatin1Char('/') + CatalogueFiles::manifestName, CatalogueManifestBytes(manifest));
        !s)
        return Failure{s.error()};
    RemoveUnlistedParts(folder, manifest);
    return Outcome::Done;
}

}  // namespace

Status RefreshCatalogue(const BackupLayout &layout)
{
    if (!QFileInfo(layout.userFolder()).isDir())
        return {};
    Result<Outcome> outcome = refresh(layout, false);
    // A data file that is not what its manifest says: nothing of the data is trusted.
    if (outcome && *outcome == Outcome::Damaged)
        outcome = refresh(layout, true);
    if (!outcome)
        return Failure{outcome.error()};
    if (*outcome == Outcome::Damaged)
        return Failure{QStringLiteral("目录数据已损坏")};
    return writePage(layout);
}

}  // namespace quelmark
