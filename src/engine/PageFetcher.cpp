#include "PageFetcher.h"

#include <QStringDecoder>

#include <curl/curl.h>

#include <memory>
#include <new>

namespace quelmark {
namespace {

// Empty when the library is ready; else why no request can be made.
QString curlInitialised()
{
    static const QString failure = [] {
        const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
        return code == CURLE_OK ? QString()
                                : QStringLiteral("the HTTP client cannot start: %1")
                                      .arg(QLatin1String(curl_easy_strerror(code)));
    }();
    return failure;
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

// Each thread keeps one handle, and with it the connections its requests opened: the next request
// to the same host goes out on one of them instead of a new one. Between requests every option is
// reset and set again, so a request is made exactly as on a new handle; only the connections (and
// the host name cache) carry over. A kept connection that the server has closed is set aside, or,
// when that only shows once the request is out and no byte of the reply has come, the request is
// made once more on a new connection (the library does both). The handle and its connections go
// when the thread ends.
class ThreadHandle {
public:
    ~ThreadHandle()
    {
        if (handle)
            curl_easy_cleanup(handle);
    }
    // The thread's handle with every option at its default, or null when none can be made.
    CURL *fresh()
    {
        if (handle)
            curl_easy_reset(handle);
        else
            handle = curl_easy_init();
        return handle;
    }

private:
    CURL *handle = nullptr;
};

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

// Sets options on a handle and keeps the first one the library refuses: a refused option would
// silently change what the request does, so the request then fails with this text instead.
class Options {
public:
    explicit Options(CURL *handle) : handle(handle) {}
    template <typename T>
    void set(CURLoption option, const char *name, T value)
    {
        if (!failure.isEmpty())
            return;
        const CURLcode code = curl_easy_setopt(handle, option, value);
        if (code != CURLE_OK)
            failure = QStringLiteral("the HTTP client refused %1: %2")
                          .arg(QLatin1String(name), QLatin1String(curl_easy_strerror(code)));
    }
    void refuse(const QString &what)
    {
        if (failure.isEmpty())
            failure = QStringLiteral("the HTTP client cannot use %1").arg(what);
    }
    QString failure;

private:
    CURL *handle;
};
#define QUELMARK_SET(options, option, value) (options).set(option, #option, value)

// The text for a refused curl_easy_getinfo, in the same words.
QString infoFailure(const char *name, CURLcode code)
{
    return QStringLiteral("the HTTP client could not report %1: %2")
        .arg(QLatin1String(name), QLatin1String(curl_easy_strerror(code)));
}

using Clock = std::chrono::steady_clock;

struct Transfer {
    CURL *handle = nullptr;
    QByteArray *body = nullptr;
    qint64 maxBodyBytes = 0;
    qint64 replyBytes = 0;  // body bytes of the reply, whatever its status
    bool tooLarge = false;
    QString failure;  // why a callback ended the transfer
    // The rate floor: bytes of the reply (header lines and body) since the window began.
    std::chrono::milliseconds rateWindow{0};
    qint64 minWindowBytes = 0;
    Clock::time_point windowStart = Clock::now();
    qint64 windowBytes = 0;
    // The reply's first "Location" header line's value.
    QByteArray location;
    bool sawLocation = false;
};

// No exception may cross the library's C frames: a callback that meets one records it and ends
// the transfer, which then fails with that reason.
template <typename Result, typename Work>
Result guarded(Transfer *t, Result abort, Work work) noexcept
{
    try {
        return work();
    } catch (const std::bad_alloc &) {
        t->failure = QStringLiteral("out of memory");
    } catch (...) {
        t->failure = QStringLiteral("unexpected failure while reading the reply");
    }
    return abort;
}

size_t headerLine(Transfer *t, const char *data, size_t bytes)
{
    t->windowBytes += qint64(bytes);
    const QByteArrayView line(data, qsizetype(bytes));
    if (line.startsWith("HTTP/")) {
        t->location.clear();  // a new reply (after an interim one)
        t->sawLocation = false;
    } else if (!t->sawLocation && line.size() > 9 && line.first(9).compare("Location:", Qt::CaseInsensitive) == 0) {
        // The raw bytes, as they came: the request rule is applied to them later.
        t->location = line.sliced(9).trimmed().toByteArray();
        t->sawLocation = true;
    }
    return bytes;
}

size_t onHeader(char *data, size_t size, size_t count, void *user) noexcept
{
    auto *t = static_cast<Transfer *>(user);
    return guarded(t, size_t(0), [&] { return headerLine(t, data, size * count); });
}

// Called by the library at least once a second, bytes or none.
int progress(Transfer *t)
{
    if (t->rateWindow.count() <= 0 || t->minWindowBytes <= 0)
        return 0;
    const Clock::time_point now = Clock::now();
    if (now - t->windowStart < t->rateWindow)
        return 0;
    if (t->windowBytes < t->minWindowBytes) {
        t->failure = QStringLiteral("fewer than %1 bytes in %2 s")
                         .arg(t->minWindowBytes)
                         .arg(double(t->rateWindow.count()) / 1000.0);
        return 1;  // aborts the transfer
    }
    t->windowStart = now;
    t->windowBytes = 0;
    return 0;
}

int onProgress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept
{
    auto *t = static_cast<Transfer *>(user);
    return guarded(t, 1, [&] { return progress(t); });
}

size_t body(Transfer *t, const char *data, size_t bytes)
{
    // Every reply's body counts against the size bound, whatever its status. An error page or a
    // redirect body is dropped, but it is still read to its end rather than cut at once: a short
    // one then leaves its connection usable for the next request, and an endless one is cut at
    // the bound like an endless page.
    t->replyBytes += qint64(bytes);
    t->windowBytes += qint64(bytes);
    if (t->replyBytes > t->maxBodyBytes) {
        t->tooLarge = true;
        return 0;  // aborts the transfer
    }
    long status = 0;
    if (const CURLcode code = curl_easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &status); code != CURLE_OK) {
        t->failure = infoFailure("CURLINFO_RESPONSE_CODE", code);
        return 0;
    }
    // Only a successful reply's body reaches the buffer.
    if (status < 200 || status > 299)
        return bytes;
    if (t->body->isEmpty()) {
        // One allocation for the whole body where its length is known.
        curl_off_t length = -1;
        if (const CURLcode code = curl_easy_getinfo(t->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            code != CURLE_OK) {
            t->failure = infoFailure("CURLINFO_CONTENT_LENGTH_DOWNLOAD_T", code);
            return 0;
        }
        if (length > 0 && length <= t->maxBodyBytes)
            t->body->reserve(qsizetype(length));
    }
    t->body->append(data, qsizetype(bytes));  // may throw std::bad_alloc, as may reserve
    return bytes;
}

size_t onBody(char *data, size_t size, size_t count, void *user) noexcept
{
    auto *t = static_cast<Transfer *>(user);
    return guarded(t, size_t(0), [&] { return body(t, data, size * count); });
}

// A reference resolved against an absolute address as RFC 3986 does, except that dot segments
// stay: a request's path always goes out as it stands.
QString resolveReference(const QString &base, const QString &reference)
{
    for (qsizetype i = 0; i < reference.size(); ++i) {
        const QChar c = reference[i];
        if (c == QLatin1Char(':') && i > 0)
            return reference;  // it has a scheme of its own
        const bool schemeChar = (c.unicode() < 0x80 && c.isLetter()) || (i > 0 && ((c.unicode() < 0x80 && c.isDigit())
            || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('.')));
        if (!schemeChar)
            break;
    }
    const qsizetype schemeEnd = base.indexOf(QLatin1String("://"));
    if (schemeEnd < 0)
        return {};
    if (reference.startsWith(QLatin1String("//")))
        return base.left(schemeEnd + 1) + reference;
    auto firstOf = [&](const char *stops, qsizetype from) {
        qsizetype at = base.size();
        for (const char *c = stops; *c; ++c) {
            const qsizetype i = base.indexOf(QLatin1Char(*c), from);
            if (i >= 0 && i < at)
                at = i;
        }
        return at;
    };
    const qsizetype pathStart = firstOf("/?#", schemeEnd + 3);
    const qsizetype pathEnd = firstOf("?#", pathStart);
    const QString origin = base.left(pathStart);
    const QString path = base.mid(pathStart, pathEnd - pathStart);
    if (reference.isEmpty() || reference.startsWith(QLatin1Char('#')))
        return base.left(firstOf("#", pathStart)) + reference;
    if (reference.startsWith(QLatin1Char('?')))
        return origin + path + reference;
    if (reference.startsWith(QLatin1Char('/')))
        return origin + reference;
    const QString directory = path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
    return origin + (directory.isEmpty() ? QStringLiteral("/") : directory) + reference;
}

// Where a redirect leads: its Location resolved against the address that received it (the bytes
// read as UTF-8; a byte that is not UTF-8 counts as one character), then sent under the rule of
// every request, each character outside ASCII as "?". A space becomes %20, as the HTTP client
// has always sent it in a redirect target (it cannot go into a request line as it is).
QByteArray redirectTarget(const QByteArray &from, const QByteArray &location)
{
    QByteArray target = wireAddress(resolveReference(QString::fromLatin1(from), QString::fromUtf8(location).trimmed()));
    return target.replace(' ', "%20");
}

bool isFollowedRedirect(long status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One request and its reply, on the thread's handle. Returns the status, fills body with a 2xx
// reply's bytes and location with a redirect's resolved target. error is empty when, and only
// when, a whole reply arrived.
struct HopResult {
    long status = 0;
    QByteArray location;
    QString error;
    QByteArray contentType;
};

// budget: what is left of the whole fetch's time bound, zero for no bound.
HopResult requestOnce(const QByteArray &address, const QByteArray &host, const QByteArray &referer,
                      const FetchLimits &limits, std::chrono::milliseconds budget, QByteArray &body)
{
    HopResult hop;
    thread_local ThreadHandle kept;
    CURL *c = kept.fresh();
    if (!c) {
        hop.error = QStringLiteral("cannot create an HTTP client");
        return hop;
    }
    // Set back to defaults on the way out, so that the handle keeps no pointer into this call.
    struct ResetOnReturn {
        CURL *handle;
        ~ResetOnReturn() { curl_easy_reset(handle); }
    } resetOnReturn{c};
    char errorBuffer[CURL_ERROR_SIZE] = {};

    curl_slist *raw = nullptr;
    for (const QByteArray &line : {"Host: " + host, QByteArray("Accept: text/html, */*"),
                                   QByteArray("Accept-Encoding: identity"),
                                   referer.isEmpty() ? QByteArray() : "Referer: " + referer,
                                   QByteArray("User-Agent: Mozilla/3.0 (compatible; Indy Library)")}) {
        if (line.isEmpty())
            continue;
        curl_slist *longer = curl_slist_append(raw, line.constData());
        if (!longer) {
            curl_slist_free_all(raw);
            hop.error = QStringLiteral("out of memory");
            return hop;
        }
        raw = longer;
    }
    HeaderList headers(raw);

    Transfer transfer;
    transfer.handle = c;
    transfer.body = &body;
    transfer.maxBodyBytes = limits.maxBodyBytes;
    transfer.rateWindow = limits.rateWindow;
    transfer.minWindowBytes = limits.minWindowBytes;

    Options o(c);
    QUELMARK_SET(o, CURLOPT_ERRORBUFFER, errorBuffer);
    QUELMARK_SET(o, CURLOPT_URL, address.constData());
    QUELMARK_SET(o, CURLOPT_PROTOCOLS_STR, "http");
    QUELMARK_SET(o, CURLOPT_REDIR_PROTOCOLS_STR, "http");
    QUELMARK_SET(o, CURLOPT_FOLLOWLOCATION, 0L);
    QUELMARK_SET(o, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    QUELMARK_SET(o, CURLOPT_HTTPHEADER, headers.get());
    QUELMARK_SET(o, CURLOPT_PATH_AS_IS, 1L);
    QUELMARK_SET(o, CURLOPT_PROXY, "");  // never a proxy, whatever the environment says
    QUELMARK_SET(o, CURLOPT_NOSIGNAL, 1L);
    QUELMARK_SET(o, CURLOPT_CONNECTTIMEOUT_MS, long(limits.connectTimeout.count()));
    QUELMARK_SET(o, CURLOPT_LOW_SPEED_LIMIT, 1L);
    if (limits.stallTimeout.count() == 0)  // the library would take it as "no stall bound"
        o.refuse(QStringLiteral("a stall bound of zero seconds"));
    QUELMARK_SET(o, CURLOPT_LOW_SPEED_TIME, long(limits.stallTimeout.count()));
    QUELMARK_SET(o, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(limits.maxBodyBytes));
    if (budget.count() > 0)
        QUELMARK_SET(o, CURLOPT_TIMEOUT_MS, long(budget.count()));
    QUELMARK_SET(o, CURLOPT_WRITEFUNCTION, onBody);
    QUELMARK_SET(o, CURLOPT_WRITEDATA, &transfer);
    QUELMARK_SET(o, CURLOPT_HEADERFUNCTION, onHeader);
    QUELMARK_SET(o, CURLOPT_HEADERDATA, &transfer);
    QUELMARK_SET(o, CURLOPT_XFERINFOFUNCTION, onProgress);
    QUELMARK_SET(o, CURLOPT_XFERINFODATA, &transfer);
    QUELMARK_SET(o, CURLOPT_NOPROGRESS, 0L);
    if (!o.failure.isEmpty()) {
        hop.error = o.failure;
        return hop;
    }

    const CURLcode code = curl_easy_perform(c);
    if (const CURLcode info = curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &hop.status); info != CURLE_OK) {
        hop.error = infoFailure("CURLINFO_RESPONSE_CODE", info);
        return hop;
    }
    if (char *type = nullptr; curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
        hop.contentType = type;
    if (code != CURLE_OK) {
        if (!transfer.failure.isEmpty())
            hop.error = transfer.failure;
        else if (transfer.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
            hop.error = QStringLiteral("reply larger than %1 bytes").arg(limits.maxBodyBytes);
        else
            hop.error = QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(code));
        if (hop.error.isEmpty())
            hop.error = QStringLiteral("request failed");
    } else if (isFollowedRedirect(hop.status)) {
        hop.location = transfer.location;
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
    FetchResult result;
    result.error = curlInitialised();
    if (!result.error.isEmpty())
        return result;
    const Clock::time_point deadline = Clock::now() + limits.totalTimeout;
    QByteArray current = wireAddress(address);
    for (int hops = 0;; ++hops) {
        std::chrono::milliseconds budget{0};
        if (limits.totalTimeout.count() > 0) {
            budget = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (budget.count() <= 0) {
                result.error = QStringLiteral("no whole reply within %1 s")
                                   .arg(double(limits.totalTimeout.count()) / 1000.0);
                return result;
            }
        }
        const QByteArray host = hostHeader(current);
        if (host.isEmpty()) {
            result.error = QStringLiteral("not an http address: %1").arg(QString::fromLatin1(current));
            return result;
        }
        result.body.clear();
        const HopResult hop = requestOnce(current, host, referer, limits, budget, result.body);
        result.status = hop.status;
        result.contentType = hop.contentType;
        if (!hop.error.isEmpty()) {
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
        current = redirectTarget(current, hop.location);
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
