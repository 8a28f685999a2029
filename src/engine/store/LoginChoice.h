#pragma once

#include "BackupLayout.h"
#include "Result.h"
#include "ServiceLogin.h"

namespace quelmark {

// Where a blog's login comes from, kept in the blog's config.ini section beside its other
// choices, so that the window and the command line read the same login: "cookies=<file>" (an
// absolute path) or "cookiesFromBrowser=<browser>[:<profile>]". Never a cookie's value: the
// login itself is read again from its source by every run.
inline const QString cookieFileKey = QStringLiteral("cookies");
inline const QString cookieBrowserKey = QStringLiteral("cookiesFromBrowser");

// The blog's remembered source, or one of kind None when its section names none. Should both
// keys be there (a file edited by hand), the cookie file is the one taken.
LoginSource ReadLoginChoice(const BackupLayout &layout);

// Remembers source for the blog; one of kind None forgets the blog's source. Setting one kind
// takes the other's key out, and that goes first: a write cut short leaves no source, never
// two.
Status StoreLoginChoice(const BackupLayout &layout, const LoginSource &source);

}  // namespace quelmark
