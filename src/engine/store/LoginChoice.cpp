#include "LoginChoice.h"

#include "ProfileFile.h"

#include <QDir>
#include <QFileInfo>

namespace quelmark {

LoginSource ReadLoginChoice(const BackupLayout &layout)
{
    const QString file = ReadProfileString(layout.stateFile(), layout.userName, cookieFileKey).trimmed();
    // The options store an absolute path; one written by hand as a relative path is taken from
    // config.ini's folder, not from wherever the program was started, so the window and the
    // command line read the same file.
    if (!file.isEmpty() && QDir::isRelativePath(file))
        return {LoginSource::Kind::CookieFile,
                QDir::cleanPath(QFileInfo(layout.stateFile()).absoluteDir().filePath(file))};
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
