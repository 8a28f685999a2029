#include "CurlRequest.h"

#include "RedirectTarget.h"
#include "ReplyTransfer.h"

#include <curl/curl.h>

#include <QList>

#include <memory>
#include <optional>

namespace quelmark {
namespace {

// Each thread keeps one handle, and with it the connections its requests opened: the next request
// to the same host goes out on one of them instead of a new one. Between requests every option is
// reset and set again, so a request is made exactly as on a new handle; only the connections (and
// the host name cache) carry over. A kept connection that the server has closed is set aside, or,
// when that only shows once the request is out and no byte of the reply has come, the request is
// made once more on a new connection (the library does both). The handle and its connections go
// when the thread ends. A reset keeps the handle's cookies, so every request drops them first
// and again at its end (see withLogin): no cookie outlives the request it was given to or set by.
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
            failure = QStringLiteral("HTTP 客户端不接受 %1（%2）")
                          .arg(QLatin1String(name), QLatin1String(curl_easy_strerror(code)));
    }
    void refuse(const QString &what)
    {
        if (failure.isEmpty())
            failure = QStringLiteral("HTTP 客户端无法使用%1").arg(what);
    }
    QString failure;

private:
    CURL *handle;
};
#define QUELMARK_SET(options, option, value) (options).set(option, #option, value)

// A list of the library's made of lines (the empty ones left out), or none when memory ran out.
std::optional<HeaderList> listOf(const QList<QByteArray> &lines)
{
    curl_slist *raw = nullptr;
    for (const QByteArray &line : lines) {
        if (line.isEmpty())
            continue;
        curl_slist *longer = curl_slist_append(raw, line.constData());
        if (!longer) {
            curl_slist_free_all(raw);
            return std::nullopt;
        }
        raw = longer;
    }
    return HeaderList(raw);
}

// The header lines the service has always been sent.
QList<QByteArray> requestLines(const QByteArray &host, const QByteArray &referer)
{
    return {"Host: " + host, QByteArray("Accept: text/html, */*"), QByteArray("Accept-Encoding: identity"),
            referer.isEmpty() ? QByteArray() : "Referer: " + referer,
            QByteArray("User-Agent: Mozilla/3.0 (compatible; Indy Library)")};
}

// The lists a request hands the library, made before any option is set.
struct RequestLists {
    HeaderList headers, resolve, connectTo;
};
Result<RequestLists> requestLists(const QByteArray &host, const QByteArray &referer, const FetchLimits &limits)
{
    std::optional<HeaderList> headers = listOf(requestLines(host, referer));
    std::optional<HeaderList> resolve = listOf(limits.resolve);
    std::optional<HeaderList> connectTo = listOf(limits.connectTo);
    if (!headers || !resolve || !connectTo)
        return Failure{QStringLiteral("内存不足")};
    return RequestLists{std::move(*headers), std::move(*resolve), std::move(*connectTo)};
}

// Where the reply goes and the bounds the library's callbacks read it under.
void prepareTransfer(ReplyTransfer &transfer, CURL *c, QByteArray &body, const FetchLimits &limits,
                     const BodyGate &gate)
{
    transfer.handle = c;
    transfer.body = &body;
    transfer.maxBodyBytes = limits.maxBodyBytes;
    transfer.rateWindow = limits.rateWindow;
    transfer.minWindowBytes = limits.minWindowBytes;
    transfer.gate = &gate;
    transfer.abandoned = limits.abandoned;
}

