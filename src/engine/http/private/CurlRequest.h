#pragma once

#include "FetchLimits.h"

#include <QByteArray>
#include <QString>

#include <chrono>

namespace quelmark {

// How one request went: the status of the last reply seen (0 when none arrived), a followed
// redirect's raw Location, and why the request failed. error is empty when, and only when, a
// whole reply arrived.
struct HopResult {
    long status = 0;
    QByteArray contentType;  // the reply's Content-Type, as it came
    QByteArray location;
    QString error;
    bool refused = false;  // the body gate refused room for the body
};

// One GET request for a wire-form address and its reply, on the calling thread's kept handle,
// with no redirect followed: the header lines the service has always been sent (host is the Host
// value, referer left out when empty), over TLS when tls (https; certificate and host name
// checked, TLS 1.2 or later), every option set and checked, and the limits' bounds on
// the connection, stalls, the rate and the body size. budget is what is left of the whole fetch's
// time bound, zero for no bound. A 2xx reply's body goes to body, once gate (when set) has
// granted room for it. Never throws.
HopResult RequestOnce(const QByteArray &address, const QByteArray &host, bool tls, const QByteArray &referer,
                      const FetchLimits &limits, std::chrono::milliseconds budget, QByteArray &body,
                      const BodyGate &gate = {});

}  // namespace quelmark
