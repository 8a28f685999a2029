#pragma once

#include "ServiceLogin.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace quelmark {

// What the window says and does about the author's login, when the service turned a run away.
// The window reads a browser's cookies only after the user said yes to BrowserQuestion, or
// when the blog's remembered source names the browser.

using LoginReader = std::function<Result<LoginRead>(const LoginSource &)>;

// The question asked once when a run without a login was turned away: whether to take the
// service's login from these browsers (found by their profile folders alone), by their names.
QString BrowserQuestion(const QList<BrowserProfile> &profiles);
inline QString BrowserQuestionTitle() { return QStringLiteral("登录新浪博客"); }

// The line that says to log in to the blog in a browser and click Backup again: after a no, no
// browser found, or no login in any of them (named in tried).
QString LogInInBrowserLine(const QList<BrowserProfile> &tried = {});

// The line that says to log in again, when the run's login no longer opens the blog.
QString LogInAgainLine(const LoginSource &source);

// A login found in a browser, and where it came from, as the blog's choice remembers it.
struct BrowserLogin {
    LoginSource source;
    LoginRead read;
};

// The login of the first of profiles whose cookie store holds one, read through readLogin.
std::optional<BrowserLogin> FirstBrowserLogin(const QList<BrowserProfile> &profiles, const LoginReader &readLogin);

}  // namespace quelmark
