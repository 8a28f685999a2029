#include "ServiceLogin.h"

#include "BrowserCookies.h"
#include "BrowserProfiles.h"
#include "CookieFile.h"

namespace quelmark {

Result<LoginRead> ReadLogin(const LoginSource &source)
{
    switch (source.kind) {
    case LoginSource::Kind::None:
        return LoginRead{};
    case LoginSource::Kind::CookieFile:
        return ReadCookieFile(source.value);
    case LoginSource::Kind::Browser: {
        const Result<BrowserName> browser = ParseBrowserName(source.value);
        if (!browser)
            return Failure{browser.error()};
        if (browser->kind == BrowserKind::Firefox)
            return ReadFirefoxLogin(browser->profile);
        return ReadChromiumLogin(browser->kind, browser->profile);
    }
    }
    return LoginRead{};
}

QList<BrowserProfile> FindBrowserProfiles()
{
    QList<BrowserProfile> found;
    for (const auto &[kind, name] :
         {std::pair{BrowserKind::Firefox, "firefox"}, std::pair{BrowserKind::Chromium, "chromium"},
          std::pair{BrowserKind::Chrome, "chrome"}}) {
        if (HasBrowserProfile(kind))
            found.append({QString::fromLatin1(name), BrowserDisplayName(kind)});
    }
    return found;
}

}  // namespace quelmark
