#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <atomic>
#include <chrono>
#include <functional>

namespace quelmark {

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
    // The hosts https is spoken with, and to which a redirect from http to https is followed (a
    // host name without its port): no other, since a request on https never goes back to http.
    // None when unset.
    std::function<bool(QByteArrayView host)> httpsHosts;
    // Certificates are checked against the system's store; tests name their own authority's
    // certificate file here instead. No user-facing option sets it, and no setting turns the
    // check off.
    QByteArray caFile;
};

// Asked for room before a 2xx reply's body bytes are kept: first for the reply's Content-Length
// (or, when it has none, for a first step), then for each larger step the body grows into. True
// grants the room; false refuses it, and the request stops at once, failing with
// a NoRoomYet failure (see FetchPage). Called inside libcurl's write callback: it must not wait.
using BodyGate = std::function<bool(qint64 bytes)>;

}  // namespace quelmark
