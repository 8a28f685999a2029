#pragma once

#include "Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>

namespace quelmark {

// The documents of an EPUB besides its chapters, made from what the chapters were.

// One chapter, as the book's tables list it.
struct BookChapter {
    int number;  // its file is text/c<number>.xhtml, its manifest id c<number>
    QString title;
    QDateTime time;  // invalid when the article shows none
};

// One picture inside the book.
struct BookPicture {
    QString source;  // its file name in the backup's picture folder
    QByteArray mediaType;
    // Its file name in the book's images/: the source's, ending as its bytes are.
    QString fileName() const;
};

struct BookFacts {
    QString title;       // "<name>的博客"
    QString blogName;    // as a reader knows it (percent-encoding decoded)
    QString identifier;  // urn:uuid:…, the same for the blog in every build
    QString source;      // the blog's address on the service
    QDateTime modified;  // UTC
};

// Where a long document goes, a piece at a time: the sink writes what pending holds and empties
// it. Called whenever pending has grown past a few dozen kilobytes, and once at the end.
using BookSink = std::function<Status(QByteArray &pending)>;

QByteArray ContainerXml();
QByteArray BookStyleSheet();

// The cover page: the blog's name, the range of its articles' dates, their number.
QByteArray CoverPage(const BookFacts &facts, const QList<BookChapter> &inOrder);

// The navigation document (EPUB 3) and the NCX (EPUB 2), chapters grouped by year and month,
// the undated last; inOrder is the reading order.
Status WriteNavigation(const BookFacts &facts, const QList<BookChapter> &inOrder, const BookSink &sink);
Status WriteNcx(const BookFacts &facts, const QList<BookChapter> &inOrder, const BookSink &sink);

// The package document: metadata, every chapter and picture in the manifest, the reading order.
Status WritePackage(const BookFacts &facts, const QList<BookChapter> &inOrder, const QList<BookPicture> &pictures,
                    const BookSink &sink);

// The identifier of a blog's book: a name-based UUID of the blog's address on the service, so
// that a reader that keeps books by identifier takes every rebuild for a new edition of the same
// book, whatever base address the backup was fetched from.
QString BookIdentifier(const QString &userName);

// The media type of a picture by its first bytes, for the kinds every EPUB reader shows (JPEG,
// PNG, GIF); empty for any other.
QByteArray PictureMediaType(const QByteArray &head);

}  // namespace quelmark
