#include "EpubBook.h"

#include "BookSources.h"
#include "ChapterQueue.h"
#include "DurableBatch.h"
#include "EpubArchive.h"
#include "EpubPackage.h"
#include "EpubRecord.h"
#include "MemoryBudget.h"
#include "PlainFile.h"
#include "SavedArticleId.h"
#include "SavedArticles.h"
#include "XhtmlChapter.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>
#include <QSet>
#include <QUrl>

#include <cstring>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <unistd.h>

namespace quelmark {
namespace {

// Flushes the file at path (or the folder) to the disk.
bool syncPath(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Names how the book is made from its sources: a book of another making is made again.
const QByteArray making = "quelmark-epub 2";

// What the book is made from, as one hash: the making, the blog's address, every page that is a
// chapter (its name, size and modification time, in order) and the picture folder's time (a
// picture saved later changes what a chapter shows).
QString sourcesDigest(const QString &source, const BackupLayout &layout, const QList<SavedArticle> &saved,
                      const QList<std::optional<FileState>> &pages)
{
    QCryptographicHash sha1(QCryptographicHash::Sha1);
    sha1.addData(making + '\n' + source.toUtf8() + '\n');
    for (qsizetype k = 0; k < saved.size(); ++k) {
        const std::optional<FileState> &page = pages[k];
        sha1.addData(saved[k].fileName().toUtf8() + '\0' + QByteArray::number(page ? page->bytes : -1) + '\0'
                     + QByteArray::number(page ? page->modifyTime : -1) + '\n');
    }
    const QDateTime images = QFileInfo(layout.imageFolder()).lastModified();
    sha1.addData("images " + QByteArray::number(images.isValid() ? images.toMSecsSinceEpoch() : -1) + '\n');
    return QString::fromLatin1(sha1.result().toHex());
}

// Each article once, by what names it, at its first row: a blog backed up under two base
// addresses lists its articles under both.
QList<SavedArticle> onceEach(QList<SavedArticle> saved)
{
    QSet<QString> seen;
    saved.removeIf([&seen](const SavedArticle &a) {
        const QString id = SavedArticleId(a.webURL);
        if (seen.contains(id))
            return true;
        seen.insert(id);
        return false;
    });
    return saved;
}

// The memory a chapter takes while it is made from a page of pageBytes: the page, libxml2's tree
// of it and the chapter written from the tree, with room to spare (a page of short paragraphs
// makes a tree several times its size; docs/ebook.md has the figures).
qint64 chapterMemory(qint64 pageBytes) { return 10 * qMax<qint64>(pageBytes, 0) + 256 * 1024; }

// Chapters take their memory from the budget in their order, so that a later chapter never holds
// what an earlier one waits for while the book waits for the earlier one.
class ChapterTurns {
public:
    void waitFor(qsizetype k)
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return next == k; });
    }
    void done(qsizetype k)
    {
        {
            std::lock_guard lock(mutex);
            next = k + 1;
        }
        changed.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    qsizetype next = 0;
};

// One article's chapter, made on a worker thread.
struct MadeChapter {
    QString problem;  // why the page could not be read; empty when it was
    QString failure;  // why no chapter could be made of a page that was read (no memory): no book
    Chapter chapter;
    QList<BookPicture> pictures;
    std::unique_ptr<MemoryReservation> memory;  // what the chapter holds until it is written
};

// why is worded for the log, with the system's or the library's text in brackets.
QString problem(const QString &file, const QString &why)
{
    return QStringLiteral("电子书没有写成：%1，%2").arg(file, why);
}

QString systemText() { return QString::fromLocal8Bit(std::strerror(errno)); }

}  // namespace

QString EpubFile(const BackupLayout &layout)
{
    return layout.userFolder() + QLatin1Char('/') + layout.folderName + QStringLiteral(".epub");
}

