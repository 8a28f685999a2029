#include "BrowserProfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace quelmark {

namespace {

QString home() { return QDir::homePath(); }

QString configHome()
{
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    return !xdg.isEmpty() && QDir::isAbsolutePath(xdg) ? xdg : home() + QLatin1String("/.config");
}

// One section of an ini file: its name and its keys, in order.
struct IniSection {
    QString name;
    QList<std::pair<QString, QString>> keys;

    QString value(const QString &key) const
    {
        for (const auto &[k, v] : keys) {
            if (k == key)
                return v;
        }
        return {};
    }
};

// profiles.ini, read as Firefox writes it: "[Section]" lines, "Key=Value" lines, nothing else.
QList<IniSection> readIni(const QString &path)
{
    QFile file(path);
    QList<IniSection> sections;
    if (!file.open(QIODevice::ReadOnly) || file.size() > 1024 * 1024)
        return sections;
    for (QByteArray line : file.readAll().split('\n')) {
        line = line.trimmed();
        if (line.startsWith('[') && line.endsWith(']')) {
            sections.append({QString::fromUtf8(line.mid(1, line.size() - 2)), {}});
        } else if (!sections.isEmpty() && line.contains('=') && !line.startsWith(';') && !line.startsWith('#')) {
            const qsizetype equals = line.indexOf('=');
            sections.last().keys.append(
                {QString::fromUtf8(line.first(equals).trimmed()), QString::fromUtf8(line.mid(equals + 1).trimmed())});
        }
    }
    return sections;
}

struct FirefoxProfile {
    QString name;
    QString path;
    bool markedDefault = false;
};

QString profilePath(const QString &root, const QString &path, bool relative)
{
    return QDir::cleanPath(relative ? root + QLatin1Char('/') + path : path);
}

// The name a profile is shown by: its own, or its folder's.
QString shownName(const FirefoxProfile &profile)
{
    return profile.name.isEmpty() ? QFileInfo(profile.path).fileName() : profile.name;
}

QString firefoxProfileList(const QList<FirefoxProfile> &profiles)
{
    QStringList names;
    for (const FirefoxProfile &profile : profiles)
        names.append(shownName(profile));
    return names.join(QStringLiteral("、"));
}

// The profiles one root's profiles.ini lists, and the profile its install section makes the
// default (installDefault, empty when none).
QList<FirefoxProfile> firefoxProfiles(const QString &root, QString &installDefault)
{
    QList<FirefoxProfile> profiles;
    for (const IniSection &section : readIni(root + QLatin1String("/profiles.ini"))) {
        if (section.name.startsWith(QLatin1String("Install")) && installDefault.isEmpty()
            && !section.value(QStringLiteral("Default")).isEmpty())
            installDefault = profilePath(root, section.value(QStringLiteral("Default")), true);
        if (!section.name.startsWith(QLatin1String("Profile")) || section.value(QStringLiteral("Path")).isEmpty())
            continue;
        const bool relative = section.value(QStringLiteral("IsRelative")) != QLatin1String("0");
        profiles.append({section.value(QStringLiteral("Name")),
                         profilePath(root, section.value(QStringLiteral("Path")), relative),
                         section.value(QStringLiteral("Default")) == QLatin1String("1")});
    }
    return profiles;
}

// The profile Firefox itself opens of those a root lists: the install's default, else the one
// marked default, else the only one.
std::optional<FirefoxProfile> defaultProfile(const QList<FirefoxProfile> &profiles, const QString &installDefault)
{
    std::optional<FirefoxProfile> chosen;
    for (const FirefoxProfile &profile : profiles) {
        if (!installDefault.isEmpty() && profile.path == installDefault)
            chosen = profile;
    }
    if (!chosen && !installDefault.isEmpty())
        chosen = FirefoxProfile{QFileInfo(installDefault).fileName(), installDefault, true};
    for (const FirefoxProfile &profile : profiles) {
        if (!chosen && profile.markedDefault)
            chosen = profile;
    }
    if (!chosen && profiles.size() == 1)
        chosen = profiles.first();
    return chosen;
}

}  // namespace

Result<BrowserName> ParseBrowserName(const QString &value)
{
    const qsizetype colon = value.indexOf(QLatin1Char(':'));
    const QString browser = (colon < 0 ? value : value.first(colon)).trimmed().toLower();
    const QString profile = colon < 0 ? QString() : value.mid(colon + 1);
    if (browser == QLatin1String("firefox"))
        return BrowserName{BrowserKind::Firefox, profile};
    if (browser == QLatin1String("chromium"))
        return BrowserName{BrowserKind::Chromium, profile};
    if (browser == QLatin1String("chrome") || browser == QLatin1String("google-chrome"))
        return BrowserName{BrowserKind::Chrome, profile};
    return Failure{QStringLiteral("不认识的浏览器 %1：可以读取 firefox、chromium 或 chrome 的登录").arg(browser)};
}

QString BrowserDisplayName(BrowserKind kind)
{
    switch (kind) {
    case BrowserKind::Firefox:
        return QStringLiteral("Firefox");
    case BrowserKind::Chromium:
        return QStringLiteral("Chromium");
    case BrowserKind::Chrome:
        return QStringLiteral("Google Chrome");
    }
    return {};
}

