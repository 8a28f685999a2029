#pragma once

#include "ServiceLogin.h"

#include <QByteArray>
#include <QString>

namespace quelmark {

// The service's cookies of a cookie file at path: a Netscape cookies.txt (what browser
// extensions, curl -c and yt-dlp write: "#HttpOnly_" prefixes, comments, blank lines, CRLF), or
// one "Cookie:" header's value as a browser's developer tools show it ("SUB=…; SUBP=…", the
// "Cookie:" optional), whose cookies are taken as the whole domain's (.sina.com.cn, path /, not
// secure, for the session). A file others may read gets one warning.
Result<LoginRead> ReadCookieFile(const QString &path);

// The same for a file's bytes, at now (Unix seconds); where names the file in the log's words.
Result<ServiceLogin> ParseCookieFile(const QByteArray &bytes, const QString &where, qint64 now);

}  // namespace quelmark
