#include "WireAddress.h"

#include "PercentEncoding.h"

#include <curl/curl.h>

#include <memory>

namespace quelmark {
namespace {

struct UrlDeleter {
    void operator()(CURLU *u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

QByteArray urlPart(CURLU *url, CURLUPart part)
{
    char *value = nullptr;
    if (curl_url_get(url, part, &value, 0) != CURLUE_OK)
        return {};
    QByteArray out(value);
    curl_free(value);
    return out;
}

}  // namespace

QByteArray WireAddress(const QString &address)
{
    // A space cannot stand in a request line; the HTTP client has always sent it as %20.
    return PercentEncodedOutsideAscii(address.toUtf8()).replace(' ', "%20");
}

Result<WireTarget> WireTargetOf(const QByteArray &wire)
{
    const Failure notHttp{QStringLiteral("不是 http 地址：%1").arg(QString::fromLatin1(wire))};
    // The HTTP client reads an address up to its first NUL: one written with a NUL inside would
    // fetch another page (the address cut short) and save it as this one.
    if (wire.contains('\0'))
        return notHttp;
    UrlHandle url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, wire.constData(), 0) != CURLUE_OK)
        return notHttp;
    const QByteArray scheme = urlPart(url.get(), CURLUPART_SCHEME).toLower();
    if (scheme != "http" && scheme != "https")
        return notHttp;
    WireTarget target;
    target.tls = scheme == "https";
    target.host = urlPart(url.get(), CURLUPART_HOST);
    target.hostHeader = target.host;
    target.credentials
        = !urlPart(url.get(), CURLUPART_USER).isEmpty() || !urlPart(url.get(), CURLUPART_PASSWORD).isEmpty();
    const QByteArray port = urlPart(url.get(), CURLUPART_PORT);
    if (!port.isEmpty() && port != (target.tls ? "443" : "80"))
        target.hostHeader += ':' + port;
    if (target.hostHeader.isEmpty())
        return notHttp;
    return target;
}

QByteArray WireHostHeader(const QByteArray &wire)
{
    const Result<WireTarget> target = WireTargetOf(wire);
    return target ? target->hostHeader : QByteArray();
}

}  // namespace quelmark
