#include "ArticleAddress.h"

namespace quelmark {
namespace {

// The host and port of an absolute or protocol-relative address, and where its path starts.
QStringView authorityOf(QStringView address, qsizetype &pathStart)
{
    qsizetype at = 0;
    if (address.startsWith(u"http://", Qt::CaseInsensitive))
        at = 7;
    else if (address.startsWith(u"https://", Qt::CaseInsensitive))
        at = 8;
    else if (address.startsWith(u"//"))
        at = 2;
    else
        return {};
    qsizetype end = at;
    while (end < address.size() && address[end] != u'/' && address[end] != u'?' && address[end] != u'#')
        ++end;
    pathStart = end;
    return address.sliced(at, end - at);
}

}  // namespace

QString ServiceArticleId(QStringView address, const QStringList &hosts)
{
    address = address.trimmed();
    qsizetype pathStart = 0;
    QStringView host = authorityOf(address, pathStart);
    if (host.isEmpty())
        return {};
    if (host.endsWith(u":80"))
        host.chop(3);
    else if (host.endsWith(u":443") && address.startsWith(u"https:", Qt::CaseInsensitive))
        host.chop(4);
    if (!hosts.contains(host.toString(), Qt::CaseInsensitive))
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
    if (!path.startsWith(prefix) || !path.endsWith(suffix) || path.size() <= prefix.size() + suffix.size())
        return {};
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

QStringList ServiceHosts(QStringView baseAddress)
{
    QStringList hosts = {QStringLiteral("blog.sina.com.cn")};
    qsizetype pathStart = 0;
    QStringView host = authorityOf(baseAddress, pathStart);
    if (host.endsWith(u":80"))
        host.chop(3);
    if (!host.isEmpty() && !hosts.contains(host.toString(), Qt::CaseInsensitive))
        hosts.append(host.toString());
    return hosts;
}

}  // namespace quelmark
