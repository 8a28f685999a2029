#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace quelmark {

// One cookie of the service as a store or a file holds it, before it becomes a cookie line.
struct ServiceCookie {
    QByteArray domain;  // as stored: ".sina.com.cn" for the whole domain, "blog.sina.com.cn" for one host
    bool includeSubdomains = false;
    QByteArray path = "/";
    bool secure = false;
    qint64 expiry = 0;  // Unix seconds; 0 for a cookie of the session
    QByteArray name;
    QByteArray value;
};

// True for sina.com.cn and its subdomains, with or without the leading dot a domain cookie
// carries; never for a host that only ends in the same letters (xsina.com.cn).
bool IsServiceCookieHost(QByteArrayView host);

// The SQL condition a store's query filters its host column with, so that no other site's
// cookie leaves the database; every row is checked again with IsServiceCookieHost.
QByteArray ServiceHostCondition(const char *column);

// A name the HTTP library's cookie engine can carry: a token, not empty.
bool IsCookieName(QByteArrayView name);
// A value or path that fits in one field of a cookie line: no control character, no tab.
bool IsCookieField(QByteArrayView field);

// The cookie as a line of a Netscape cookie file, the form the HTTP library's cookie engine
// takes: domain, include subdomains, path, secure, expiry, name, value, tab-separated.
QByteArray CookieLine(const ServiceCookie &cookie);

// What a source gave, once filtered: the usable cookies, and how many of the service's were
// there but already expired (for the word "expired" rather than "none").
struct ServiceCookies {
    QList<QByteArray> lines;
    int expired = 0;
};

// Adds cookie to found when it is the service's, usable and not expired at now (Unix seconds).
void KeepServiceCookie(const ServiceCookie &cookie, qint64 now, ServiceCookies &found);

}  // namespace quelmark
