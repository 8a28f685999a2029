#include "LoginOptions.h"

#include "LoginChoice.h"
#include "TerminalText.h"

#include <QFileInfo>

namespace quelmark::cli {
namespace {

// The browsers whose cookie stores are read, as --cookies-from-browser names them.
const QStringList &knownBrowsers()
{
    static const QStringList browsers
        = {QStringLiteral("firefox"), QStringLiteral("chromium"), QStringLiteral("chrome")};
    return browsers;
}

// "BROWSER[:PROFILE]" with the browser's name in lower case, or empty when it names no browser
// read here or an empty profile.
QString browserSpec(const QString &text)
{
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    const QString browser = (colon < 0 ? text : text.left(colon)).toLower();
    if (!knownBrowsers().contains(browser) || (colon >= 0 && colon + 1 == text.size()))
        return {};
    return colon < 0 ? browser : browser + text.mid(colon);
}

}  // namespace

LoginOptions::LoginOptions()
    : cookies(QStringLiteral("cookies"),
              QStringLiteral("博主的登录，从 Cookie 文件读取：Netscape 格式的 cookies.txt，或一行 Cookie: "
                             "请求头。记在 config.ini 中（只记文件的路径，不记 Cookie），窗口程序也照此做。"),
              QStringLiteral("文件"))
    , fromBrowser(QStringLiteral("cookies-from-browser"),
                  QStringLiteral("博主的登录，从浏览器自己的 Cookie 库读取：firefox、chromium 或 chrome，"
                                 "加 :配置文件名 读取默认以外的配置文件。同样记在 config.ini 中。"),
                  QStringLiteral("浏览器[:配置文件]"))
    , noCookies(QStringLiteral("no-cookies"), QStringLiteral("忘掉这个博客的登录，按访客看到的样子备份（默认）。"))
{
}

QString LoginOptions::usageError(const QCommandLineParser &parser) const
{
    const QList<const QCommandLineOption *> all = {&cookies, &fromBrowser, &noCookies};
    QStringList set;
    for (const QCommandLineOption *option : all) {
        if (parser.isSet(*option))
            set += QStringLiteral("--") + option->names().first();
    }
    if (set.size() > 1)
        return QStringLiteral("%1 只能给出其中一个").arg(set.join(QStringLiteral(" 和 ")));
    if (parser.values(cookies).size() > 1 || parser.values(fromBrowser).size() > 1)
        return QStringLiteral("登录信息只能给出一个来源");
    if (parser.isSet(cookies) && parser.value(cookies).isEmpty())
        return QStringLiteral("--cookies 后面要给出 cookie 文件");
    // config.ini keeps a value on one line: a source it could not keep is refused before anything.
    for (const QCommandLineOption *option : {&cookies, &fromBrowser}) {
        const QString value = parser.isSet(*option) ? parser.value(*option) : QString();
        if (value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r')))
            return QStringLiteral("--%1 的值中有换行，config.ini 记不下它").arg(option->names().first());
    }
    if (parser.isSet(fromBrowser) && browserSpec(parser.value(fromBrowser)).isEmpty())
        return QStringLiteral("--cookies-from-browser 只认得 %1（可加 :配置文件名），不认得“%2”")
            .arg(knownBrowsers().join(QStringLiteral("、")), parser.value(fromBrowser));
    return {};
}

std::optional<LoginSource> LoginOptions::given(const QCommandLineParser &parser) const
{
    if (parser.isSet(cookies))
        return LoginSource{LoginSource::Kind::CookieFile, QFileInfo(parser.value(cookies)).absoluteFilePath()};
    if (parser.isSet(fromBrowser))
        return LoginSource{LoginSource::Kind::Browser, browserSpec(parser.value(fromBrowser))};
    if (parser.isSet(noCookies))
        return LoginSource{};
    return std::nullopt;
}

Result<ServiceLogin> LoginOptions::read(const QCommandLineParser &parser, const BackupLayout &layout) const
{
    const std::optional<LoginSource> option = given(parser);
    const LoginSource source = option ? *option : ReadLoginChoice(layout);
    const Result<LoginRead> read = ReadLogin(source);
    if (!read) {
        if (option)
            return Failure{read.error()};
        return Failure{read.error() + QStringLiteral("（这是 config.ini 记下的登录来源；--no-cookies 可忘掉它）")};
    }
    for (const QString &warning : read->warnings)
        PrintLine(stderr, QStringLiteral("quelmark-cli: ") + warning);
    return read->login;
}

Status LoginOptions::remember(const QCommandLineParser &parser, const BackupLayout &layout) const
{
    const std::optional<LoginSource> option = given(parser);
    return option ? StoreLoginChoice(layout, *option) : Status{};
}

}  // namespace quelmark::cli
