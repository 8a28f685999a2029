#include "LoginChoice.h"

#include "ProfileFile.h"

namespace quelmark {

LoginSource ReadLoginChoice(const BackupLayout &layout)
{
    const QString file = ReadProfileString(layout.stateFile(), layout.userName, cookieFileKey).trimmed();
    if (!file.isEmpty())
        return {LoginSource::Kind::CookieFile, file};
    const QString browser = ReadProfileString(layout.stateFile(), layout.userName, cookieBrowserKey).trimmed();
    if (!browser.isEmpty())
        return {LoginSource::Kind::Browser, browser};
    return {};
}

Status StoreLoginChoice(const BackupLayout &layout, const LoginSource &source)
{
    const QString path = layout.stateFile();
    const QString &section = layout.userName;
    switch (source.kind) {
    case LoginSource::Kind::CookieFile:
        if (const Status cleared = RemoveProfileKey(path, section, cookieBrowserKey); !cleared)
            return cleared;
        return WriteProfileString(path, section, cookieFileKey, source.value);
    case LoginSource::Kind::Browser:
        if (const Status cleared = RemoveProfileKey(path, section, cookieFileKey); !cleared)
            return cleared;
        return WriteProfileString(path, section, cookieBrowserKey, source.value);
    case LoginSource::Kind::None:
        break;
    }
    if (const Status cleared = RemoveProfileKey(path, section, cookieFileKey); !cleared)
        return cleared;
    return RemoveProfileKey(path, section, cookieBrowserKey);
}

}  // namespace quelmark
