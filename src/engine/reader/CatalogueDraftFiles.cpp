#include "CatalogueDraftFiles.h"

#include "CatalogueManifest.h"
#include "WriteAll.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quelmark {
namespace {

// A file without a name in folder, for reading and writing; -1 when the file system has none
// such, or /proc is not there to name it by.
int unnamedFile(const QString &folder)
{
    if (::access("/proc/self/fd", F_OK) != 0)
        return -1;
    return ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
}

void addArticle(QCryptographicHash &sha1, const SavedArticle &article)
{
    const QString fileName = article.fileName();
    for (const QString *text : {&article.webURL, &article.title, &fileName}) {
        const qint64 size = text->size();
        sha1.addData(QByteArrayView(reinterpret_cast<const char *>(&size), sizeof size));
        sha1.addData(QByteArrayView(reinterpret_cast<const char *>(text->utf16()), size * 2));
    }
}

// The disk starts writing a pair's bytes this often, so that making it durable at its end
// (with the run's last page, for the last pair) finds little left to write.
constexpr qint64 writeBackBytes = 4 << 20;

}  // namespace

std::optional<PageIdentity> PageIdentityOf(const QString &path)
{
    // The change time, not the modification time: a page written over in place by a copy that
    // keeps times (cp -p, rsync --inplace, a restore) gets its modification time back, and
    // only the system sets the change time.
    struct stat s {};
    if (::stat(QFile::encodeName(path).constData(), &s) != 0)
        return std::nullopt;
    return PageIdentity{qint64(s.st_dev), qint64(s.st_ino), qint64(s.st_size),
                        qint64(s.st_ctim.tv_sec) * 1'000'000'000 + s.st_ctim.tv_nsec};
}

CatalogueDraftFiles::CatalogueDraftFiles(const QString &folder)
{
    drafted.rows.fd = unnamedFile(folder);
    drafted.texts.fd = drafted.rows.fd < 0 ? -1 : unnamedFile(folder);
    broken = drafted.texts.fd < 0 || !append(drafted.rows, rowsSha1, DataFileHead(DataKind::Rows))
        || !append(drafted.texts, textsSha1, DataFileHead(DataKind::Texts));
}

CatalogueDraftFiles::~CatalogueDraftFiles()
{
    for (const int fd : {drafted.rows.fd, drafted.texts.fd}) {
        if (fd >= 0)
            ::close(fd);
    }
}

bool CatalogueDraftFiles::append(DraftedFile &file, QCryptographicHash &sha1, QByteArrayView bytes)
{
    if (broken || !WriteAll(file.fd, bytes))
        return false;
    sha1.addData(bytes);
    file.bytes += bytes.size();
    return true;
}

void CatalogueDraftFiles::add(const SavedArticle &article, const PageIdentity &page, const QByteArray &row,
                              const QByteArray &text)
{
    broken = broken || !append(drafted.rows, rowsSha1, row) || !append(drafted.texts, textsSha1, text);
    addArticle(articlesSha1, article);
    pages.append(page);
    unflushed += row.size() + text.size();
    if (!broken && unflushed >= writeBackBytes) {
        unflushed = 0;
        for (const int fd : {drafted.rows.fd, drafted.texts.fd})
            ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    }
}

bool CatalogueDraftFiles::close()
{
    broken = broken || !append(drafted.rows, rowsSha1, DataFileFoot())
        || !append(drafted.texts, textsSha1, DataFileFoot());
    // Durable before the refresh may give it a name.
    broken = broken || ::fdatasync(drafted.rows.fd) != 0 || ::fdatasync(drafted.texts.fd) != 0;
    if (broken)
        return false;
    drafted.count = pages.size();
    key = articlesSha1.result();
    drafted.rows.sha1 = QString::fromLatin1(rowsSha1.result().toHex());
    drafted.texts.sha1 = QString::fromLatin1(textsSha1.result().toHex());
    return true;
}

QByteArray CatalogueDraftFiles::keyOf(const QList<SavedArticle> &articles)
{
    QCryptographicHash sha1(QCryptographicHash::Sha1);
    for (const SavedArticle &article : articles)
        addArticle(sha1, article);
    return sha1.result();
}

bool CatalogueDraftFiles::holds(const BackupLayout &layout, const QList<SavedArticle> &wanted,
                                const QByteArray &wantedKey) const
{
    if (broken || wanted.size() != pages.size() || wantedKey != key)
        return false;
    for (qsizetype i = 0; i < wanted.size(); ++i) {
        // The key matched: the names are those the pair's lines were made with.
        if (PageIdentityOf(layout.articleFolder() + QLatin1Char('/') + wanted[i].fileName()) != pages[i])
            return false;
    }
    return true;
}

}  // namespace quelmark
