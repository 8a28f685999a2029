#pragma once

#include "Result.h"

#include <QString>
#include <QStringList>

namespace quelmark {

// The browsers whose cookie stores the login is read from, and where each keeps its profiles
// under the user's home folder: the folders the distribution's package writes, then the snap's
// and the flatpak's.
enum class BrowserKind { Firefox, Chromium, Chrome };

struct BrowserName {
    BrowserKind kind;
    QString profile;  // empty for the browser's default profile
};

// "firefox", "chromium" or "chrome", with ":PROFILE" or without.
Result<BrowserName> ParseBrowserName(const QString &value);

// "Firefox", "Chromium", "Google Chrome".
QString BrowserDisplayName(BrowserKind kind);

// The folders that may hold the browser's profiles (Firefox: the ones with profiles.ini;
// Chromium and Chrome: the user-data folders), existing or not.
QStringList BrowserRoots(BrowserKind kind);

// True when a folder of the browser's holds a profile (no cookie is read).
bool HasBrowserProfile(BrowserKind kind);

// A profile folder found: where it is, and how the log names it.
struct ProfileFolder {
    QString path;
    QString name;
};

// Firefox's profile named (by its Name= in profiles.ini, or its folder's name), or the default
// one: the Default= of an [Install…] section, else the profile marked Default=1, else the only
// one.
Result<ProfileFolder> FindFirefoxProfile(const QString &named);

// Chromium's or Chrome's profile named (its folder's name, or the name Local State gives it), or
// "Default".
Result<ProfileFolder> FindChromiumProfile(BrowserKind kind, const QString &named);

}  // namespace quelmark
