#pragma once

#include <QString>
#include <QStringView>

namespace quelmark {

// The author's private articles, which the service lists to its logged-in author alone, in the
// markup of the numbered list pages (see ListScraper), at
//   http://control.blog.sina.com.cn/blog_rebuild/blog/controllers/articlelist.php?uid=<uid>&p=<n>&status=5

// The blog's uid, the number the service knows it by: from a user name "u/<uid>"; else from the
// home page's script settings ("$uid : \"<uid>\"", or "$uid = ..."); else from the address of
// its first list page ("articlelist_<uid>_0_1.html"); else from a script's "uid: ...". Empty when
// none of them holds one.
QString BlogUid(QStringView userName, QStringView homePage, QStringView firstListAddress);

// The address of page n of the private list of the blog uid. The list is on the service's
// control host: for a base address on blog.sina.com.cn, control.blog.sina.com.cn under the same
// scheme and port; for any other base (a mirror, a test server), the base's own host and port.
QString PrivateListAddress(QStringView baseAddress, const QString &uid, int n);

}  // namespace quelmark
