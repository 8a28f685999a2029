/*
 * Reduces an article address to its id by cutting away host, query and fragment, then checking the
 * path; each mismatch returns an empty string.
 */
#include "ArticleAddress.h"

namespace quelmark {

QString ServiceArticleId(QStringView address, const ServiceHosts &hosts)
{
    address = address.trimmed();
    const qsizetype pathStart = hosts.articlePathStart(address);
    if (pathStart < 0)
        return {};
    QStringView path = address.sliced(pathStart);
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (path[i] == u'?' || path[i] == u'#') {
            path = path.first(i);
            break;
        }
    }
    static const QString prefix = QStringLiteral("/s/blog_");
    static const QString suffix = QStringLiteral(".html");
    // The size test turns away /s/blog_.html, whose 13 characters leave no id.
    if (!path.startsWith(prefix) || !path.endsWith(suffix) || path.size() <= prefix.size() + suffix.size())
        return {};
    // Skipping 3 drops "/s/" but keeps "blog_": /s/blog_a1.html has 15 characters, and 15 - 3 - 5
    // leaves the 7 of blog_a1.
    const QStringView id = path.sliced(3, path.size() - 3 - suffix.size());
    if (id.size() > maxArticleIdLength)
        return {};
    for (const QChar c : id.sliced(5)) {
        // ASCII only: QChar::isDigit() takes the digits of every script.
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))
            return {};
    }
    return id.toString();
}

}  // namespace quelmark
