#pragma once

#include "FetchLimits.h"
#include "Result.h"

#include <QByteArray>
#include <QString>

namespace quelmark {

// A 2xx reply that arrived whole.
struct PageReply {
    QByteArray body;
    QByteArray contentType;  // as sent; empty when none
};

// One GET request (following redirects when the limits say so), with the request line and the
// header lines the service has always been sent (and the login's cookies, where the limits send
// them). http with every host; https only with the
// hosts the limits name (httpsHosts, the service's own), given directly, reached by a redirect
// from http, or where a plain request would carry the login (loginHttpsHosts), its certificate
// checked, host name included. A redirect from https back to http is
// refused. Gives the final reply, or why none arrived whole, worded for the log (NoRoomYet when the
// body gate refused room: the same fetch may get it later). cutShort, when given, receives the body bytes
// of a 2xx reply that began to arrive before the request failed (only those; none when refused),
// for a page that keeps what arrived. A redirect to a host the limits do not follow to
// (unfollowedHosts) fails the fetch; stoppedAt, when given, receives where it led (in wire form).
// A refused reply whose page the limits take for one that turns the request away
// (turnedAwayPage) fails it as any refused reply does, and stoppedAt receives the address that
// answered with it. stoppedAt stays empty for every other outcome. Never throws.
Result<PageReply> FetchPage(const QString &address, const FetchLimits &limits = {}, const QByteArray &referer = {},
                            const BodyGate &gate = {}, QByteArray *cutShort = nullptr, QByteArray *stoppedAt = nullptr);

// The page at address decoded from UTF-8, or why it did not arrive whole: for callers that must
// tell a failure from an empty page.
Result<QString> FetchPageText(const QString &address, const FetchLimits &limits = {});

// The page at address as text (home and list pages), whole or empty: a failed request gives empty
// text.
QString FetchText(const QString &address, const FetchLimits &limits = {});

// The single start-up request to the maker's home page: no redirects followed, the referrer set
// to the home page with "?key=Quelmark", the reply and any failure ignored.
void PingHomePage(const QString &homePage, const FetchLimits &limits);

// Bounds for the start-up request: short, so that the window appears within a few seconds when
// the maker's host is unreachable or silent.
FetchLimits PingLimits();

}  // namespace quelmark
