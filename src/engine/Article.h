#pragma once

#include <QString>
#include <QStringView>

namespace quelmark {

// One saved article of a run, as its index row needs it.
struct blogLink {
    qint32 id = 0;     // the article's 1-based number in the run
    QString title;     // the numbered title
    QString localURL;  // "html/" + file name + ".html\" target=_blank>": closes the href itself
    QString webURL;    // the article's address on the service
};

// The article's HTML (its heading block, then its body) cut out of an article page, with title
// set to the article's own title (the page title up to its first underscore). complete, when
// given, tells whether the page held every marker (see HoldsArticleMarkers).
QString GetContent(QStringView page, QString &title, bool *complete = nullptr);

// Whether the page holds every marker of an article: the page title, the heading block with its
// end, and the body with its end. A page without them was not (fully) served.
bool HoldsArticleMarkers(QStringView page);

// Turns the service's lazy images into plain ones: `src="<placeholder>" real_src` becomes `src`,
// so that src holds the real image address.
void ReplaceContent(QString &content, const QString &placeholder);

// "<number> <title>" with every "&nbsp;" removed.
QString NumberedTitle(qint32 number, const QString &title);

// The numbered title with the characters file systems refuse removed or replaced.
QString CleanTitle(const QString &title);

// The article page's file name without ".html": the cleaned title (with "_" for a NUL), cut at a
// character boundary where the whole name would be longer than a file system accepts. The number
// at its start stays.
QString ArticleFileStem(const QString &numberedTitle);

// The index row's local link text for an article page: "html/" + stem + ".html\" target=_blank>".
QString LocalURL(const QString &fileStem);

// The standalone UTF-8 page that holds one article.
QByteArray ArticlePage(const QString &content, const QString &title);

struct SaveResult {
    enum Outcome { Written, AlreadyThere, Failed } outcome = Failed;
    QString error;  // why it failed
};

// Writes the article page into folder as <fileStem>.html unless a file of that name already
// exists. The page appears whole or not at all: it is written beside and moved into place.
SaveResult SaveArticle(const QString &folder, const QString &fileStem, const QString &content,
                       const QString &title);

} // namespace quelmark
