#include "Catalogue.h"

#include "CatalogueDataFiles.h"
#include "CatalogueManifest.h"
#include "CataloguePage.h"
#include "CatalogueRecord.h"
#include "DurableBatch.h"
#include "PlainFile.h"
#include "SavedArticles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <filesystem>

namespace quelmark {
namespace {

QString sha1Of(QByteArrayView bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
}

// The page itself changes only with the program's version (or when it was lost or damaged).
Status writePage(const BackupLayout &layout)
{
    const QString path = layout.userFolder() + QLatin1Char('/') + CatalogueFiles::pageName;
    const QByteArray page = CataloguePageBytes(layout.userName);
    PlainFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.size() == page.size() && existing.readAll() == page)
        return {};
    return ReplaceFileWhole(path, page);
}

// The article folder's change time, which a page added, deleted or renamed in it changes.
qint64 pagesTime(const BackupLayout &layout)
{
    const QDateTime time = QFileInfo(layout.articleFolder()).lastModified();
    return time.isValid() ? time.toMSecsSinceEpoch() : -1;
}

// What a rows file is against the manifest: the one it names, byte for byte, and (given the names
// in the article folder) linking only pages still on disk; not the one it names (damaged); or
// linking a page that is gone. The rows are a small part of the data (the texts are checked by
// size and change time): a byte changed in them could link a page that is not there or show a
// wrong title, and a page deleted by hand leaves its row linking nothing, so both make the data
// be made again.
enum class RowsAre { Whole, Damaged, LinkingGonePages };

RowsAre rowsHold(const QString &folder, const CatalogueDataFile &dataFile, const QSet<QString> *pages)
{
    PlainFile file(folder + QLatin1Char('/') + dataFile.file);
    if (!file.open(QIODevice::ReadOnly))
        return RowsAre::Damaged;
    const QByteArray bytes = file.readAll();
    const QByteArray head = DataFileHead(DataKind::Rows), foot = DataFileFoot();
    if (bytes.size() != dataFile.bytes || !bytes.startsWith(head) || !bytes.endsWith(",\n" + foot)
        || sha1Of(bytes) != dataFile.sha1)
        return RowsAre::Damaged;
    if (!pages)
        return RowsAre::Whole;
    // The lines are JSON arrays each followed by ",\n": together, one array of them.
    const QByteArray lines = bytes.sliced(head.size(), bytes.size() - head.size() - foot.size());
    const QJsonArray rows = QJsonDocument::fromJson('[' + lines.chopped(2) + ']').array();
    if (rows.size() != dataFile.count)
        return RowsAre::Damaged;
    for (const QJsonValue &row : rows) {
        if (!pages->contains(row[2].toString()))
            return RowsAre::LinkingGonePages;
    }
    return RowsAre::Whole;
}

// Why a catalogue is made again when it was there: said once in the log by the run that mends it.
const QString damagedWhy = QStringLiteral("目录数据与它的记录不符");
const QString unreadWhy = QStringLiteral("上次有读不出的文章");

// The manifest, when it and every data file it names are as it says (the rows files whole, the
// texts when changed since written), the pages its rows link are on disk (looked for only when
// the article folder changed since) and no page it could not read is readable now. Otherwise
// none, with why set when the catalogue was damaged or lacked a page (not when it is missing, of
// another version, or a page it shows was deleted).
std::optional<CatalogueManifest> readManifest(const BackupLayout &layout, const QString &folder, qint64 pagesNow,
                                              QString &why)
{
    PlainFile file(folder + QLatin1Char('/') + CatalogueFiles::manifestName);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool otherForm = false;
    std::optional<CatalogueManifest> manifest = ParseCatalogueManifest(file.readAll(), &otherForm);
    if (!manifest) {
        if (!otherForm)
            why = damagedWhy;
        return std::nullopt;
    }
    // One listing of the folder costs far less than asking for each page.
    std::optional<QSet<QString>> pages;
    if (pagesNow < 0 || manifest->pagesTime != pagesNow) {
        pages.emplace();
        std::error_code error;
        for (const auto &entry :
             std::filesystem::directory_iterator(QFile::encodeName(layout.articleFolder()).toStdString(), error))
            pages->insert(QFile::decodeName(QByteArray::fromStdString(entry.path().filename().string())));
    }
    for (const CatalogueDataFile &dataFile : manifest->rowFiles) {
        if (const RowsAre rows = rowsHold(folder, dataFile, pages ? &*pages : nullptr); rows != RowsAre::Whole) {
            if (rows == RowsAre::Damaged)
                why = damagedWhy;
            return std::nullopt;
        }
    }
    for (CatalogueDataFile &dataFile : manifest->textFiles) {
        // The texts are the bulk of the data: read again only when changed since found whole (the
        // inode's change time, which a write changes, and so does a modification time put back).
        const QFileInfo info(folder + QLatin1Char('/') + dataFile.file);
        if (NotPlainFile(info.filePath()) || info.size() != dataFile.bytes) {
            why = damagedWhy;
            return std::nullopt;
        }
        if (dataFile.time < 0 || DataFileTime(info) != dataFile.time) {
            PlainFile texts(info.filePath());
            if (!texts.open(QIODevice::ReadOnly) || sha1Of(texts.readAll()) != dataFile.sha1) {
                why = damagedWhy;
                return std::nullopt;
            }
            // Its bytes are right (a copy of the backup gives every file a new time): the next
            // manifest written keeps the time they were found right at.
            dataFile.time = DataFileTime(info);
        }
    }
    for (const QString &name : manifest->unread) {
        if (PlainFile page(layout.articleFolder() + QLatin1Char('/') + name); page.open(QIODevice::ReadOnly)) {
            why = unreadWhy;
            return std::nullopt;
        }
    }
    return manifest;
}

// A manifest for data made afresh: its file numbers above every data file in the folder.
CatalogueManifest freshManifest(const QString &folder)
{
    CatalogueManifest manifest;
    for (const QString &name :
         QDir(folder).entryList({QStringLiteral("data-*.js"), QStringLiteral("text-*.js")}, QDir::Files))
        manifest.nextFile = qMax(manifest.nextFile, name.mid(5, name.size() - 8).toInt() + 1);
    return manifest;
}

enum class Outcome { Done, Damaged };

// What taking in the index page's new rows came to: whether any article was added, and the
// names a row's page may have for each row passed over as its page is not on disk.
struct RowsTaken {
    bool any = false;
    QStringList withoutPage;
};

// Adds the data files of the articles the rows list to manifest, a data file's worth at a time
// as they are read from the rows' bytes, so that what is held does not grow with the backup
// (a list of every article would).
Result<std::optional<RowsTaken>> takeRows(const BackupLayout &layout, const QString &folder, QByteArrayView rows,
                                          CatalogueManifest &manifest, CatalogueDraft *draft)
{
    RowsTaken taken;
    QList<SavedArticle> some;
    Result<FilesAdded> added = FilesAdded::Written;
    const auto add = [&] {
        taken.any = taken.any || !some.isEmpty();
        added = AddCatalogueArticles(layout, folder, std::exchange(some, {}), manifest, draft);
    };
    const auto adding = [&] { return added && *added == FilesAdded::Written; };
    QSet<QString> seen;
    ScanSavedArticlesInRows(
        layout, rows, seen,
        [&](SavedArticle &&article) {
            if (adding()) {
                some.append(std::move(article));
                if (some.size() == CatalogueFiles::fileRecords)
                    add();
            }
        },
        [&](const QStringList &names) {
            // Only what can be a page of the article folder (the manifest keeps no other name).
            for (const QString &name : names) {
                if (!name.contains(QLatin1Char('/')) && name != QLatin1String(".") && name != QLatin1String(".."))
                    taken.withoutPage.append(name);
            }
        });
    if (adding() && !some.isEmpty())
        add();
    if (!added)
        return Failure{added.error()};
    if (*added == FilesAdded::Damaged)
        return std::optional<RowsTaken>();
    return std::optional<RowsTaken>(std::move(taken));
}

// The manifest written whole, then the data files it no longer names removed.
Status writeManifest(const QString &folder, const CatalogueManifest &manifest)
{
    if (!QDir().mkpath(folder))
        return Failure{QStringLiteral("无法创建文件夹 %1").arg(folder)};
    const QSet<QString> listedBefore = ListedDataFiles(folder);
    if (Status s
        = ReplaceFileWhole(folder + QLatin1Char('/') + CatalogueFiles::manifestName, CatalogueManifestBytes(manifest));
        !s)
        return s;
    RemoveUnlistedDataFiles(folder, manifest, listedBefore);
    return {};
}

Result<Outcome> refresh(const BackupIndex &index, bool fromScratch, CatalogueDraft *draft, QString &why)
{
    const BackupLayout &layout = index.layout();
    const QString folder = layout.userFolder() + QLatin1Char('/') + CatalogueFiles::folderName;
    // Read before the pages are looked at: a page deleted while they are is found next time.
    const qint64 pagesNow = pagesTime(layout);
    const std::optional<CatalogueManifest> known
        = fromScratch ? std::nullopt : readManifest(layout, folder, pagesNow, why);
    // The rows the data does not cover yet; every row when there is no data, or the index page
    // is not the one the data was made from.
    const RowsSince rows = index.since(known ? std::optional(known->index) : std::nullopt);
    const bool afresh = !known || !rows.appended;
    CatalogueManifest manifest = afresh ? freshManifest(folder) : *known;
    manifest.index = index.end();
    manifest.pagesTime = pagesNow;
    const Result<std::optional<RowsTaken>> taken = takeRows(layout, folder, rows.rows, manifest, draft);
    if (!taken)
        return Failure{taken.error()};
    if (!*taken)
        return Outcome::Damaged;
    // A row whose page is not on disk has no record: its page is looked for again by every
    // refresh (a page moved away and back, a backup restored piece by piece).
    for (const QString &name : std::as_const((*taken)->withoutPage)) {
        if (!manifest.unread.contains(name))
            manifest.unread.append(name);
    }
    if (!afresh && !(*taken)->any && (*taken)->withoutPage.isEmpty())
        return Outcome::Done;
    if (Status written = writeManifest(folder, manifest); !written)
        return Failure{written.error()};
    return Outcome::Done;
}

}  // namespace

Status RefreshCatalogue(const BackupLayout &layout, CatalogueDraft *draft, QStringList *notes)
{
    return RefreshCatalogue(BackupIndex(layout), draft, notes);
}

Status RefreshCatalogue(const BackupIndex &index, CatalogueDraft *draft, QStringList *notes)
{
    const BackupLayout &layout = index.layout();
    if (!QFileInfo(layout.userFolder()).isDir())
        return {};
    QString why;
    Result<Outcome> outcome = refresh(index, false, draft, why);
    // A data file that is not what its manifest says: nothing of the data is trusted.
    if (outcome && *outcome == Outcome::Damaged) {
        why = damagedWhy;
        outcome = refresh(index, true, draft, why);
    }
    if (!outcome)
        return Failure{outcome.error()};
    if (*outcome == Outcome::Damaged)
        return Failure{QStringLiteral("目录数据已损坏")};
    if (Status page = writePage(layout); !page)
        return page;
    if (notes && !why.isEmpty())
        notes->append(
            QStringLiteral("文章目录已修好：%1/%2（%3）").arg(layout.userFolder(), CatalogueFiles::pageName, why));
    return {};
}

}  // namespace quelmark
