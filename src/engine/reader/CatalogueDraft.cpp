#include "CatalogueDraft.h"

#include "Catalogue.h"
#include "CatalogueManifest.h"
#include "CatalogueRecord.h"
#include "WriteAll.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace quelmark {

// The lines of one stretch of the run's articles, in their order, and their two files.
struct CatalogueDraft::Part {
    QList<SavedArticle> articles;
    QList<PageIdentity> pages;
    DraftedPart files;
    QCryptographicHash rowsSha1{QCryptographicHash::Sha1}, textsSha1{QCryptographicHash::Sha1};
    bool failed = false;  // a write failed: the part is not used
};

namespace {

// Lines of pages saved out of the run's order wait for the earlier ones up to this much; a run
// whose order is off by more (one article held up for long) drafts nothing more, and the refresh
// reads the rest of its pages as it does without a draft.
constexpr qint64 maxWaitingBytes = 64 << 20;

std::optional<PageIdentity> identityOf(const QString &path)
{
    struct stat s {};
    if (::stat(QFile::encodeName(path).constData(), &s) != 0)
        return std::nullopt;
    return PageIdentity{qint64(s.st_dev), qint64(s.st_ino), qint64(s.st_size),
                        qint64(s.st_mtim.tv_sec) * 1'000'000'000 + s.st_mtim.tv_nsec};
}

bool sameArticle(const SavedArticle &a, const SavedArticle &b)
{
    return a.webURL == b.webURL && a.title == b.title && a.fileName == b.fileName;
}

// A file without a name in folder, for reading and writing; -1 when the file system has none
// such, or /proc is not there to name it by.
int unnamedFile(const QString &folder)
{
    if (::access("/proc/self/fd", F_OK) != 0)
        return -1;
    return ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
}

bool append(DraftedFile &file, QCryptographicHash &sha1, QByteArrayView bytes)
{
    if (!WriteAll(file.fd, bytes))
        return false;
    sha1.addData(bytes);
    file.bytes += bytes.size();
    return true;
}

void closeFile(DraftedFile &file)
{
    if (file.fd >= 0)
        ::close(file.fd);
    file.fd = -1;
}

}  // namespace

CatalogueDraft::CatalogueDraft() = default;
CatalogueDraft::~CatalogueDraft() { release(); }

qint64 CatalogueDraft::peakBytes(qint64 pageBytes)
{
    // The page as text, its visible text twice (as cut, in small letters) and its line.
    return 8 * qMin(pageBytes, CatalogueRecord::pageBytes) + (64 << 10);
}

void CatalogueDraft::pageSaved(const BackupLayout &layout, qint32 number, const SavedArticle &article,
                               const QList<QByteArrayView> &page)
{
    if (gaveUp.load())
        return;
    // The page as the catalogue reads it from disk: its first pageBytes, as UTF-8.
    QByteArray bytes;
    for (QByteArrayView piece : page) {
        const qint64 room = CatalogueRecord::pageBytes - bytes.size();
        if (room <= 0)
            break;
        bytes.append(piece.first(qMin<qint64>(room, piece.size())));
    }
    const CatalogueRecord record = CatalogueRecordOf(article, QString::fromUtf8(std::exchange(bytes, {})));
    const std::optional<PageIdentity> identity
        = identityOf(layout.articleFolder() + QLatin1Char('/') + article.fileName);
    std::optional<Made> made;
    if (identity)
        made = Made{article, *identity, CatalogueRowLine(record), CatalogueTextLine(record)};
    std::vector<int> toSync;
    {
        std::lock_guard hold(lock);
        if (gaveUp.load() || finished || number < next)
            return;
        if (folder.isEmpty())
            folder = layout.userFolder() + QLatin1Char('/') + CatalogueFiles::folderName;
        if (made)
            waitingBytes += made->row.size() + made->text.size();
        waiting.emplace(number, std::move(made));
        advance(toSync);
    }
    // Durable before the refresh may name it, and off the lock: the other pages go on meanwhile.
    for (int fd : toSync)
        ::fdatasync(fd);
}

void CatalogueDraft::notSaved(qint32 number)
{
    std::vector<int> toSync;
    {
        std::lock_guard hold(lock);
        if (gaveUp.load() || finished || number < next)
            return;
        waiting.emplace(number, std::nullopt);
        advance(toSync);
    }
    for (int fd : toSync)
        ::fdatasync(fd);
}

void CatalogueDraft::advance(std::vector<int> &toSync)
{
    while (!waiting.empty() && (finished || waiting.begin()->first == next)) {
        auto first = waiting.extract(waiting.begin());
        next = first.key() + 1;
        if (first.mapped()) {
            waitingBytes -= first.mapped()->row.size() + first.mapped()->text.size();
            write(*first.mapped(), toSync);
        }
    }
    if (waitingBytes > maxWaitingBytes)
        giveUp();
}

void CatalogueDraft::write(Made &made, std::vector<int> &toSync)
{
    if (!open) {
        open = std::make_unique<Part>();
        QDir().mkpath(folder);
        open->files.rows.fd = unnamedFile(folder);
        open->files.texts.fd = open->files.rows.fd < 0 ? -1 : unnamedFile(folder);
        open->failed = open->files.texts.fd < 0
            || !append(open->files.rows, open->rowsSha1, CataloguePartHead(PartKind::Rows))
            || !append(open->files.texts, open->textsSha1, CataloguePartHead(PartKind::Texts));
    }
    Part &part = *open;
    part.failed = part.failed || !append(part.files.rows, part.rowsSha1, made.row)
        || !append(part.files.texts, part.textsSha1, made.text);
    part.articles.append(std::move(made.article));
    part.pages.append(made.page);
    if (part.articles.size() == CatalogueFiles::partRecords)
        closeOpen(toSync);
}

void CatalogueDraft::closeOpen(std::vector<int> &toSync)
{
    if (!open)
        return;
    std::unique_ptr<Part> part = std::exchange(open, nullptr);
    part->failed = part->failed || !append(part->files.rows, part->rowsSha1, CataloguePartFoot())
        || !append(part->files.texts, part->textsSha1, CataloguePartFoot());
    if (part->failed) {
        closeFile(part->files.rows);
        closeFile(part->files.texts);
        return;
    }
    part->files.count = part->articles.size();
    part->files.rows.sha1 = QString::fromLatin1(part->rowsSha1.result().toHex());
    part->files.texts.sha1 = QString::fromLatin1(part->textsSha1.result().toHex());
    toSync.push_back(part->files.rows.fd);
    toSync.push_back(part->files.texts.fd);
    parts.push_back(std::move(part));
}

void CatalogueDraft::giveUp()
{
    gaveUp.store(true);
    waiting.clear();
    waitingBytes = 0;
    if (open) {
        closeFile(open->files.rows);
        closeFile(open->files.texts);
        open.reset();
    }
}

const DraftedPart *CatalogueDraft::partFor(const BackupLayout &layout, const QList<SavedArticle> &articles)
{
    std::vector<int> toSync;
    std::lock_guard hold(lock);
    if (!finished) {
        // Every worker is done: a number still missing was not saved.
        finished = true;
        if (!gaveUp.load()) {
            advance(toSync);
            closeOpen(toSync);
        }
        for (int fd : toSync)
            ::fdatasync(fd);
    }
    if (articles.isEmpty())
        return nullptr;
    for (const std::unique_ptr<Part> &part : parts) {
        if (part->articles.size() != articles.size()
            || !sameArticle(part->articles.constFirst(), articles.constFirst()))
            continue;
        for (qsizetype i = 0; i < articles.size(); ++i) {
            if (!sameArticle(part->articles[i], articles[i])
                || identityOf(layout.articleFolder() + QLatin1Char('/') + articles[i].fileName) != part->pages[i])
                return nullptr;
        }
        return &part->files;
    }
    return nullptr;
}

void CatalogueDraft::release()
{
    std::lock_guard hold(lock);
    finished = true;
    giveUp();
    for (const std::unique_ptr<Part> &part : parts) {
        closeFile(part->files.rows);
        closeFile(part->files.texts);
    }
    parts.clear();
}

}  // namespace quelmark
