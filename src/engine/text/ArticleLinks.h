#pragma once

#include "ServiceHosts.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace quelmark {

// How a saved page's links to the blog's own articles are pointed at the backup.
struct ArticleLinkRule {
    ServiceHosts hosts;
    QString ownId;   // "blog_<id>" of the page's own article
    QString prefix;  // what a link to another article becomes before "blog_<id>.html"
};

// Points the href of every <a> in markup that names an article on the rule's hosts (any form
// ServiceArticleId reads) at prefix + "blog_<id>.html", with the link's #fragment kept; a link
// to the page's own article becomes its fragment alone ("#" when it has none), so that it stays
// on the page. The href of a <base> becomes empty (the page's own address), so that no base
// address sends the links elsewhere. Other links and every other byte stay as they are.
//
// A tag is read up to its first '>', even inside a quoted value, and nothing written holds a
// '>': so the rewriting of a text is the rewriting of each stretch between two '>', as a page
// made from bytes rewrites them. Only stretches that hold "href" (in any case) can change.
void RewriteArticleLinks(QString &markup, const ArticleLinkRule &rule);

// The article ids ("blog_<id>") that a saved page links through prefix, once each, in order.
QStringList LinkedArticleIds(QByteArrayView page, QStringView prefix);

}  // namespace quelmark
