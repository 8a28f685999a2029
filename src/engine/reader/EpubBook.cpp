#include "EpubBook.h"

#include "BookSources.h"
#include "ChapterQueue.h"
#include "EpubArchive.h"
#include "EpubPackage.h"
#include "SavedArticles.h"
#include "XhtmlChapter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QUrl>

#include <cstring>
#include <exception>

#include <algorithm>
#include <fcntl.h>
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

// The book is out of date when something it is made of is newer than it.
bool upToDate(const QFileInfo &book, const BackupLayout &layout, const QList<QDateTime> &pageTimes)
{
    if (!book.exists())
        return false;
    const QDateTime written = book.lastModified();
    for (const QString &folder : {layout.articleFolder(), layout.imageFolder()}) {
        const QFileInfo f(folder);
        if (f.exists() && f.lastModified() > written)
            return false;
    }
    return std::none_of(pageTimes.cbegin(), pageTimes.cend(), [&](const QDateTime &t) { return t > written; });
}

// One article's chapter, made on a worker thread.
struct MadeChapter {
    QString problem;  // why the page could not be read; empty when it was
    Chapter chapter;
    QList<BookPicture> pictures;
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

Result<EpubWritten> RefreshEpub(const BackupLayout &layout, const ServiceHosts &serviceHosts, bool runListed)
{
    const QList<SavedArticle> saved = SavedArticles(layout);
    QList<QDateTime> pageTimes;
    pageTimes.reserve(saved.size());
    QDateTime newest;
    for (const SavedArticle &a : saved) {
        pageTimes.append(QFileInfo(layout.articleFolder() + QLatin1Char('/') + a.fileName).lastModified());
        if (!newest.isValid() || pageTimes.last() > newest)
            newest = pageTimes.last();
    }
    const QString bookPath = EpubFile(layout);
    if (!runListed && upToDate(QFileInfo(bookPath), layout, pageTimes))
        return EpubWritten{};

    QStringList problems;
    // A build that was cut off (the machine went down) leaves its temporary file: it goes now.
    const QString tempPrefix = QLatin1Char('.') + layout.folderName + QStringLiteral(".epub.");
    QDir folder(layout.userFolder());
    for (const QString &left : folder.entryList({tempPrefix + QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden))
        folder.remove(left);
    const QString temp = layout.userFolder() + QLatin1Char('/') + tempPrefix
        + QString::number(QCoreApplication::applicationPid()) + QStringLiteral(".tmp");

    BookFacts facts;
    facts.blogName = QUrl::fromPercentEncoding(layout.userName.toUtf8());
    facts.title = facts.blogName + QStringLiteral("的博客");
    facts.identifier = BookIdentifier(layout.userName);
    facts.source = QStringLiteral("http://blog.sina.com.cn/") + layout.userName;
    // The newest page's time, not the clock's: the same backup makes the same book, byte for byte.
    facts.modified = (newest.isValid() ? newest : QDateTime::currentDateTimeUtc()).toUTC();

    EpubArchive zip;
    BookSources sources(layout, serviceHosts, saved);
    QList<BookChapter> chapters;
    QList<BookPicture> pictures;
    QSet<QString> inBook;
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
        ChapterQueue<MadeChapter> made(saved.size(), [&](qsizetype k) {
            MadeChapter m;
            QFile page(layout.articleFolder() + QLatin1Char('/') + saved[k].fileName);
            if (!page.open(QIODevice::ReadOnly)) {
                m.problem = QStringLiteral("电子书中缺了一篇文章：%1（%2）").arg(page.fileName(), page.errorString());
                return m;
            }
            m.chapter = MakeChapter(page.readAll(), saved[k].title, sources.TargetsFor(m.pictures),
                                    QStringLiteral("../book.css"));
            return m;
        });
        for (qsizetype k = 0; k < saved.size(); ++k) {
            const MadeChapter m = made.Take(k);
            if (!m.problem.isEmpty()) {
                problems.append(m.problem);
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
    // What the system throws (no memory left) fails the book, as any failure does.
    Status written;
    try {
        written = write();
    } catch (const std::exception &e) {
        written = Failure{ThrownReason(e)};
    }
    if (written && !syncPath(temp))
        written = Failure{QStringLiteral("无法写到磁盘上（%1）").arg(systemText())};
    if (written && ::rename(QFile::encodeName(temp).constData(), QFile::encodeName(bookPath).constData()) != 0)
        written = Failure{QStringLiteral("无法用新的电子书换下旧的（%1）").arg(systemText())};
    if (!written) {
        QFile::remove(temp);
        return Failure{problem(bookPath, written.error())};
    }
    syncPath(layout.userFolder());
    return EpubWritten{problems};
}

}  // namespace quelmark
