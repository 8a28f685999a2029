#include "CatalogueParts.h"

#include "Catalogue.h"
#include "CatalogueRecord.h"
#include "CreateFileOnce.h"
#include "PlainFile.h"
#include "WorkGroup.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quelmark {
namespace {

// A data file on its way into the list, with its lines in one of three places: on disk under
// part.file, in the drafted file, or in body. For the first two body stays empty, so the flags
// must be looked at before it is used.
struct Pending {
    CataloguePart part;
    QByteArray body;  // the record lines, when not (yet) read from or written to disk
    bool onDisk = false;
    const DraftedFile *drafted = nullptr;  // where the lines are when drafted during the run
};

// The record lines of a data file on disk, when its bytes are those the manifest names.
std::optional<QByteArray> bodyOf(const QString &folder, PartKind kind, const CataloguePart &part)
{
    PlainFile file(folder + QLatin1Char('/') + part.file);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    const QByteArray head = CataloguePartHead(kind), foot = CataloguePartFoot();
    if (bytes.size() != part.bytes || !bytes.startsWith(head) || !bytes.endsWith(foot)
        || QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex() != part.sha1.toLatin1())
        return std::nullopt;
    return bytes.mid(head.size(), bytes.size() - head.size() - foot.size());
}

// The record lines of a drafted data file, read back.
std::optional<QByteArray> draftedBody(PartKind kind, const DraftedFile &file)
{
    const qint64 head = CataloguePartHead(kind).size();
    QByteArray body(file.bytes - head - CataloguePartFoot().size(), Qt::Uninitialized);
    // pread may return fewer bytes than asked for, so the loop goes on from where it stopped. It
    // takes its own offset and leaves the descriptor's position alone. An end of file before the
    // expected size counts as failure, not as a shorter body.
    for (qsizetype got = 0; got < body.size();) {
        const ssize_t n = ::pread(file.fd, body.data() + got, size_t(body.size() - got), off_t(head + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        got += n;
    }
    return body;
}

// Gives a drafted data file the name path, unless a file has it.
Result<CreateOutcome> nameDrafted(const DraftedFile &file, const QString &path)
{
    // The open file is reached through its /proc link, which AT_SYMLINK_FOLLOW resolves, so its
    // bytes get a name without being copied. linkat never replaces an existing name, and both must
    // be on the same file system.
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(file.fd);
    if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, QFile::encodeName(path).constData(), AT_SYMLINK_FOLLOW) == 0)
        return CreateOutcome::Created;
    if (errno == EEXIST)
        return CreateOutcome::AlreadyThere;
    return Failure{QString::fromLocal8Bit(std::strerror(errno))};
}

// Merges the last two while they are small and the earlier no bigger; false when a data file
// read for it is damaged.
bool mergeTail(const QString &folder, PartKind kind, QList<Pending> &parts)
{
    // Works like carrying in binary addition: with files of 4, 2 and 1 records, a new one of 1
    // makes 4, 2, 2, then 4, 4, then 8, as long as the sums stay within partRecords. With 4 and 1
    // nothing happens, as the earlier is bigger.
    while (parts.size() >= 2) {
        const Pending &a = parts[parts.size() - 2];
        const Pending &b = parts.back();
        if (a.part.count > b.part.count || a.part.count + b.part.count > CatalogueFiles::partRecords)
            return true;
        // Neither onDisk nor drafted is set on the merged entry, so addParts will write it as a
        // new file. It has to be complete before removeLast(), since a and b refer to elements of
        // parts.
        Pending merged;
        merged.part.count = a.part.count + b.part.count;
        for (const Pending *p : {&a, &b}) {
            if (!p->onDisk && !p->drafted) {
                merged.body += p->body;
                continue;
            }
            const std::optional<QByteArray> body
                = p->drafted ? draftedBody(kind, *p->drafted) : bodyOf(folder, kind, p->part);
            if (!body)
                return false;
            merged.body += *body;
        }
        parts.removeLast();
        parts.back() = std::move(merged);
    }
    return true;
}

}  // namespace

CatalogueLines ReadCatalogueRecords(const BackupLayout &layout, const QList<SavedArticle> &articles)
{
    std::vector<QByteArray> rows(size_t(articles.size())), texts(size_t(articles.size()));
    std::vector<char> unread(size_t(articles.size()), 0);
    // A run's few pages are read at once; a backup made again is read on a few threads, as
    // reading and cutting its pages is most of the work.
    const int threads = articles.size() < 64 ? 1 : int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    ParallelFor(articles.size(), threads, [&](qsizetype i) {
        const CatalogueRecord record = ReadCatalogueRecord(layout, articles[i]);
        rows[size_t(i)] = CatalogueRowLine(record);
        texts[size_t(i)] = CatalogueTextLine(record);
        unread[size_t(i)] = record.unread;
    });
    auto list = [](std::vector<QByteArray> &v) {
        return QList<QByteArray>(std::make_move_iterator(v.begin()), std::make_move_iterator(v.end()));
    };
    QStringList unreadNames;
    for (qsizetype i = 0; i < articles.size(); ++i) {
        if (unread[size_t(i)])
            unreadNames.append(articles[i].fileName());
    }
    return {list(rows), list(texts), unreadNames};
}

