#include "WireAddress.h"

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
    QByteArray out;
    out.reserve(address.size());
    for (QChar c : address)
        out.append(c.unicode() < 0x80 ? char(c.unicode()) : '?');
    return out;
}

QByteArray WireHostHeader(const QByteArray &wire)
{
    UrlHandle url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, wire.constData(), 0) != CURLUE_OK)
        return {};
    if (urlPart(url.get(), CURLUPART_SCHEME).toLower() != "http")
        return {};
    QByteArray host = urlPart(url.get(), CURLUPART_HOST);
    const QByteArray port = urlPart(url.get(), CURLUPART_PORT);
    if (!port.isEmpty() && port != "80")
        host += ':' + port;
    return host;
}

}  // namespace quelmark
