#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace quelmark {

// What names one article of the service whatever form its address takes: "blog_<id>" of
// http://blog.sina.com.cn/s/blog_<id>.html, also under https:, protocol-relative
// (//blog.sina.com.cn/…), with a ?query or a #fragment, the host in any case. Empty when the
// address is not an article page on one of hosts (host names, with ":port" where it is not 80).
// The id after "blog_" is ASCII letters and digits, and the whole at most maxArticleIdLength
// characters, so that it names a file (a forwarding page, and its part file) on any disk.
QString ServiceArticleId(QStringView address, const QStringList &hosts);

// The longest "blog_<id>" taken for an article's: the service's are 21 characters.
constexpr qsizetype maxArticleIdLength = 100;

// The hosts whose article pages are the service's: blog.sina.com.cn, and the host of the base
// address in use (a mirror's or a test server's), with its port when that is not 80.
QStringList ServiceHosts(QStringView baseAddress);

}  // namespace quelmark
