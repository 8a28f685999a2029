#pragma once

#include "ArticleLinks.h"
#include "ArticleText.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <functional>

namespace quelmark {

// How the saved page of an article under title begins, up to and including its title's end tag:
// a page on disk that begins so carries that title.
QByteArray ArticlePageHead(const QString &title);

// An article page's UTF-8 bytes as pieces in order: views into the fetched page's bytes (which
// must outlive them) and pieces made here.
struct PageBytes {
    QList<QByteArrayView> pieces;
    QList<QByteArray> made;  // what the pieces not in the fetched page point into
    qint64 size() const;
    qint64 madeBytes() const;
    QByteArray joined() const;
};

// Marks a page made by ArticlePageBytes as an article of the author's private list: one line in
// its head after the title, <meta name="quelmark-list" content="private" />. The page of an
// article of the public list carries none.
void MarkPrivateArticle(PageBytes &page);
// Whether a saved page (its markup, or its start) carries that mark.
bool IsPrivateArticlePage(QStringView page);

// The rewrites of an article's content for its saved page: lazy images made plain
// (ReplaceContent), then, when links is given, its links to the blog's articles pointed at the
// backup (RewriteArticleLinks).
void RewriteArticleContent(QString &content, const QString &placeholder, const ArticleLinkRule *links);

// The standalone page of the cut article, under title: its content rewritten by
// RewriteArticleContent(content, placeholder, links), made from the fetched page's bytes without
// decoding them whole. Only the stretches that the rewriting could touch (each from the '>'
// before an "rc", or with links an "href", to the '>' after it) are decoded, rewritten and
// encoded again; the rest are views. The fetched page must be valid UTF-8 (see ValidUtf8).
PageBytes ArticlePageBytes(const ArticleBytes &cut, const QString &title, const QString &placeholder,
                           const ArticleLinkRule *links = nullptr);

// Rewrites the content of a page made by ArticlePageBytes (every piece between the page's top
// and its end) as one stretch: for a rewrite that may reach across a '>', as a picture's quoted
// src value may.
void RewriteWholeContent(PageBytes &page, const std::function<void(QString &content)> &rewrite);

}  // namespace quelmark
