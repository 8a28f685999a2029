#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace quelmark {

// Cutting one article out of the service's article page, by plain text search on its markers.

// The article's HTML (its heading block, then its body) cut out of an article page, with title
// set to the article's own title (the page title up to its first underscore, or up to
// "</title>" when none comes before it). complete, when given, tells whether the page held every
// marker (see ArticleBytes::complete).
QString GetContent(QStringView page, QString &title, bool *complete = nullptr);

// The article cut out of an article page's UTF-8 bytes without decoding the page: the same title,
// and the same content (head, then "</div>", then body) as GetContent gives for the decoded page,
// with the head and the body left as views into the page. For a page that is valid UTF-8 (the
// markers are ASCII, so they stand at the same places in the bytes as in the text).
struct ArticleBytes {
    // Whether the page holds every marker of an article: the page title, the heading block with
    // its end, and the body with its end. A page without them was not (fully) served.
    bool complete = false;
    QString title;
    QByteArrayView head;
    QByteArrayView body;
};
ArticleBytes CutArticle(QByteArrayView page);

// Turns the service's lazy images into plain ones: `src="<placeholder>" real_src` becomes `src`,
// so that src holds the real image address.
void ReplaceContent(QString &content, const QString &placeholder);

}  // namespace quelmark
