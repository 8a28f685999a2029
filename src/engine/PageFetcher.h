#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>

namespace quelmark {

// How FetchText treats a request that failed.
enum class FetchMode {
    WholeOrEmpty,     // home and list pages: a failed request gives empty text
    KeepWhatArrived,  // article pages: whatever body bytes arrived, failure or not
};

// Bounds that keep a silent or endless server from holding a fetch forever. A fetch that runs
// into one of them fails like any other failed request.
struct FetchLimits {
    std::chrono::milliseconds connectTimeout{30'000};
    // No body or header byte for this long fails the request (whole seconds, at least one: a
    // bound the HTTP client cannot use fails every request, with the reason as its error).
    std::chrono::seconds stallTimeout{60};
    // A trickle (a byte now and then, never a stall) must still end: counting from the start of
    // each request, every window of rateWindow must bring at least minWindowBytes of the reply
    // (its header lines and body). Zero in either: no such bound.
    std::chrono::milliseconds rateWindow{60'000};
    qint64 minWindowBytes = 4 * 1024;
    // The whole fetch, every redirect included. Zero: no such bound.
    std::chrono::milliseconds totalTimeout{10 * 60'000};
    qint64 maxBodyBytes = qint64(256) << 20;
    int maxRedirects = 15;
    bool followRedirects = true;
    // A fetch nobody waits for any more (a list page read ahead of a walk that has ended): when
    // set, and once true, no further request goes out and the one under way ends within about a
    // second. Must outlive the fetch.
    const std::atomic<bool> *abandoned = nullptr;
};

// Everything one request brought in, for callers that must tell a failure from an empty page.
struct FetchResult {
    QByteArray body;         // the body bytes of the final 2xx reply that arrived (only those)
    bool ok = false;         // a 2xx reply arrived whole
    long status = 0;         // status of the last reply seen, 0 when none arrived
    QString error;           // why the request failed, for log lines; empty when ok
    QByteArray contentType;  // the final reply's Content-Type, as sent; empty when none
    bool refused = false;    // the body gate refused room for the body (see BodyGate)
};

// Asked for room before a 2xx reply's body bytes are kept: first for the reply's Content-Length
// (or, when it has none, for a first step), then for each larger step the body grows into. True
// grants the room; false refuses it, and the request stops at once, failing with
// FetchResult::refused. Called inside libcurl's write callback: it must not wait.
using BodyGate = std::function<bool(qint64 bytes)>;

// One GET request (following redirects when the limits say so), with the request line and the
// header lines the service has always been sent. Never throws.
FetchResult FetchPage(const QString &address, const FetchLimits &limits = {}, const QByteArray &referer = {},
                      const BodyGate &gate = {});

// Decodes bytes as UTF-8 whatever the reply declared: a malformed sequence becomes U+FFFD, and a
// leading byte-order mark stays as U+FEFF.
QString DecodeUtf8(QByteArrayView bytes);

// The page at address as text; never fails towards its caller (see FetchMode). fetched, when
// given, receives how the request went, so that a failure can be told from an empty page.
QString FetchText(const QString &address, FetchMode mode, const FetchLimits &limits = {},
                  FetchResult *fetched = nullptr);

// The single start-up request to the maker's home page: no redirects followed, the referrer set
// to the home page with "?key=Quelmark", the reply and any failure ignored.
void PingHomePage(const QString &homePage, const FetchLimits &limits);

// Bounds for the start-up request: short, so that the window appears within a few seconds when
// the maker's host is unreachable or silent.
FetchLimits PingLimits();

// The "Host" header value for an address: the host, with ":" and the port when it is not 80.
// Empty when the address is not an absolute http address.
QByteArray HostHeaderFor(const QString &address);

}  // namespace quelmark
