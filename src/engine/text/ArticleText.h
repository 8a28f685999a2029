#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace quelmark {

// Cutting one article out of the service's article page, by plain text search on its markers.

// The article cut out of an article page's UTF-8 bytes without decoding the page: its own title
// (the page title up to its first underscore, or up to "</title>" when none comes before it),
// and its content (head, then "</div>", then body) with the head and the body left as views into
// the page. For a page that is valid UTF-8 (see ValidUtf8): the markers are ASCII, so no marker
// is found inside a character.
struct ArticleBytes {
    // Whether the page holds every marker of an article: the page title, the heading block with
    // its end, and the body with its end. A page without them was not (fully) served.
    bool complete = false;
    QString title;
    QByteArrayView head;
    QByteArrayView body;
};
ArticleBytes GetContent(QByteArrayView page);

// bytes as valid UTF-8: every byte that is not part of a UTF-8 character reads as U+FFFD, as a
// reader of the whole page sees it. Bytes that are valid already come back as they are.
QByteArray ValidUtf8(QByteArray bytes);

// Turns the service's lazy images into plain ones: `src="<placeholder>" real_src` becomes `src`,
// so that src holds the real image address. Matches only within a stretch between two '>'
// (see ArticlePageBytes), given a placeholder without one.
void ReplaceContent(QString &content, const QString &placeholder);

}  // namespace quelmark
