#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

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
    // The author's login, as lines of a Netscape cookie file, and the hosts it goes to (a host
    // name without its port; none when unset). A request to a host loginHosts names carries those
    // of the cookies that the HTTP library's own cookie engine matches to it (domain, path,
    // expiry, secure); any other request, every hop of a redirect chain judged by its own host,
    // carries none. A cookie a reply sets is sent with no later request, and no cookie is ever
    // written anywhere.
    QList<QByteArray> loginCookies;
    std::function<bool(QByteArrayView host)> loginHosts;
    // The login never goes over plain http where anyone on the way could read it. A plain http
    // request that would carry it goes, on its scheme's default port, to a host named here over
    // https instead (the same address under https:, the certificate checked as for any other);
    // to any other host on the default port it goes without the login. Only an address with a
    // port of its own (a mirror or a test server, whose scheme nobody knows better than the
    // address; the service never names one) keeps its scheme and carries the login as given,
    // unless its redirect chain came through a host that takes no login. None when unset.
    std::function<bool(QByteArrayView host)> loginHttpsHosts;
    // Hosts a redirect is never followed to (the service's login pages): the fetch ends there,
    // failing, and says where it was sent (see FetchPage). None when unset.
    std::function<bool(QByteArrayView host)> unfollowedHosts;
    // Whether a refused reply (neither 2xx nor a redirect followed: a 403, a 503) is the
    // service's page that turns the request away (its notice that the blog is open to its
    // logged-in author alone), given the start of its body: the fetch then says where it was
    // turned away, as at a redirect to unfollowedHosts (see FetchPage). None when unset.
    std::function<bool(QByteArrayView body)> turnedAwayPage;
    // For tests, like caFile: "host:port:address" entries that the HTTP library takes in place of
    // a name lookup, so that a server on loopback answers as the service's own hosts. No
    // user-facing option sets it.
    QList<QByteArray> resolve;
    // For tests too: "host:port:address:port" entries that send a connection for host:port to
    // the other address and port, so that a server on loopback answers as the service's own
    // hosts at their standard ports (80 and 443), with the Host lines the service gets.
    QList<QByteArray> connectTo;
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
