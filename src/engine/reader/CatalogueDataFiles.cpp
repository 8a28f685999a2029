#include "CatalogueDataFiles.h"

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

struct Pending {
    CatalogueDataFile dataFile;
    QByteArray body;  // the record lines, when not (yet) read from or written to disk
    bool onDisk = false;
    const DraftedFile *drafted = nullptr;  // where the lines are when drafted during the run
};

// The record lines of a data file on disk, when its bytes are those the manifest names.
std::optional<QByteArray> bodyOf(const QString &folder, DataKind kind, const CatalogueDataFile &dataFile)
{
    PlainFile file(folder + QLatin1Char('/') + dataFile.file);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    const QByteArray head = DataFileHead(kind), foot = DataFileFoot();
    if (bytes.size() != dataFile.bytes || !bytes.startsWith(head) || !bytes.endsWith(foot)
        || QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex() != dataFile.sha1.toLatin1())
        return std::nullopt;
    return bytes.mid(head.size(), bytes.size() - head.size() - foot.size());
}

// The record lines of a drafted data file, read back.
std::optional<QByteArray> draftedBody(DataKind kind, const DraftedFile &file)
{
    const qint64 head = DataFileHead(kind).size();
    QByteArray body(file.bytes - head - DataFileFoot().size(), Qt::Uninitialized);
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
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(file.fd);
    if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, QFile::encodeName(path).constData(), AT_SYMLINK_FOLLOW) == 0)
        return CreateOutcome::Created;
    if (errno == EEXIST)
        return CreateOutcome::AlreadyThere;
    return Failure{QString::fromLocal8Bit(std::strerror(errno))};
}

