#pragma once

#include <QByteArray>
#include <QString>

namespace quelmark {

// Whether a reply with this status is a redirect that the fetcher follows (when its limits let it).
bool IsFollowedRedirect(long status);

// A reference resolved against an absolute address as RFC 3986 does, except that dot segments
// stay: a request's path always goes out as it stands. Empty when base has no "://".
QString ResolveReference(const QString &base, const QString &reference);

// Where a redirect leads, in wire form: its Location resolved against the address that received
// it, each of its bytes outside ASCII percent-encoded as it came (UTF-8 or not, as a browser
// does), a space as %20, as every request goes out (WireAddress).
QByteArray RedirectTarget(const QByteArray &from, const QByteArray &location);

}  // namespace quelmark