// The request itself: address, scheme and TLS checks, headers, no redirect, no proxy.
void setRequest(Options &o, const QByteArray &address, bool tls, const FetchLimits &limits, const RequestLists &lists)
{
    QUELMARK_SET(o, CURLOPT_URL, address.constData());
    // The one scheme the caller asked for: the library never picks another on its own.
    QUELMARK_SET(o, CURLOPT_PROTOCOLS_STR, tls ? "https" : "http");
    QUELMARK_SET(o, CURLOPT_REDIR_PROTOCOLS_STR, tls ? "https" : "http");
    // Set for plain requests too, so that every request's options are the same and a kept TLS
    // connection is always one whose checks match this request's.
    QUELMARK_SET(o, CURLOPT_SSL_VERIFYPEER, 1L);
    QUELMARK_SET(o, CURLOPT_SSL_VERIFYHOST, 2L);
    QUELMARK_SET(o, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    if (!limits.caFile.isEmpty())
        QUELMARK_SET(o, CURLOPT_CAINFO, limits.caFile.constData());
    QUELMARK_SET(o, CURLOPT_FOLLOWLOCATION, 0L);
    QUELMARK_SET(o, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    QUELMARK_SET(o, CURLOPT_HTTPHEADER, lists.headers.get());
    QUELMARK_SET(o, CURLOPT_PATH_AS_IS, 1L);
    QUELMARK_SET(o, CURLOPT_PROXY, "");  // never a proxy, whatever the environment says
    QUELMARK_SET(o, CURLOPT_NOSIGNAL, 1L);
    if (lists.resolve)
        QUELMARK_SET(o, CURLOPT_RESOLVE, lists.resolve.get());
    if (lists.connectTo)
        QUELMARK_SET(o, CURLOPT_CONNECT_TO, lists.connectTo.get());
}

// The bounds on the connection, stalls, the whole fetch's time and the body, and the callbacks
// that read the reply into transfer.
void setBounds(Options &o, const FetchLimits &limits, std::chrono::milliseconds budget, ReplyTransfer &transfer)
{
    QUELMARK_SET(o, CURLOPT_CONNECTTIMEOUT_MS, long(limits.connectTimeout.count()));
    QUELMARK_SET(o, CURLOPT_LOW_SPEED_LIMIT, 1L);
    if (limits.stallTimeout.count() == 0)  // the library would take it as "no stall bound"
        o.refuse(QStringLiteral("为零秒的停顿上限"));
    QUELMARK_SET(o, CURLOPT_LOW_SPEED_TIME, long(limits.stallTimeout.count()));
    QUELMARK_SET(o, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(limits.maxBodyBytes));
    if (budget.count() > 0)
        QUELMARK_SET(o, CURLOPT_TIMEOUT_MS, long(budget.count()));
    QUELMARK_SET(o, CURLOPT_WRITEFUNCTION, OnReplyBody);
    QUELMARK_SET(o, CURLOPT_WRITEDATA, &transfer);
    QUELMARK_SET(o, CURLOPT_HEADERFUNCTION, OnReplyHeader);
    QUELMARK_SET(o, CURLOPT_HEADERDATA, &transfer);
    QUELMARK_SET(o, CURLOPT_XFERINFOFUNCTION, OnReplyProgress);
    QUELMARK_SET(o, CURLOPT_XFERINFODATA, &transfer);
    QUELMARK_SET(o, CURLOPT_NOPROGRESS, 0L);
}

// The cookies of the request before (its login, or those its reply set) are dropped; the login
// is handed to the library's own cookie engine, which matches each cookie's domain, path, expiry
// and secure flag to the address.
void setCookies(Options &o, const FetchLimits &limits, bool withLogin)
{
    QUELMARK_SET(o, CURLOPT_COOKIELIST, "ALL");
    if (withLogin) {
        for (const QByteArray &line : limits.loginCookies)
            QUELMARK_SET(o, CURLOPT_COOKIELIST, line.constData());
    }
}

// Why a transfer the library ended with code failed, worded for the log.
Failure transferFailure(CURLcode code, const ReplyTransfer &transfer, const FetchLimits &limits,
                        const char *errorBuffer)
{
    // No room now is no fault of the request: the caller waits for room and asks again.
    if (transfer.refused)
        return Failure{QStringLiteral("暂时没有内存容纳这个回复"), FailureKind::NoRoomYet};
    QString reason;
    if (!transfer.failure.isEmpty())
        reason = transfer.failure;
    else if (transfer.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
        reason = QStringLiteral("回复大于 %1 字节").arg(limits.maxBodyBytes);
    else
        reason = QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(code));
    return Failure{reason.isEmpty() ? QStringLiteral("请求失败") : reason};
}

}  // namespace

Result<ReplyHead> RequestOnce(const QByteArray &address, const QByteArray &host, bool tls, const QByteArray &referer,
                              const FetchLimits &limits, std::chrono::milliseconds budget, QByteArray &body,
                              const BodyGate &gate, bool withLogin)
{
    thread_local ThreadHandle kept;
    CURL *c = kept.fresh();
    if (!c) {
        return Failure{QStringLiteral("无法创建 HTTP 客户端")};
    }
    // Set back to defaults on the way out, so that the handle keeps no pointer into this call.
    struct ResetOnReturn {
        CURL *handle;
        ~ResetOnReturn()
        {
            curl_easy_setopt(handle, CURLOPT_COOKIELIST, "ALL");
            curl_easy_reset(handle);
        }
    } resetOnReturn{c};
    char errorBuffer[CURL_ERROR_SIZE] = {};
    const Result<RequestLists> lists = requestLists(host, referer, limits);
    if (!lists)
        return Failure{lists.error()};
    ReplyTransfer transfer;
    prepareTransfer(transfer, c, body, limits, gate);
    QByteArray errorPage;
    if (limits.turnedAwayPage)
        transfer.errorPage = &errorPage;

    Options o(c);
    QUELMARK_SET(o, CURLOPT_ERRORBUFFER, errorBuffer);
    setRequest(o, address, tls, limits, *lists);
    setBounds(o, limits, budget, transfer);
    setCookies(o, limits, withLogin);
    if (!o.failure.isEmpty())
        return Failure{o.failure};

    const CURLcode code = curl_easy_perform(c);
    ReplyHead head;
    if (const CURLcode info = curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &head.status); info != CURLE_OK)
        return Failure{InfoFailure("CURLINFO_RESPONSE_CODE", info)};
    if (code != CURLE_OK)
        return transferFailure(code, transfer, limits, errorBuffer);
    if (char *type = nullptr; curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
        head.contentType = type;
    if (IsFollowedRedirect(head.status))
        head.location = transfer.location;
    head.errorPage = std::move(errorPage);
    return head;
}

}  // namespace quelmark
