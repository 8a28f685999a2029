#pragma once

#include "BrowserProfiles.h"
#include "ServiceLogin.h"

namespace quelmark {

// The service's cookies in Firefox's store: the profile's cookies.sqlite, table moz_cookies,
// its expiry in seconds or (newer versions) milliseconds.
Result<LoginRead> ReadFirefoxLogin(const QString &profile);

// The service's cookies in Chromium's or Chrome's store: the profile's Cookies database (or
// Network/Cookies), its values decrypted ("v10": the basic store's key; "v11": the desktop
// keyring's), expires_utc in microseconds since 1601.
Result<LoginRead> ReadChromiumLogin(BrowserKind kind, const QString &profile);

}  // namespace quelmark
