#pragma once

#include "ServiceHosts.h"

#include <QByteArray>
#include <QString>

#include <functional>

struct _xmlNode;

namespace quelmark {

// Where a chapter's links and pictures lead inside the book, as addresses relative to the
// chapter; empty when the book does not hold what they name.
struct ChapterTargets {
    std::function<QString(const QString &href)> chapterOf;  // an <a href> to an article of the book
    std::function<QString(const QString &src)> pictureOf;   // an <img src> of a picture in the book
    // The blog's base address as the run knows it (the service's, or the --base), under which an
    // article the book does not hold is on the web.
    QString baseAddress = serviceBaseAddress.toString();
};

// Writes the children of parent (a tree from libxml2's HTML parser) as XHTML body content that an
// EPUB 3 checker accepts: only an allow-list of elements and attributes, each element where its
// content model lets it stand (a block inside a paragraph becomes a span, a stray item of a list
// or a table gets its item around it), every id valid and used once. Scripts, styles, forms,
// embedded frames and objects, event handlers, javascript: links and the service's buttons and
// share bars are left out. A picture the book does not hold shows as its alternative text, linked
// to its web address when it has one; links to articles of the book lead to their chapters,
// links elsewhere stay web links, and a link that leads nowhere keeps only its text.
QByteArray ChapterMarkup(_xmlNode *parent, const ChapterTargets &targets);

}  // namespace quelmark
