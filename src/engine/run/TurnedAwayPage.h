#pragma once

#include "FetchLimits.h"
#include "Result.h"
#include "RunObserver.h"
#include "ServiceLogin.h"

#include <QByteArrayView>
#include <QString>

namespace quelmark {

// The service shows a blog only to its logged-in author: to a request without the author's
// login (or with one it no longer takes) it answers with a redirect to its login page, or with a
// page that shows a notice in place of the list or the article. A run turned away writes nothing
// that a later run with the login would take as done.

// A page of the service as a fetch brought it: its text, or why it did not arrive, and whether
// the service sent the request to its login page instead (a redirect not followed) or refused it
// with the notice (see FetchLimits::turnedAwayPage).
struct ServiceText {
    Result<QString> text = QString();
    bool sentToLogin = false;
};
ServiceText FetchServiceText(const QString &address, const FetchLimits &limits);

// Whether the service turned away the request for a page, given whether the page holds what it
// was fetched for (found: the home page's list tab, a list page's articles, an article): sent to
// the login page, or shown the author-only notice where that would be. page is the body's text
// or UTF-8 bytes.
bool TurnedAwayFrom(const ServiceText &page, bool found);
bool TurnedAwayFrom(QByteArrayView body, bool sentToLogin, bool found);

// Which way a run with this login was turned away: it had none, or the service refused it.
TurnedAway TurnedAwayWith(const ServiceLogin &login);

// Why a run turned away failed, for the log's "备份失败：" line: the blog is open only to its
// logged-in author, and how to give the login; or that the login given no longer opens it.
QString TurnedAwayReason(TurnedAway how);

// The line that says where the service turned the run away.
QString TurnedAwayAtLine(const QString &address);

// Why an article the service turned away was not saved, for its "下载失败" line.
QString ArticleTurnedAwayReason();

}  // namespace quelmark
