#include "EpubBook.h"

#include "BookSources.h"
#include "ChapterQueue.h"
#include "CopyFileWrite.h"
#include "DurableBatch.h"
#include "EpubArchive.h"
#include "EpubPackage.h"
#include "EpubRecord.h"
#include "IndexCursor.h"
#include "MemoryBudget.h"
#include "PlainFile.h"
#include "SavedArticleId.h"
#include "SavedArticles.h"
#include "XhtmlChapter.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

namespace quelmark {
namespace {

// Names how the book is made from its sources: a book of another making is made again.
const QByteArray making = "quelmark-epub 2";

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

// The saved pages the book is made from: each article once, and the state of its page.
struct BookPages {
    QList<SavedArticle> saved;
    QList<std::optional<FileState>> pages;  // in saved's order
    qint64 newest = -1;                     // the newest page's modification time (ns)
};

BookPages pagesOf(const BackupIndex &index)
{
    BookPages now;
    now.saved = onceEach(index.articles());
    now.pages.reserve(now.saved.size());
    for (const SavedArticle &a : now.saved) {
        now.pages.append(StateOf(index.layout().articleFolder() + QLatin1Char('/') + a.fileName()));
        if (now.pages.last())
            now.newest = qMax(now.newest, now.pages.last()->modifyTime);
    }
    return now;
}

// What the book is made from besides its pages, as one hash: the making and the blog's address.
QString sourcesDigest(const QString &source)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(making + '\n' + source.toUtf8() + '\n', QCryptographicHash::Sha1).toHex());
}

// Why a book made again is mended, when nothing it is made of changed yet it is not what it
// should be, or it was made without an article; empty otherwise.
QString mendingOf(const CopyState &state)
{
    if (state.sameSources && state.there && !state.asRecorded)
        return QStringLiteral("文件与它的记录不符");
    if (state.record && state.there && !state.record->complete)
        return QStringLiteral("上次缺了文章");
    return {};
}