QStringList BrowserRoots(BrowserKind kind)
{
    const QString h = home();
    switch (kind) {
    case BrowserKind::Firefox:
        // The folder of old, then the one under the configuration folder, where newer versions
        // make a new user's profiles.
        return {h + QLatin1String("/.mozilla/firefox"), configHome() + QLatin1String("/mozilla/firefox"),
                h + QLatin1String("/snap/firefox/common/.mozilla/firefox"),
                h + QLatin1String("/.var/app/org.mozilla.firefox/.mozilla/firefox"),
                h + QLatin1String("/.var/app/org.mozilla.firefox/config/mozilla/firefox")};
    case BrowserKind::Chromium:
        return {configHome() + QLatin1String("/chromium"), h + QLatin1String("/snap/chromium/common/chromium"),
                h + QLatin1String("/.var/app/org.chromium.Chromium/config/chromium")};
    case BrowserKind::Chrome:
        return {configHome() + QLatin1String("/google-chrome"),
                h + QLatin1String("/.var/app/com.google.Chrome/config/google-chrome")};
    }
    return {};
}

bool HasBrowserProfile(BrowserKind kind)
{
    for (const QString &root : BrowserRoots(kind)) {
        const bool found = kind == BrowserKind::Firefox ? QFileInfo(root + QLatin1String("/profiles.ini")).isFile()
                                                        : (QFileInfo(root + QLatin1String("/Local State")).isFile()
                                                           || QFileInfo(root + QLatin1String("/Default")).isDir());
        if (found)
            return true;
    }
    return false;
}

Result<ProfileFolder> FindFirefoxProfile(const QString &named)
{
    bool anyRoot = false;
    QList<FirefoxProfile> seen;
    for (const QString &root : BrowserRoots(BrowserKind::Firefox)) {
        if (!QFileInfo(root + QLatin1String("/profiles.ini")).isFile())
            continue;
        anyRoot = true;
        QString installDefault;
        const QList<FirefoxProfile> profiles = firefoxProfiles(root, installDefault);
        seen += profiles;
        if (!named.isEmpty()) {
            for (const FirefoxProfile &profile : profiles) {
                if (profile.name == named || QFileInfo(profile.path).fileName() == named)
                    return ProfileFolder{profile.path, named};
            }
            continue;
        }
        // The first root with profiles is the one the user runs.
        if (const std::optional<FirefoxProfile> chosen = defaultProfile(profiles, installDefault))
            return ProfileFolder{chosen->path, shownName(*chosen)};
        if (!profiles.isEmpty())
            return Failure{
                QStringLiteral("Firefox 有几个配置文件（%1），不知道哪个是默认的：请在浏览器名后写上配置文件，如 "
                               "firefox:%2")
                    .arg(firefoxProfileList(profiles), shownName(profiles.first()))};
    }
    if (!anyRoot)
        return Failure{
            QStringLiteral("找不到 Firefox 的配置文件：%1 里没有 profiles.ini（snap 和 flatpak 的位置也没有）")
                .arg(BrowserRoots(BrowserKind::Firefox).first())};
    if (!named.isEmpty())
        return Failure{QStringLiteral("Firefox 没有名为 %1 的配置文件（有：%2）").arg(named, firefoxProfileList(seen))};
    return Failure{QStringLiteral("Firefox 的 profiles.ini 里没有配置文件")};
}

Result<ProfileFolder> FindChromiumProfile(BrowserKind kind, const QString &named)
{
    const QString browser = BrowserDisplayName(kind);
    const QString wanted = named.isEmpty() ? QStringLiteral("Default") : named;
    QStringList names;
    bool anyRoot = false;
    for (const QString &root : BrowserRoots(kind)) {
        if (!QFileInfo(root).isDir())
            continue;
        anyRoot = true;
        if (QFileInfo(root + QLatin1Char('/') + wanted).isDir() && !wanted.contains(QLatin1Char('/'))
            && wanted != QLatin1String("..") && wanted != QLatin1String("."))
            return ProfileFolder{root + QLatin1Char('/') + wanted, wanted};
        // Local State names each profile folder as the browser's profile menu shows it.
        QFile state(root + QLatin1String("/Local State"));
        if (!state.open(QIODevice::ReadOnly) || state.size() > 64 * 1024 * 1024)
            continue;
        const QJsonObject cache = QJsonDocument::fromJson(state.readAll())
                                      .object()
                                      .value(QLatin1String("profile"))
                                      .toObject()
                                      .value(QLatin1String("info_cache"))
                                      .toObject();
        for (auto it = cache.begin(); it != cache.end(); ++it) {
            const QString shown = it.value().toObject().value(QLatin1String("name")).toString();
            names.append(shown.isEmpty() ? it.key() : shown);
            if (!named.isEmpty() && shown == named && !it.key().contains(QLatin1Char('/'))
                && QFileInfo(root + QLatin1Char('/') + it.key()).isDir())
                return ProfileFolder{root + QLatin1Char('/') + it.key(), named};
        }
    }
    if (!anyRoot)
        return Failure{QStringLiteral("找不到 %1 的配置文件夹 %2（snap 和 flatpak 的位置也没有）")
                           .arg(browser, BrowserRoots(kind).first())};
    if (names.isEmpty())
        return Failure{QStringLiteral("%1 没有名为 %2 的配置文件").arg(browser, wanted)};
    return Failure{
        QStringLiteral("%1 没有名为 %2 的配置文件（有：%3）").arg(browser, wanted, names.join(QStringLiteral("、")))};
}

}  // namespace quelmark
