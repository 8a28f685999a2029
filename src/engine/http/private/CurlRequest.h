#pragma once

#include "FetchLimits.h"
#include "Result.h"

#include <QByteArray>
#include <QString>

#include <chrono>

namespace quelmark {

// The head of a whole reply: its status, its Content-Type as it came (empty when none), and a
// followed redirect's raw Location.
struct ReplyHead {
    long status = 0;
    QByteArray contentType;
    QByteArray location;
    // The start of the body of a reply that is not 2xx, when the limits look at such pages
    // (turnedAwayPage); else empty.
    QByteArray errorPage;
};

// One GET request for a wire-form address and its reply, on the calling thread's kept handle,
// with no redirect followed: the header lines the service has always been sent (host is the Host
// value, referer left out when empty), over TLS when tls (https; certificate and host name
// checked, TLS 1.2 or later), every option set and checked, and the limits' bounds on
// the connection, stalls, the rate and the body size. budget is what is left of the whole fetch's
// time bound, zero for no bound. A 2xx reply's body goes to body, once gate (when set) has
// granted room for it; the head of the reply once it has arrived whole, whatever its status, or
// why it did not (NoRoomYet when the gate refused room: the same request may get it later). With
// withLogin, the limits' login cookies go to the library's cookie engine for this request alone,
// which sends those that match the address; without, the request carries no cookie. Never throws.
Result<ReplyHead> RequestOnce(const QByteArray &address, const QByteArray &host, bool tls, const QByteArray &referer,
                              const FetchLimits &limits, std::chrono::milliseconds budget, QByteArray &body,
                              const BodyGate &gate = {}, bool withLogin = false);

}  // namespace quelmark
