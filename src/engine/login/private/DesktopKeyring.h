#pragma once

#include "Result.h"

#include <QByteArray>
#include <QString>

namespace quelmark {

// The password Chromium ("chromium") or Chrome ("chrome") keeps in the desktop keyring for its
// "v11" cookie values, looked up through libsecret under the browser's own schemas (today's
// chrome_libsecret_os_crypt_password_v2, then the older one). browser names it in the log's
// words. Fails with a line that says when no keyring runs, or when it holds no such password.
Result<QByteArray> ChromiumKeyringPassword(const char *application, const QString &browser);

}  // namespace quelmark
