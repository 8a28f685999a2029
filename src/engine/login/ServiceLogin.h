#pragma once

#include "Result.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace quelmark {

// Where the author's login comes from: the service shows a blog only to its logged-in author,
// and the login is the set of cookies the service's login page set in the author's browser.
struct LoginSource {
    enum class Kind {
        None,        // no login: the blog as a visitor sees it
        CookieFile,  // a Netscape cookies.txt, or a file holding one "Cookie:" header's value
        Browser,     // a browser's own cookie store: "firefox", "chromium" or "chrome", ":PROFILE" optional
    };
    Kind kind = Kind::None;
    QString value;  // the file's path, or the browser with its profile

    bool isNone() const { return kind == Kind::None; }
};

// The service's cookies of a login, as lines of a Netscape cookie file (domain, include
// subdomains, path, secure, expiry, name, value, tab-separated), which the HTTP library's
// cookie engine takes as they are. Only cookies of sina.com.cn and its subdomains are ever
// read into it. A secret: never written to a file or a log line.
struct ServiceLogin {
    QList<QByteArray> cookieLines;

    bool isEmpty() const { return cookieLines.isEmpty(); }
};

// A login read, and what the log should say of it (a cookie file that others may read).
struct LoginRead {
    ServiceLogin login;
    QStringList warnings;
};

// Reads the service's cookies from source. Fails, in words for the log, when the file or the
// store cannot be read, or holds no cookie of the service. A source of kind None gives an empty
// login.
Result<LoginRead> ReadLogin(const LoginSource &source);

// A browser profile found on this machine, by its folder alone (no cookie is read to find it).
struct BrowserProfile {
    QString browser;      // "firefox", "chromium" or "chrome": what LoginSource::value takes
    QString displayName;  // "Firefox", "Chromium", "Google Chrome", for a question to the user
};

// The browsers whose profile folders exist under the user's home folder ($HOME), in the order
// above; the snap and flatpak locations count.
QList<BrowserProfile> FindBrowserProfiles();

}  // namespace quelmark
