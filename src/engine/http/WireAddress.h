#pragma once

#include "Result.h"

#include <QByteArray>
#include <QString>

namespace quelmark {

// The address as the request sends it, byte for byte, as a browser sends what its address bar
// shows: each character outside ASCII as its UTF-8 bytes percent-encoded ("塔" as "%E5%A1%94"),
// and a space as "%20" (the one character a request line cannot carry as it is); nothing else
// changes, a "%" already there included. Every address goes out under this rule: an article's,
// a list page's, a picture's, a redirect's target and a Referer.
QByteArray WireAddress(const QString &address);

// What a request needs of an address already in its wire form.
struct WireTarget {
    bool tls = false;          // the scheme is https
    QByteArray host;           // the host as the library reads it (127.1 is 127.0.0.1), without the port
    QByteArray hostHeader;     // the "Host" value: the host, with ":" and the port when not the scheme's default
    bool credentials = false;  // a user name or password before the host, which the library would send
};
// The target of an absolute http or https address with a host, or why the address is none,
// worded for the log.
Result<WireTarget> WireTargetOf(const QByteArray &wire);

// The "Host" header value for an address already in its wire form: the host, with ":" and the
// port when it is not the scheme's default (80 for http, 443 for https). Empty when the address
// is not an absolute http or https address.
QByteArray WireHostHeader(const QByteArray &wire);

}  // namespace quelmark
