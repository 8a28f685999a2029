#include "ServiceHosts.h"

#include "WireAddress.h"

namespace quelmark {

bool IsServiceHost(QByteArrayView host, QByteArrayView baseHost)
{
    const QByteArray name = host.toByteArray().toLower();
    if (name.isEmpty())
        return false;
    if (name == baseHost.toByteArray().toLower() || name == "blog.sina.com.cn" || name == "simg.sinajs.cn")
        return true;
    if (name.endsWith(".sinaimg.cn"))
        return true;
    // "static", a number or other name piece without a dot, then the photo host.
    const QByteArrayView photo = ".photo.sina.com.cn";
    return name.startsWith("static") && name.endsWith(photo)
        && !QByteArrayView(name).sliced(6, name.size() - 6 - photo.size()).contains('.');
}

QByteArray HostOf(const QString &address)
{
    const Result<WireTarget> target = WireTargetOf(WireAddress(address));
    return target ? target->host : QByteArray();
}

bool IsServiceHttps(const QString &address, QByteArrayView baseHost)
{
    const QLatin1String https("https://");
    if (!address.startsWith(https, Qt::CaseInsensitive))
        return false;
    // The host runs to the port, the path, the query or the fragment.
    qsizetype end = https.size();
    while (end < address.size() && !QStringLiteral(":/?#").contains(address[end]))
        ++end;
    return IsServiceHost(address.sliced(https.size(), end - https.size()).toLatin1(), baseHost);
}

QString ArticleKey(const QString &address, QByteArrayView baseHost)
{
    if (!IsServiceHttps(address, baseHost))
        return address;
    return QStringLiteral("http://") + address.sliced(8);
}

}  // namespace quelmark
