#include "ServiceHosts.h"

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

// The host an http or https address sends its requests to, in lower case: without a user name,
// a password or the port. A character outside ASCII stays in it as UTF-8, as the HTTP library
// reads the percent-encoded host the request carries.
QByteArray requestHostOf(QStringView address)
{
    if (address.startsWith(u"//"))
        return {};  // no request goes to an address without a scheme
    qsizetype pathStart = 0;
    QStringView host = authorityOf(address, pathStart);
    if (const qsizetype at = host.lastIndexOf(u'@'); at >= 0)
        host = host.sliced(at + 1);
    // An IPv6 address keeps its brackets, and the colons inside them.
    const qsizetype colon = host.indexOf(u':', host.startsWith(u'[') ? qMax(host.indexOf(u']'), 0) : 0);
    if (colon >= 0)
        host.truncate(colon);
    return host.toUtf8().toLower();
}

// Whether a lower-case host name is one of the hosts the service's pages take pictures from.
bool isPictureHost(const QByteArray &name)
{
    if (name.endsWith(".sinaimg.cn"))
        return true;
    // "static", a number or other name piece without a dot, then the photo host.
    const QByteArrayView photo = ".photo.sina.com.cn";
    return name.startsWith("static") && name.endsWith(photo)
        && !QByteArrayView(name).sliced(6, name.size() - 6 - photo.size()).contains('.');
}

}  // namespace

ServiceHosts::ServiceHosts(QStringView baseAddress, QByteArrayView requestHost)
    : baseHost(requestHostOf(baseAddress))
    , requestHost(requestHost.toByteArray().toLower())
    , articleHosts{serviceBlogHost.toString()}
{
    qsizetype pathStart = 0;
    QStringView host = authorityOf(baseAddress, pathStart);
    if (host.endsWith(u":80"))
        host.chop(3);
    if (!host.isEmpty() && !articleHosts.contains(host.toString(), Qt::CaseInsensitive))
        articleHosts.append(host.toString());
}

bool ServiceHosts::holds(QByteArrayView host) const
{
    const QByteArray name = host.toByteArray().toLower();
    if (name.isEmpty())
        return false;
    if (name == baseHost || name == requestHost || name == "blog.sina.com.cn" || name == "control.blog.sina.com.cn"
        || name == "simg.sinajs.cn")
        return true;
    return isPictureHost(name);
}

bool ServiceHosts::takesLogin(QByteArrayView host) const
{
    const QByteArray name = host.toByteArray().toLower();
    return (name == "sina.com.cn" || name.endsWith(".sina.com.cn")) && !isPictureHost(name);
}

bool ServiceHosts::speaksHttps(QByteArrayView host) const
{
    const QByteArray name = host.toByteArray().toLower();
    return name == "blog.sina.com.cn" || name == "control.blog.sina.com.cn";
}

bool ServiceHosts::isLoginHost(QByteArrayView host) const
{
    const QByteArray name = host.toByteArray().toLower();
    for (const char *login :
         {"login.sina.com.cn", "passport.sina.com.cn", "passport.weibo.com", "passport.weibo.cn", "login.weibo.cn"}) {
        if (name == login)
            return true;
    }
    return false;
}

bool ServiceHosts::holdsHttps(const QString &address) const
{
    const QLatin1String https("https://");
    if (!address.startsWith(https, Qt::CaseInsensitive))
        return false;
    // The host runs to the port, the path, the query or the fragment.
    qsizetype end = https.size();
    while (end < address.size() && !QStringLiteral(":/?#").contains(address[end]))
        ++end;
    return holds(address.sliced(https.size(), end - https.size()).toLatin1());
}

qsizetype ServiceHosts::articlePathStart(QStringView address) const
{
    qsizetype pathStart = 0;
    QStringView host = authorityOf(address, pathStart);
    if (host.isEmpty())
        return -1;
    if (host.endsWith(u":80"))
        host.chop(3);
    else if (host.endsWith(u":443") && address.startsWith(u"https:", Qt::CaseInsensitive))
        host.chop(4);
    return articleHosts.contains(host.toString(), Qt::CaseInsensitive) ? pathStart : -1;
}

QString ArticleKey(const QString &address, const ServiceHosts &hosts)
{
    if (!hosts.holdsHttps(address))
        return address;
    return QStringLiteral("http://") + address.sliced(8);
}

}  // namespace quelmark
