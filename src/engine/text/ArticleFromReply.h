#pragma once

#include "ArticleLinks.h"
#include "ArticlePage.h"
#include "ArticleText.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace quelmark {

// The one way an article's saved page is made from the service's reply: the reply's bytes made
// valid UTF-8 (ValidUtf8), the article cut out (GetContent), its numbered title (NumberedTitle),
// its page made with its content rewritten (ArticlePageBytes: lazy images made plain, and with a
// rule its links to the blog's articles pointed at the backup), the private list's mark
// (MarkPrivateArticle). Pictures, which need the network, are the run's (RewriteWholeContent).

// How an article's page is made: its number in the run, the image the service puts in src while
// the real address waits in real_src, the rule its links follow (none: left as they are), and
// whether it came from the author's private list.
struct ArticleMaking {
    qint32 number = 1;
    QString placeholder;
    const ArticleLinkRule *links = nullptr;
    bool privateList = false;
};

// An article as made from a reply.
struct MadeArticle {
    ArticleBytes cut;  // views into the reply's bytes; cut.complete says whether it held an article
    QString title;     // the numbered title
    PageBytes page;    // the saved page's bytes; none when the reply held no (whole) article
};

// The article made from a reply's bytes that are valid UTF-8 already; the views point into them,
// which must outlive the result.
MadeArticle MakeArticle(QByteArrayView validReply, const ArticleMaking &how);

// The article made from a reply's bytes as they came, which it keeps (the page's views point into
// them).
struct ArticleFromReply {
    QByteArray reply;  // the reply's bytes, as valid UTF-8
    MadeArticle made;
};
ArticleFromReply MakeArticleFromReply(QByteArray reply, const ArticleMaking &how);

}  // namespace quelmark
