#pragma once

#include "FetchLimits.h"

#include <QByteArray>
#include <QString>

namespace quelmark {

// Everything one request brought in, for callers that must tell a failure from an empty page.
struct FetchResult {
    QByteArray body;         // the body bytes of the final 2xx reply that arrived (only those)
    bool ok = false;         // a 2xx reply arrived whole
    long status = 0;         // status of the last reply seen, 0 when none arrived
    QString error;           // why the request failed, for log lines; empty when ok
    QByteArray contentType;  // the final reply's Content-Type, as sent; empty when none
    bool refused = false;    // the body gate refused room for the body (see BodyGate)
};

// One GET request (following redirects when the limits say so), with the request line and the
// header lines the service has always been sent. http with every host; https only with the
// service's own hosts (see IsServiceHost), given directly or reached by a redirect from http, its
// certificate checked, host name included. A redirect from https back to http is refused. Never
// throws.
FetchResult FetchPage(const QString &address, const FetchLimits &limits = {}, const QByteArray &referer = {},
                      const BodyGate &gate = {});

// The page at address as text (home and list pages), whole or empty: a failed request gives empty
// text. fetched, when given, receives how the request went, so that a failure can be told from an
// empty page.
QString FetchText(const QString &address, const FetchLimits &limits = {}, FetchResult *fetched = nullptr);

// The single start-up request to the maker's home page: no redirects followed, the referrer set
// to the home page with "?key=Quelmark", the reply and any failure ignored.
void PingHomePage(const QString &homePage, const FetchLimits &limits);

// Bounds for the start-up request: short, so that the window appears within a few seconds when
// the maker's host is unreachable or silent.
FetchLimits PingLimits();

}  // namespace quelmark
