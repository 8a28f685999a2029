#pragma once

#include "ArticleHeading.h"

#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace quelmark {

// What a saved article page says about its article, read in one place for every copy a reader
// opens: the page as ArticlePageBytes made it (or a page of other markup, which gives what it
// has: an empty title, an invalid time, no body marker).
struct SavedPageFacts {
    // The article's own title: the page title without the run's number before it, character
    // references decoded, runs of blanks one blank.
    QString ownTitle;
    // The heading block: its time as the service shows it (the service's time zone, UTC+8), the
    // category and the tags.
    ArticleHeading heading;
    // Whether the article came from the author's private list.
    bool isPrivate = false;
    // The article's body as the service served it: the markup inside its body block (the block's
    // own tags left out); the whole <body> of a page of other markup.
    QString body;
};

// How the body block of an article page begins, as the service writes it and a saved page keeps
// it (later pages write its class with other spacing): the heading block ends there.
inline constexpr char bodyBlockStart[] = "<div id=\"sina_keyword_ad_area2\"";

// An article's numbered title: "<number> <title>" (its number in the run that saved it) with
// every "&nbsp;" removed.
QString NumberedTitle(qint32 number, const QString &title);

// An article's own title from its numbered title (as an index row and a saved page's title give
// it: the run's number, a blank, the title as the service's page title gives it): the number
// left out, character references decoded (a browser shows a page title as text, so "<b>x</b>"
// stays those characters), runs of blanks one blank.
QString OwnTitle(QStringView numbered);

// The service's time zone, in which the heading block gives an article's time.
constexpr int serviceUtcOffsetSeconds = 8 * 3600;

// Reads a saved page's UTF-8 bytes (a byte that is not part of a character reads as U+FFFD).
SavedPageFacts ReadSavedPage(QByteArrayView page);

// The body block's markup in a saved page's bytes, as a view into page, its bytes as they are
// (SavedPageFacts::body is their text without the line breaks around them): from the end of the
// block's opening tag to its closing tag, the last "</div>" before the page's </body>; for a page
// of other markup, what its <body> holds, or all of page without one.
QByteArrayView SavedPageBody(QByteArrayView page);

// A saved page's content, the heading block and the body as its page was made of them (where its
// links and pictures are), as a view into page: what its <body> holds; all of page when it has
// no <body> of this tool's.
QByteArrayView SavedPageContent(QByteArrayView page);

// The heading block of a saved page alone, from as much of the page's start as holds it: the
// bytes up to the body block (see HeadingEnd).
ArticleHeading ReadSavedHeading(QByteArrayView pageStart);

// Where the heading block of a page's bytes ends (the body block's start), or -1 when the bytes
// given hold no body block (yet).
qsizetype HeadingEnd(QByteArrayView pageStart);
// The same for a page's text.
qsizetype HeadingEnd(QStringView pageStart);

}  // namespace quelmark
