#pragma once

#include "blogLink.h"

#include <QByteArrayView>
#include <QString>

namespace quelmark {

// The index page's table row, the one place that knows its markup. A row is
// "<tr><td><a href=\"" + webURL + "\" target=_blank>[原网页]</a></td><td><a href=\"" + localURL +
// title + "</a></td></tr>\r\n": localURL, made from the record's file stem, is not an address
// alone, it closes the href and the start tag itself, so that the title follows it directly.
// Every version of the tool wrote rows so.

// The row that lists link, with its line end.
QString IndexRow(const blogLink &link);

// The row's local link text for an article page: "html/" + stem + ".html\" target=_blank>", with
// "%" and "&" in the stem written "%25" and "%26" so that a browser finds the file. Besides the
// row, only the run records file holds it (the field every version of it wrote and reads).
QString LocalURL(const QString &fileStem);

// The file stem a local link names, or empty when the text is not such a link (its inverse).
QString FileStemOfLocalURL(const QString &localURL);

// Whether bytes hold a table row at all (of this tool's or written by hand).
bool HoldsIndexRow(QByteArrayView bytes);

// Where the last whole row in bytes ends (past its line end), or -1 when none ends there.
qsizetype EndOfLastIndexRow(QByteArrayView bytes);

// The rows in an index page's bytes (or a stretch of them), read one after the other, in the order
// they stand. Only the fields asked for are decoded: a page of a hundred thousand rows is read
// without ever being text whole. A row cut short (by a hand, in the middle of the page) runs into
// the next one: that one is read on its own, not taken as the rest of the cut one. The bytes must
// outlive the reader.
class IndexRowReader {
public:
    explicit IndexRowReader(QByteArrayView bytes);

    // Moves to the next row; false when there is none.
    bool next();

    // The address the row links, as it stands in it.
    QString webURL() const;
    // The title the row shows; empty when the row has no end.
    QString title() const;

    // The file stem of the page in the article folder that the row's local link names
    // ("<n> <title>"), its escapes undone; empty when the link is not one to a page there.
    QString fileStem() const;
    // The same as an earlier version wrote it, without escaping "%" and "&"; empty when the link
    // is not one to a page in the article folder.
    QString unescapedFileStem() const;

private:
    QByteArrayView bytes;
    qsizetype from = 0;  // where the search for the next row starts
    bool done = false;
    qsizetype web = 0, webEnd = 0;      // the webURL's bytes
    qsizetype local = 0, localEnd = 0;  // the localURL's bytes, with its closing quote and tag
};

}  // namespace quelmark
