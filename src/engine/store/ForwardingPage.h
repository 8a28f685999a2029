#pragma once

#include "BackupLayout.h"

#include <QByteArray>
#include <QString>

namespace quelmark {

// The forwarding pages of a backup whose links between articles open the saved copies: one small
// page per article, <user>/links/blog_<id>.html, for every article the backup holds and every one
// a saved page links. A saved page links another article through its forwarding page, which sends
// the reader on, with the link's #fragment, to the article's saved copy once the backup holds it,
// and to its web address until then. So a saved page is written once, whatever order its
// articles arrive in: only the forwarding page changes when its article is saved.

// The folder of the forwarding pages in the user's folder.
inline const QString forwardingFolderName = QStringLiteral("links");

QString ForwardingFolder(const BackupLayout &layout);

// How a saved article page names the forwarding pages: prefix + "blog_<id>.html".
QString ForwardingLinkPrefix();

// The forwarding page's file name for an article id ("blog_<id>").
QString ForwardingFileName(const QString &id);

// The web address of the article a saved page's link names through its forwarding page
// (prefix + "blog_<id>.html", with its #fragment kept), under baseAddress (the service's, or the
// --base the run was given, ending with "/"), for a copy that leads elsewhere than the
// forwarding pages (the e-book); empty for any other link.
QString ServiceAddressOfForwardingLink(const QString &href, const QString &baseAddress);

// The forwarding page to the saved copy fileName (in the article folder), whose index row shows
// title.
QByteArray ForwardingPageToCopy(const QString &fileName, const QString &title);

// The forwarding page to an article's web address, while the backup does not hold it.
QByteArray ForwardingPageToWeb(const QString &address);

}  // namespace quelmark