BookFacts factsOf(const BackupLayout &layout, const QString &source, qint64 newest)
{
    BookFacts facts;
    facts.blogName = QUrl::fromPercentEncoding(layout.userName.toUtf8());
    facts.title = facts.blogName + QStringLiteral("的博客");
    facts.identifier = BookIdentifier(layout.userName);
    // The blog's address as this run knows it: the service's, or the --base it was given.
    facts.source = source;
    // The newest page's time, not the clock's: the same backup makes the same book, byte for byte.
    facts.modified
        = newest >= 0 ? QDateTime::fromMSecsSinceEpoch(newest / 1'000'000, Qt::UTC) : QDateTime::currentDateTimeUtc();
    return facts;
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

// The chapters of one book, made on work threads, each under the memory budget that article
// pages in flight share: a blog of long articles makes its chapters a few at a time, not eight
// of them at once. A chapter made holds its memory until it is written; one that waits for
// memory gives up once the book is no longer being written (a chapter failed, the disk is full),
// as the chapters made ahead that hold it will never be written.
class ChapterMaking {
public:
    ChapterMaking(const BackupLayout &layout, BookSources &sources, const BookPages &now)
        : layout(layout)
        , sources(sources)
        , now(now)
    {
    }

    MadeChapter make(qsizetype k)
    {
        MadeChapter m;
        const QString path = layout.articleFolder() + QLatin1Char('/') + now.saved[k].fileName();
        try {
            m.memory = std::make_unique<MemoryReservation>();
            if (!reserve(k, *m.memory))
                return m;
            makeFromPage(path, k, m);
            m.memory->shrinkTo(m.chapter.xhtml.size());
        } catch (const std::bad_alloc &) {
            m.chapter = {};
            m.failure = QStringLiteral("%1（内存不够）").arg(path);
        }
        return m;
    }

    std::atomic<bool> abandoned{false};  // the book is no longer being written

private:
    // The chapter's memory, taken in its turn; false when the book was abandoned meanwhile.
    bool reserve(qsizetype k, MemoryReservation &memory)
    {
        turns.waitFor(k);
        const auto next = qScopeGuard([&] { turns.done(k); });
        const qint64 wanted = chapterMemory(now.pages[k] ? now.pages[k]->bytes : 0);
        while (!memory.tryGrowTo(wanted)) {
            if (abandoned)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    void makeFromPage(const QString &path, qsizetype k, MadeChapter &m)
    {
        PlainFile page(path);
        if (!page.open(QIODevice::ReadOnly)) {
            m.problem = QStringLiteral("电子书中缺了一篇文章：%1（%2）").arg(page.fileName(), page.errorString());
            return;
        }
        const qint64 size = page.size();
        const QByteArray bytes = page.readAll();
        if (bytes.size() != size) {
            m.failure = QStringLiteral("%1 读不全（%2）").arg(path, page.errorString());
            return;
        }
        m.chapter = MakeChapter(bytes, now.saved[k].ownTitle(), sources.targetsFor(m.pictures),
                                QStringLiteral("../book.css"));
        if (!m.chapter.failure.isEmpty())
            m.failure = QStringLiteral("%1（%2）").arg(path, m.chapter.failure);
    }

    const BackupLayout &layout;
    BookSources &sources;
    const BookPages &now;
    ChapterTurns turns;
};

// One build of the book into a file: its fixed entries, the chapters in the index's order, the
// pictures they show, then the cover, the tables and the package in reading order.
class BookBuild {
public:
    BookBuild(const BackupLayout &layout, BookSources &sources, const BookPages &now, BookFacts facts)
        : layout(layout)
        , sources(sources)
        , now(now)
        , facts(std::move(facts))
    {
    }

    Status write(const QString &temp)
    {
        if (Status s = writeStart(temp); !s)
            return s;
        if (Status s = writeChapters(); !s)
            return s;
        if (Status s = writePictures(); !s)
            return s;
        // Oldest first by the article's own date; the undated after them, as the index lists them.
        std::stable_sort(chapters.begin(), chapters.end(), [](const BookChapter &a, const BookChapter &b) {
            if (a.time.isValid() != b.time.isValid())
                return a.time.isValid();
            return a.time.isValid() && a.time < b.time;
        });
        if (Status s = writeTables(); !s)
            return s;
        return zip.close();
    }

    QStringList leftOut;  // a line for each article that could not be read, and is not in it

private:
    Status writeStart(const QString &temp)
    {
        if (Status s = zip.open(temp, facts.modified); !s)
            return s;
        if (Status s = zip.begin(QStringLiteral("mimetype"), false); !s)
            return s;
        if (Status s = zip.write("application/epub+zip"); !s)
            return s;
        if (Status s = zip.end(); !s)
            return s;
        if (Status s = zip.add(QStringLiteral("META-INF/container.xml"), ContainerXml()); !s)
            return s;
        return zip.add(QStringLiteral("EPUB/book.css"), BookStyleSheet());
    }

    Status writeChapters()
    {
        ChapterMaking making(layout, sources, now);
        ChapterQueue<MadeChapter> made(now.saved.size(), [&making](qsizetype k) { return making.make(k); });
        // Destroyed before the queue, which waits for the chapters being made.
        const auto giveUp = qScopeGuard([&making] { making.abandoned = true; });
        for (qsizetype k = 0; k < now.saved.size(); ++k) {
            const MadeChapter m = made.take(k);
            if (!m.failure.isEmpty())
                return Failure{m.failure};
            if (!m.problem.isEmpty()) {
                leftOut.append(m.problem);
                continue;
            }
            const int number = int(k) + 1;
            if (Status s = zip.add(QStringLiteral("EPUB/text/c%1.xhtml").arg(number), m.chapter.xhtml); !s)
                return s;
            chapters.append({number, m.chapter.title, m.chapter.heading.time});
            // Each picture once, in the order the chapters first show them.
            for (const BookPicture &p : m.pictures) {
                if (!inBook.contains(p.fileName())) {  // one entry a name, whatever its source's ending
                    inBook.insert(p.fileName());
                    pictures.append(p);
                }
            }
        }
        return {};
    }

    Status writePictures()
    {
        for (const BookPicture &p : pictures) {
            if (Status s = zip.addFile(QStringLiteral("EPUB/images/") + p.fileName(),
                                       layout.imageFolder() + QLatin1Char('/') + p.source);
                !s)
                return s;
        }
        return {};
    }

    Status writeTables()
    {
        if (Status s = zip.add(QStringLiteral("EPUB/cover.xhtml"), CoverPage(facts, chapters)); !s)
            return s;
        const BookSink sink = [&](QByteArray &pending) -> Status {
            Status s = zip.write(pending);
            pending.clear();
            return s;
        };
        const std::pair<QString, std::function<Status()>> documents[] = {
            {QStringLiteral("EPUB/nav.xhtml"), [&] { return WriteNavigation(facts, chapters, sink); }},
            {QStringLiteral("EPUB/toc.ncx"), [&] { return WriteNcx(facts, chapters, sink); }},
            {QStringLiteral("EPUB/package.opf"), [&] { return WritePackage(facts, chapters, pictures, sink); }},
        };
        for (const auto &[name, document] : documents) {
            if (Status s = zip.begin(name, true); !s)
                return s;
            if (Status s = document(); !s)
                return s;
            if (Status s = zip.end(); !s)
                return s;
        }
        return {};
    }

    const BackupLayout &layout;
    BookSources &sources;
    const BookPages &now;
    const BookFacts facts;
    EpubArchive zip;
    QList<BookChapter> chapters;
    QList<BookPicture> pictures;
    QSet<QString> inBook;
};

}  // namespace

QString EpubFile(const BackupLayout &layout)
{
    return layout.userFolder() + QLatin1Char('/') + layout.folderName + QStringLiteral(".epub");
}

Status RefreshEpub(const BackupLayout &layout, const ServiceHosts &serviceHosts, const QString &baseAddress,
                   bool runListed, QStringList *notes)
{
    return RefreshEpub(BackupIndex(layout), serviceHosts, baseAddress, runListed, notes);
}

Status RefreshEpub(const BackupIndex &index, const ServiceHosts &serviceHosts, const QString &baseAddress,
                   bool runListed, QStringList *notes)
{
    const BackupLayout &layout = index.layout();
    const CopyFile book{EpubFile(layout), BookRecordFile(layout), QStringLiteral("电子书"),
                        QStringLiteral("电子书没有写成：%1，%2")};
    // A link in the book's place is neither followed nor replaced.
    if (NotPlainFile(book.path) == symbolicLinkReason)
        return Failure{book.failedLine.arg(book.path, symbolicLinkReason)};
    const QString source = baseAddress + layout.userName;
    const CopySources from = CopySourcesNow(index, sourcesDigest(source));
    const CopyState state = CopyStateNow(book, from, index);
    if (!runListed && state.upToDate()) {
        KeepRecordCurrent(book, *state.record, from);
        return {};
    }
    const BookPages now = pagesOf(index);
    BookSources sources(layout, serviceHosts, baseAddress, now.saved);
    BookBuild build(layout, sources, now, factsOf(layout, source, now.newest));
    const Status written = WriteCopyFile(book, [&](const QString &temp, BookRecord &made) {
        made.sources = from;
        const Status s = build.write(temp);
        made.complete = build.leftOut.isEmpty();
        return s;
    });
    if (const QString mending = mendingOf(state); written && build.leftOut.isEmpty() && !mending.isEmpty() && notes)
        notes->append(QStringLiteral("电子书已修好：%1（%2）").arg(book.path, mending));
    return CopyRefreshed(build.leftOut, written);
}

}  // namespace quelmark
