#pragma once

#include "BackupLayout.h"
#include "Result.h"
#include "ServiceLogin.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>

#include <optional>

namespace quelmark::cli {

// The author's login on the command line, as curl, wget and yt-dlp take it:
//   --cookies FILE                           a Netscape cookies.txt, or one "Cookie:" header
//   --cookies-from-browser BROWSER[:PROFILE] firefox, chromium or chrome's own cookie store
//   --no-cookies                             forget the blog's source: no login
// The source given is remembered for the blog in config.ini (where the login comes from, never
// a cookie), and a run given none takes the remembered one.
class LoginOptions {
public:
    LoginOptions();

    // The options, for the parser and --help, in that order.
    QList<QCommandLineOption> options() const { return {cookies, fromBrowser, noCookies}; }

    // After parsing: why the options given cannot be taken (a usage error), or empty.
    QString usageError(const QCommandLineParser &parser) const;

    // The login of a run of layout's blog: the source given, or else the one remembered for the
    // blog, read now, before anything is made. Its warnings (a cookie file others may read) are
    // printed once, on standard error. Fails with the line to show.
    Result<ServiceLogin> read(const QCommandLineParser &parser, const BackupLayout &layout) const;

    // Remembers the source given for the blog (--no-cookies forgets it); nothing when none was
    // given. Once the backup folder is there.
    Status remember(const QCommandLineParser &parser, const BackupLayout &layout) const;

private:
    // The source given on the command line, or none when no option of the login was given.
    std::optional<LoginSource> given(const QCommandLineParser &parser) const;

    QCommandLineOption cookies;
    QCommandLineOption fromBrowser;
    QCommandLineOption noCookies;
};

}  // namespace quelmark::cli
