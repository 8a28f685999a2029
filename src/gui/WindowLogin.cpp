#include "WindowLogin.h"

namespace quelmark {
namespace {

QString names(const QList<BrowserProfile> &profiles)
{
    QStringList shown;
    for (const BrowserProfile &profile : profiles)
        shown += profile.displayName;
    return shown.join(QStringLiteral("、"));
}

}  // namespace

QString BrowserQuestion(const QList<BrowserProfile> &profiles)
{
    return QStringLiteral("新浪博客只对登录的博主本人显示此博客。\n\n"
                          "要从本机的 %1 中读取您在新浪的登录吗？只读取新浪的 cookie，不会把它写进任何文件；"
                          "这个选择会记在 config.ini 中。")
        .arg(names(profiles));
}

QString LogInInBrowserLine(const QList<BrowserProfile> &tried)
{
    const QString line = QStringLiteral("请先在浏览器中登录新浪博客，再点“备份”。");
    if (tried.isEmpty())
        return line;
    return QStringLiteral("在 %1 中没有找到新浪的登录：").arg(names(tried)) + line;
}

QString LogInAgainLine(const LoginSource &source)
{
    if (source.kind == LoginSource::Kind::CookieFile)
        return QStringLiteral("请在浏览器中重新登录新浪博客，把登录重新导出到 %1，再点“备份”。").arg(source.value);
    return QStringLiteral("请在浏览器中重新登录新浪博客，再点“备份”。");
}

std::optional<BrowserLogin> FirstBrowserLogin(const QList<BrowserProfile> &profiles, const LoginReader &readLogin)
{
    for (const BrowserProfile &profile : profiles) {
        const LoginSource source{LoginSource::Kind::Browser, profile.browser};
        Result<LoginRead> read = readLogin(source);
        if (read && !read->login.isEmpty())
            return BrowserLogin{source, read.value()};
    }
    return std::nullopt;
}

}  // namespace quelmark
