#include "PageFetcher.h"

#include <QStringDecoder>

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace quelmark {
namespace {

void ensureCurlInitialised()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The request goes out byte for byte as the address stands: a character outside ASCII is sent
// as "?", as the service's clients always did.
QByteArray wireAddress(const QString &address)
{
    QByteArray out;
    out.reserve(address.size());
    for (QChar c : address)
        out.append(c.unicode() < 0x80 ? char(c.unicode()) : '?');
    return out;
}

struct UrlDeleter {
    void operator()(CURLU *u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

struct CurlDeleter {
    void operator()(CURL *c) const { curl_easy_cleanup(c); }
};
using EasyHandle = std::unique_ptr<CURL, CurlDeleter>;

struct ListDeleter {
    void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

QByteArray urlPart(CURLU *url, CURLUPart part)
{
    char *value = nullptr;
    if (curl_url_get(url, part, &value, 0) != CURLUE_OK)
        return {};
    QByteArray out(value);
    curl_free(value);
    return out;
}

// Host header for an absolute http address, or empty when the address is not one.
QByteArray hostHeader(const QByteArray &address)
{
    UrlHandle url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, address.constData(), 0) != CURLUE_OK)
        return {};
    if (urlPart(url.get(), CURLUPART_SCHEME).toLower() != "http")
        return {};
    QByteArray host = urlPart(url.get(), CURLUPART_HOST);
    const QByteArray port = urlPart(url.get(), CURLUPART_PORT);
    if (!port.isEmpty() && port != "80")
        host += ':' + port;
    return host;
}

struct Transfer {
    CURL *handle = nullptr;
    QByteArray *body = nullptr;
    qint64 maxBodyBytes = 0;
    bool tooLarge = false;
};

size_t onBody(char *data, size_t size, size_t count, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    const size_t bytes = size * count;
    long status = 0;
    curl_easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &status);
    // Only a successful reply's body reaches the buffer; an error page or a redirect body is read
    // and dropped.
    if (status < 200 || status > 299)
        return bytes;
    if (t->body->isEmpty()) {
        // One allocation for the whole body where its length is known.
        curl_off_t length = -1;
        curl_easy_getinfo(t->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (length > 0 && length <= t->maxBodyBytes)
            t->body->reserve(qsizetype(length));
    }
    if (t->body->size() + qint64(bytes) > t->maxBodyBytes) {
        t->tooLarge = true;
        return 0;  // aborts the transfer
    }
    t->body->append(data, qsizetype(bytes));
    return bytes;
}

bool isFollowedRedirect(long status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One request and its reply, on a handle of its own. Returns the status, fills body with a 2xx
// reply's bytes and location with a redirect's resolved target.
struct HopResult {
    CURLcode code = CURLE_OK;
    long status = 0;
    QByteArray location;
    QString error;
    QByteArray contentType;
};

HopResult requestOnce(const QByteArray &address, const QByteArray &host, const QByteArray &referer,
                      const FetchLimits &limits, QByteArray &body)
{
    HopResult hop;
    EasyHandle easy(curl_easy_init());
    if (!easy) {
        hop.code = CURLE_FAILED_INIT;
        hop.error = QStringLiteral("cannot create an HTTP client");
        return hop;
    }
    CURL *c = easy.get();
    char errorBuffer[CURL_ERROR_SIZE] = {};

    curl_slist *raw = nullptr;
    raw = curl_slist_append(raw, ("Host: " + host).constData());
    raw = curl_slist_append(raw, "Accept: text/html, */*");
    raw = curl_slist_append(raw, "Accept-Encoding: identity");
    if (!referer.isEmpty())
        raw = curl_slist_append(raw, ("Referer: " + referer).constData());
    raw = curl_slist_append(raw, "User-Agent: Mozilla/3.0 (compatible; Indy Library)");
    HeaderList headers(raw);

    Transfer transfer{c, &body, limits.maxBodyBytes, false};

    curl_easy_setopt(c, CURLOPT_URL, address.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(c, CURLOPT_PROXY, "");  // never a proxy, whatever the environment says
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(limits.connectTimeout.count()));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long(qMax<qint64>(1, limits.stallTimeout.count())));
    if (limits.totalTimeout.count() > 0)
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(limits.totalTimeout.count()));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);

    hop.code = curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &hop.status);
    if (char *type = nullptr; curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
        hop.contentType = type;
    if (hop.code != CURLE_OK) {
        hop.error = transfer.tooLarge
            ? QStringLiteral("reply larger than %1 bytes").arg(limits.maxBodyBytes)
            : QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(hop.code));
    } else if (isFollowedRedirect(hop.status)) {
        char *target = nullptr;
        if (curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &target) == CURLE_OK && target)
            hop.location = target;
    }
    return hop;
}

} // namespace

QByteArray HostHeaderFor(const QString &address)
{
    return hostHeader(wireAddress(address));
}

FetchResult FetchPage(const QString &address, const FetchLimits &limits, const QByteArray &referer)
{
    ensureCurlInitialised();
    FetchResult result;
    QByteArray current = wireAddress(address);
    for (int hops = 0;; ++hops) {
        const QByteArray host = hostHeader(current);
        if (host.isEmpty()) {
            result.error = QStringLiteral("not an http address: %1").arg(QString::fromLatin1(current));
            return result;
        }
        result.body.clear();
        const HopResult hop = requestOnce(current, host, referer, limits, result.body);
        result.status = hop.status;
        result.contentType = hop.contentType;
        if (hop.code != CURLE_OK) {
            result.error = hop.error;
            return result;
        }
        if (hop.status >= 200 && hop.status <= 299) {
            result.ok = true;
            return result;
        }
        if (!limits.followRedirects || !isFollowedRedirect(hop.status) || hop.location.isEmpty()) {
            result.error = QStringLiteral("HTTP status %1").arg(hop.status);
            return result;
        }
        if (hops >= limits.maxRedirects) {
            result.error = QStringLiteral("more than %1 redirects").arg(limits.maxRedirects);
            return result;
        }
        current = wireAddress(QString::fromLatin1(hop.location));
    }
}

QString DecodeUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder(bytes);
}

QString FetchText(const QString &address, FetchMode mode, const FetchLimits &limits, FetchResult *fetched)
{
    FetchResult result = FetchPage(address, limits);
    const QString text = !result.ok && mode == FetchMode::WholeOrEmpty ? QString() : DecodeUtf8(result.body);
    if (fetched)
        *fetched = std::move(result);
    return text;
}

FetchLimits PingLimits()
{
    FetchLimits limits;
    limits.connectTimeout = std::chrono::milliseconds(3'000);
    limits.stallTimeout = std::chrono::seconds(3);
    limits.totalTimeout = std::chrono::milliseconds(5'000);
    limits.maxBodyBytes = qint64(1) << 20;
    limits.followRedirects = false;
    return limits;
}

void PingHomePage(const QString &homePage, const FetchLimits &limits)
{
    FetchPage(homePage, limits, wireAddress(homePage + QStringLiteral("?key=Quelmark")));
}

} // namespace quelmark
