#pragma once

#include "ArticleHeading.h"
#include "ChapterMarkup.h"

#include <QByteArray>
#include <QString>

namespace quelmark {

// One article as a chapter of the book.
struct Chapter {
    QByteArray xhtml;  // the chapter's document, UTF-8
    QString title;     // the article's own title, as text
    ArticleHeading heading;
    // Why no chapter could be made of the page (libxml2 ran out of memory, the parser gave up);
    // empty when it was. A chapter cut short is never made: the book would lose words unsaid.
    QString failure;
};

// The chapter of a saved article page: its heading block (title, time, category, tags) as the
// chapter's head, then its body, both as ReadSavedHeading and SavedPageBody read them, the body
// read by libxml2's HTML parser and written as XHTML by ChapterMarkup. ownTitle (the article's
// own title, as its record has it) stands in for a page whose heading block shows none. The
// chapter links the book's style sheet as stylesheet.
Chapter MakeChapter(const QByteArray &page, const QString &ownTitle, const ChapterTargets &targets,
                    const QString &stylesheet);

// Test seam: every allocation libxml2 asks for fails while refuse holds, as when the process
// has run out of memory.
void RefuseXmlMemoryForTesting(bool refuse);

// The start of every XHTML document of the book, up to and with <body>.
QByteArray XhtmlHead(const QString &title, const QString &stylesheet, bool navigation = false);

}  // namespace quelmark
