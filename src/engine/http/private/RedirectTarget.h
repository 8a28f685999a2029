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
// it (the bytes read as UTF-8; a byte that is not UTF-8 counts as one character), then sent under
// the rule of every request (WireAddress): each character outside ASCII as "?", a space as %20.
QByteArray RedirectTarget(const QByteArray &from, const QByteArray &location);

}  // namespace quelmark