// Merges the last two while they are small and the earlier no bigger; false when a data file
// read for it is damaged.
bool mergeTail(const QString &folder, DataKind kind, QList<Pending> &dataFiles)
{
    while (dataFiles.size() >= 2) {
        const Pending &a = dataFiles[dataFiles.size() - 2];
        const Pending &b = dataFiles.back();
        if (a.dataFile.count > b.dataFile.count || a.dataFile.count + b.dataFile.count > CatalogueFiles::fileRecords)
            return true;
        Pending merged;
        merged.dataFile.count = a.dataFile.count + b.dataFile.count;
        for (const Pending *p : {&a, &b}) {
            if (!p->onDisk && !p->drafted) {
                merged.body += p->body;
                continue;
            }
            const std::optional<QByteArray> body
                = p->drafted ? draftedBody(kind, *p->drafted) : bodyOf(folder, kind, p->dataFile);
            if (!body)
                return false;
            merged.body += *body;
        }
        dataFiles.removeLast();
        dataFiles.back() = std::move(merged);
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

// Adds the new data files after those written, merged as WriteCatalogueDataFiles says, and writes them.
Result<FilesAdded> addDataFiles(const QString &folder, DataKind kind, QList<Pending> &&added,
                                QList<CatalogueDataFile> &written, int &nextFile)
{
    QList<Pending> dataFiles;
    for (const CatalogueDataFile &dataFile : written)
        dataFiles.append({dataFile, {}, true});
    for (Pending &chunk : added) {
        dataFiles.append(std::move(chunk));
        if (!mergeTail(folder, kind, dataFiles))
            return FilesAdded::Damaged;
    }
    const QByteArray head = DataFileHead(kind), foot = DataFileFoot();
    written.clear();
    for (Pending &p : dataFiles) {
        if (!p.onDisk) {
            if (p.drafted) {
                p.dataFile.sha1 = p.drafted->sha1;
                p.dataFile.bytes = p.drafted->bytes;
            } else {
                QCryptographicHash sha1(QCryptographicHash::Sha1);
                sha1.addData(head);
                sha1.addData(p.body);
                sha1.addData(foot);
                p.dataFile.sha1 = QString::fromLatin1(sha1.result().toHex());
                p.dataFile.bytes = head.size() + p.body.size() + foot.size();
            }
            // A name no file has: a file the current manifest names is never changed.
            for (;;) {
                p.dataFile.file
                    = DataFilePrefix(kind) + QStringLiteral("%1.js").arg(nextFile++, 6, 10, QLatin1Char('0'));
                const QString path = folder + QLatin1Char('/') + p.dataFile.file;
                const Result<CreateOutcome> created
                    = p.drafted ? nameDrafted(*p.drafted, path) : CreateFileOnce(path, {head, p.body, foot});
                if (!created)
                    return Failure{created.error()};
                if (*created == CreateOutcome::Created) {
                    p.dataFile.time = DataFileTime(QFileInfo(path));
                    break;
                }
            }
        }
        written.append(p.dataFile);
    }
    return FilesAdded::Written;
}

}  // namespace

Result<FilesAdded> WriteCatalogueDataFiles(const QString &folder, DataKind kind, const QList<QByteArray> &lines,
                                           QList<CatalogueDataFile> &written, int &nextFile)
{
    QList<Pending> added;
    for (qsizetype at = 0; at < lines.size(); at += CatalogueFiles::fileRecords) {
        Pending chunk;
        const qsizetype end = qMin(lines.size(), at + CatalogueFiles::fileRecords);
        chunk.dataFile.count = end - at;
        for (qsizetype i = at; i < end; ++i)
            chunk.body += lines[i];
        added.append(std::move(chunk));
    }
    return addDataFiles(folder, kind, std::move(added), written, nextFile);
}

Result<FilesAdded> AddDraftedFile(const QString &folder, DataKind kind, qint64 count, const DraftedFile &file,
                                  QList<CatalogueDataFile> &written, int &nextFile)
{
    Pending drafted;
    drafted.dataFile.count = count;
    drafted.drafted = &file;
    return addDataFiles(folder, kind, {std::move(drafted)}, written, nextFile);
}

Result<FilesAdded> AddCatalogueArticles(const BackupLayout &layout, const QString &folder,
                                        const QList<SavedArticle> &some, CatalogueManifest &manifest,
                                        CatalogueDraft *draft)
{
    if (!QDir().mkpath(folder))
        return Failure{QStringLiteral("无法创建文件夹 %1").arg(folder)};
    // The run that saved them drafted their data as it went, most often: nothing to read.
    const DraftedFiles *drafted = draft ? draft->filesFor(layout, some) : nullptr;
    const CatalogueLines lines = drafted ? CatalogueLines{} : ReadCatalogueRecords(layout, some);
    for (const DataKind kind : {DataKind::Rows, DataKind::Texts}) {
        QList<CatalogueDataFile> &dataFiles = kind == DataKind::Rows ? manifest.rowFiles : manifest.textFiles;
        const Result<FilesAdded> written = drafted
            ? AddDraftedFile(folder, kind, drafted->count, kind == DataKind::Rows ? drafted->rows : drafted->texts,
                             dataFiles, manifest.nextFile)
            : WriteCatalogueDataFiles(folder, kind, kind == DataKind::Rows ? lines.rows : lines.texts, dataFiles,
                                      manifest.nextFile);
        if (!written || *written == FilesAdded::Damaged)
            return written;
    }
    manifest.unread += lines.unread;
    return FilesAdded::Written;
}

QSet<QString> ListedDataFiles(const QString &folder)
{
    QSet<QString> listed;
    const std::optional<QByteArray> bytes = ReadPlainFile(folder + QLatin1Char('/') + CatalogueFiles::manifestName);
    if (const std::optional<CatalogueManifest> manifest = bytes ? ParseCatalogueManifest(*bytes) : std::nullopt) {
        for (const CatalogueDataFile &dataFile : manifest->rowFiles + manifest->textFiles)
            listed.insert(dataFile.file);
    }
    return listed;
}

void RemoveUnlistedDataFiles(const QString &folder, const CatalogueManifest &manifest,
                             const QSet<QString> &listedBefore)
{
    QSet<QString> listed;
    for (const CatalogueDataFile &dataFile : manifest.rowFiles + manifest.textFiles)
        listed.insert(dataFile.file);
    for (const DataKind kind : {DataKind::Rows, DataKind::Texts}) {
        const QString prefix = DataFilePrefix(kind);
        const QRegularExpression own(QLatin1Char('^') + prefix + QStringLiteral("[0-9]{6,}\\.js$"));
        const QByteArray head = DataFileHead(kind);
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
