#pragma once

#include "ServiceHosts.h"

#include <QString>
#include <QStringView>

namespace quelmark {

// What names one article of the service whatever form its address takes: "blog_<id>" of
// http://blog.sina.com.cn/s/blog_<id>.html, also under https:, protocol-relative
// (//blog.sina.com.cn/…), with a ?query or a #fragment, the host in any case. Empty when the
// address is not an article page on one of the hosts that serve them (see ServiceHosts).
// The id after "blog_" is ASCII letters and digits, and the whole at most maxArticleIdLength
// characters, so that it names a file (a forwarding page, and its part file) on any disk.
QString ServiceArticleId(QStringView address, const ServiceHosts &hosts);

// The longest "blog_<id>" taken for an article's: the service's are 21 characters.
constexpr qsizetype maxArticleIdLength = 100;

}  // namespace quelmark