namespace {

// Adds the new parts after those written, merged as WriteCatalogueParts says, and writes them.
Result<PartsAdded> addParts(const QString &folder, PartKind kind, QList<Pending> &&added, QList<CataloguePart> &written,
                            int &nextPart)
{
    QList<Pending> parts;
    for (const CataloguePart &part : written)
        parts.append({part, {}, true});
    for (Pending &chunk : added) {
        parts.append(std::move(chunk));
        if (!mergeTail(folder, kind, parts))
            return PartsAdded::Damaged;
    }
    const QByteArray head = CataloguePartHead(kind), foot = CataloguePartFoot();
    written.clear();
    for (Pending &p : parts) {
        if (!p.onDisk) {
            if (p.drafted) {
                p.part.sha1 = p.drafted->sha1;
                p.part.bytes = p.drafted->bytes;
            } else {
                QCryptographicHash sha1(QCryptographicHash::Sha1);
                sha1.addData(head);
                sha1.addData(p.body);
                sha1.addData(foot);
                p.part.sha1 = QString::fromLatin1(sha1.result().toHex());
                p.part.bytes = head.size() + p.body.size() + foot.size();
            }
            // A name no file has: a file the current manifest names is never changed.
            for (;;) {
                p.part.file
                    = CataloguePartPrefix(kind) + QStringLiteral("%1.js").arg(nextPart++, 6, 10, QLatin1Char('0'));
                const QString path = folder + QLatin1Char('/') + p.part.file;
                const Result<CreateOutcome> created
                    = p.drafted ? nameDrafted(*p.drafted, path) : CreateFileOnce(path, {head, p.body, foot});
                if (!created)
                    return Failure{created.error()};
                if (*created == CreateOutcome::Created) {
                    p.part.time = CataloguePartTime(QFileInfo(path));
                    break;
                }
            }
        }
        written.append(p.part);
    }
    return PartsAdded::Written;
}

}  // namespace

Result<PartsAdded> WriteCatalogueParts(const QString &folder, PartKind kind, const QList<QByteArray> &lines,
                                       QList<CataloguePart> &written, int &nextPart)
{
    QList<Pending> added;
    for (qsizetype at = 0; at < lines.size(); at += CatalogueFiles::partRecords) {
        Pending chunk;
        const qsizetype end = qMin(lines.size(), at + CatalogueFiles::partRecords);
        chunk.part.count = end - at;
        for (qsizetype i = at; i < end; ++i)
            chunk.body += lines[i];
        added.append(std::move(chunk));
    }
    return addParts(folder, kind, std::move(added), written, nextPart);
}

Result<PartsAdded> AddDraftedPart(const QString &folder, PartKind kind, qint64 count, const DraftedFile &file,
                                  QList<CataloguePart> &written, int &nextPart)
{
    Pending drafted;
    drafted.part.count = count;
    drafted.drafted = &file;
    return addParts(folder, kind, {std::move(drafted)}, written, nextPart);
}

Result<PartsAdded> AddCatalogueArticles(const BackupLayout &layout, const QString &folder,
                                        const QList<SavedArticle> &some, CatalogueManifest &manifest,
                                        CatalogueDraft *draft)
{
    if (!QDir().mkpath(folder))
        return Failure{QStringLiteral("无法创建文件夹 %1").arg(folder)};
    // The run that saved them drafted their data as it went, most often: nothing to read.
    const DraftedPart *drafted = draft ? draft->partFor(layout, some) : nullptr;
    const CatalogueLines lines = drafted ? CatalogueLines{} : ReadCatalogueRecords(layout, some);
    for (const PartKind kind : {PartKind::Rows, PartKind::Texts}) {
        QList<CataloguePart> &parts = kind == PartKind::Rows ? manifest.parts : manifest.texts;
        const Result<PartsAdded> written = drafted
            ? AddDraftedPart(folder, kind, drafted->count, kind == PartKind::Rows ? drafted->rows : drafted->texts,
                             parts, manifest.nextPart)
            : WriteCatalogueParts(folder, kind, kind == PartKind::Rows ? lines.rows : lines.texts, parts,
                                  manifest.nextPart);
        if (!written || *written == PartsAdded::Damaged)
            return written;
    }
    manifest.unread += lines.unread;
    return PartsAdded::Written;
}

QSet<QString> ListedCatalogueParts(const QString &folder)
{
    QSet<QString> listed;
    const std::optional<QByteArray> bytes = ReadPlainFile(folder + QLatin1Char('/') + CatalogueFiles::manifestName);
    if (const std::optional<CatalogueManifest> manifest = bytes ? ParseCatalogueManifest(*bytes) : std::nullopt) {
        for (const CataloguePart &part : manifest->parts + manifest->texts)
            listed.insert(part.file);
    }
    return listed;
}

void RemoveUnlistedParts(const QString &folder, const CatalogueManifest &manifest, const QSet<QString> &listedBefore)
{
    QSet<QString> listed;
    for (const CataloguePart &part : manifest.parts + manifest.texts)
        listed.insert(part.file);
    for (const PartKind kind : {PartKind::Rows, PartKind::Texts}) {
        const QString prefix = CataloguePartPrefix(kind);
        const QRegularExpression own(QLatin1Char('^') + prefix + QStringLiteral("[0-9]{6,}\\.js$"));
        const QByteArray head = CataloguePartHead(kind);
        for (const QString &name : QDir(folder).entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::System)) {
            const QString path = folder + QLatin1Char('/') + name;
            if (listed.contains(name) || NotPlainFile(path) || !own.match(name).hasMatch())
                continue;
            if (!listedBefore.contains(name)) {
                PlainFile file(path);
                if (!file.open(QIODevice::ReadOnly) || file.read(head.size()) != head)
                    continue;
            }
            QFile::remove(path);
        }
    }
}

}  // namespace quelmark