EpubRefresh RefreshEpub(const BackupLayout &layout, const ServiceHosts &serviceHosts, const QString &baseAddress,
                        bool runListed)
{
    EpubRefresh said;
    const QList<SavedArticle> saved = onceEach(SavedArticles(layout));
    QList<std::optional<FileState>> pages;
    pages.reserve(saved.size());
    qint64 newest = -1;
    for (const SavedArticle &a : saved) {
        pages.append(StateOf(layout.articleFolder() + QLatin1Char('/') + a.fileName()));
        if (pages.last())
            newest = qMax(newest, pages.last()->modifyTime);
    }
    const QString bookPath = EpubFile(layout);
    // A link in the book's place is neither followed nor replaced.
    if (NotPlainFile(bookPath) == symbolicLinkReason) {
        said.problems.append(problem(bookPath, symbolicLinkReason));
        return said;
    }
    const QString recordPath = BookRecordFile(layout);
    const QString source = baseAddress + layout.userName;
    const QString madeFrom = sourcesDigest(source, layout, saved, pages);
    // The book is up to date when it is the file its record names, made whole from these sources.
    PlainFile recordFile(recordPath);
    const std::optional<BookRecord> record = StateOf(recordPath) && recordFile.open(QIODevice::ReadOnly)
        ? ParseBookRecord(recordFile.readAll())
        : std::nullopt;
    recordFile.close();
    const bool bookThere = StateOf(bookPath).has_value();
    const bool sameSources = record && record->sources == madeFrom;
    const bool asRecorded = record && bookThere && BookIsRecorded(bookPath, *record);
    if (!runListed && sameSources && asRecorded && record->complete) {
        // Found whole by its bytes (a copy of the backup gives the book another inode and change
        // time): the record takes them, so that the next run need not read the book again.
        const std::optional<FileState> state = StateOf(bookPath);
        if (state && (state->changeTime != record->changeTime || state->inode != record->inode)) {
            BookRecord again = *record;
            again.changeTime = state->changeTime;
            again.inode = state->inode;
            // A record not written is only a book read again next time.
            static_cast<void>(ReplaceFileWhole(recordPath, BookRecordBytes(again)));
        }
        return said;
    }
    // Nothing it is made of changed, yet it is not what it should be, or it was made without an
    // article: the mending is said once.
    QString mending;
    if (sameSources && bookThere && !asRecorded)
        mending = QStringLiteral("文件与它的记录不符");
    else if (record && bookThere && !record->complete)
        mending = QStringLiteral("上次缺了文章");

    QStringList &problems = said.problems;
    // A build that was cut off (the machine went down) leaves its temporary file: it goes now.
    const QString tempPrefix = QLatin1Char('.') + layout.folderName + QStringLiteral(".epub.");
    QDir folder(layout.userFolder());
    for (const QString &left :
         folder.entryList({tempPrefix + QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden | QDir::System))
        folder.remove(left);
    const QString temp = layout.userFolder() + QLatin1Char('/') + tempPrefix
        + QString::number(QCoreApplication::applicationPid()) + QStringLiteral(".tmp");

    BookFacts facts;
    facts.blogName = QUrl::fromPercentEncoding(layout.userName.toUtf8());
    facts.title = facts.blogName + QStringLiteral("的博客");
    facts.identifier = BookIdentifier(layout.userName);
    // The blog's address as this run knows it: the service's, or the --base it was given.
    facts.source = source;
    // The newest page's time, not the clock's: the same backup makes the same book, byte for byte.
    facts.modified
        = newest >= 0 ? QDateTime::fromMSecsSinceEpoch(newest / 1'000'000, Qt::UTC) : QDateTime::currentDateTimeUtc();

    EpubArchive zip;
    BookSources sources(layout, serviceHosts, baseAddress, saved);
    QList<BookChapter> chapters;
    QList<BookPicture> pictures;
    QSet<QString> inBook;
    bool complete = true;
    auto write = [&]() -> Status {
        if (Status s = zip.Open(temp, facts.modified); !s)
            return s;
        if (Status s = zip.Begin(QStringLiteral("mimetype"), false); !s)
            return s;
        if (Status s = zip.Write("application/epub+zip"); !s)
            return s;
        if (Status s = zip.End(); !s)
            return s;
        if (Status s = zip.Add(QStringLiteral("META-INF/container.xml"), ContainerXml()); !s)
            return s;
        if (Status s = zip.Add(QStringLiteral("EPUB/book.css"), BookStyleSheet()); !s)
            return s;
        // Each chapter is made under the memory budget that article pages in flight share: a
        // blog of long articles makes its chapters a few at a time, not eight of them at once.
        // A chapter made holds its memory until it is written; one that waits for memory gives up
        // once the book is no longer being written (a chapter failed, the disk is full), as the
        // chapters made ahead that hold it will never be written.
        ChapterTurns turns;
        std::atomic<bool> abandoned{false};
        ChapterQueue<MadeChapter> made(saved.size(), [&](qsizetype k) {
            MadeChapter m;
            const QString path = layout.articleFolder() + QLatin1Char('/') + saved[k].fileName();
            try {
                m.memory = std::make_unique<MemoryReservation>();
                {
                    turns.waitFor(k);
                    const auto next = qScopeGuard([&] { turns.done(k); });
                    const qint64 wanted = chapterMemory(pages[k] ? pages[k]->bytes : 0);
                    while (!m.memory->tryGrowTo(wanted)) {
                        if (abandoned)
                            return m;
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    }
                }
                PlainFile page(path);
                if (!page.open(QIODevice::ReadOnly)) {
                    m.problem
                        = QStringLiteral("电子书中缺了一篇文章：%1（%2）").arg(page.fileName(), page.errorString());
                    return m;
                }
                const qint64 size = page.size();
                const QByteArray bytes = page.readAll();
                if (bytes.size() != size) {
                    m.failure = QStringLiteral("%1 读不全（%2）").arg(path, page.errorString());
                    return m;
                }
                m.chapter
                    = MakeChapter(bytes, saved[k].title, sources.TargetsFor(m.pictures), QStringLiteral("../book.css"));
                if (!m.chapter.failure.isEmpty())
                    m.failure = QStringLiteral("%1（%2）").arg(path, m.chapter.failure);
                m.memory->shrinkTo(m.chapter.xhtml.size());
            } catch (const std::bad_alloc &) {
                m.chapter = {};
                m.failure = QStringLiteral("%1（内存不够）").arg(path);
            }
            return m;
        });
        // Destroyed before the queue, which waits for the chapters being made.
        const auto giveUp = qScopeGuard([&] { abandoned = true; });
        for (qsizetype k = 0; k < saved.size(); ++k) {
            const MadeChapter m = made.Take(k);
            if (!m.failure.isEmpty())
                return Failure{m.failure};
            if (!m.problem.isEmpty()) {
                problems.append(m.problem);
                complete = false;
                continue;
            }
            const int number = int(k) + 1;
            if (Status s = zip.Add(QStringLiteral("EPUB/text/c%1.xhtml").arg(number), m.chapter.xhtml); !s)
                return s;
            chapters.append({number, m.chapter.title, m.chapter.heading.time});
            // Each picture once, in the order the chapters first show them.
            for (const BookPicture &p : m.pictures) {
                if (!inBook.contains(p.FileName())) {  // one entry a name, whatever its source's ending
                    inBook.insert(p.FileName());
                    pictures.append(p);
                }
            }
        }
        for (const BookPicture &p : pictures) {
            if (Status s = zip.AddFile(QStringLiteral("EPUB/images/") + p.FileName(),
                                       layout.imageFolder() + QLatin1Char('/') + p.source);
                !s)
                return s;
        }
        // Oldest first by the article's own date; the undated after them, as the index lists them.
        std::stable_sort(chapters.begin(), chapters.end(), [](const BookChapter &a, const BookChapter &b) {
            if (a.time.isValid() != b.time.isValid())
                return a.time.isValid();
            return a.time.isValid() && a.time < b.time;
        });
        if (Status s = zip.Add(QStringLiteral("EPUB/cover.xhtml"), CoverPage(facts, chapters)); !s)
            return s;
        const BookSink sink = [&](QByteArray &pending) -> Status {
            Status s = zip.Write(pending);
            pending.clear();
            return s;
        };
        const std::pair<QString, std::function<Status()>> documents[] = {
            {QStringLiteral("EPUB/nav.xhtml"), [&] { return WriteNavigation(facts, chapters, sink); }},
            {QStringLiteral("EPUB/toc.ncx"), [&] { return WriteNcx(facts, chapters, sink); }},
            {QStringLiteral("EPUB/package.opf"), [&] { return WritePackage(facts, chapters, pictures, sink); }},
        };
        for (const auto &[name, document] : documents) {
            if (Status s = zip.Begin(name, true); !s)
                return s;
            if (Status s = document(); !s)
                return s;
            if (Status s = zip.End(); !s)
                return s;
        }
        return zip.Close();
    };
    Status written = Failure{QString()};
    try {
        written = write();
    } catch (const std::bad_alloc &) {
        written = Failure{QStringLiteral("内存不够")};
    }
    if (written && !syncPath(temp))
        written = Failure{QStringLiteral("无法写到磁盘上（%1）").arg(systemText())};
    BookRecord made;
    made.sources = madeFrom;
    made.complete = complete;
    if (written) {
        made.sha1 = FileSha1(temp);
        if (made.sha1.isEmpty())
            written = Failure{QStringLiteral("写成的电子书读不回来")};
    }
    if (written && ::rename(QFile::encodeName(temp).constData(), QFile::encodeName(bookPath).constData()) != 0)
        written = Failure{QStringLiteral("无法用新的电子书换下旧的（%1）").arg(systemText())};
    if (!written) {
        QFile::remove(temp);
        problems.append(problem(bookPath, written.error()));
        return said;
    }
    syncPath(layout.userFolder());
    // The record last: a book without it (or with an old one) is made again next time.
    if (const std::optional<FileState> state = StateOf(bookPath)) {
        made.bytes = state->bytes;
        made.changeTime = state->changeTime;
        made.inode = state->inode;
    }
    if (Status s = ReplaceFileWhole(recordPath, BookRecordBytes(made)); !s)
        problems.append(problem(recordPath, s.error()));
    if (!mending.isEmpty() && complete)
        said.notes.append(QStringLiteral("电子书已修好：%1（%2）").arg(bookPath, mending));
    return said;
}

}  // namespace quelmark
