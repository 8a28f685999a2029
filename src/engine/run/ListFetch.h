#pragma once

#include "ListScraper.h"
#include "PageFetcher.h"

#include <QString>
#include <QStringList>

namespace quelmark {

// The list pages fetched and cut (see ListScraper for the cutting).

// Fetches base + userName and finds its first list page: empty when the home page has none, or
// why the home page did not arrive.
Result<QString> FetchFirstListAddress(const QString &base, const QString &userName, const FetchLimits &limits);

// Fetches base + userName and finds its first list page; empty when there is none or the home
// page did not arrive.
QString GetFirstMulu(const QString &base, const QString &userName, const FetchLimits &limits);

// Fetches a list page and lists its article addresses, or why the page did not arrive, so that a
// failed page can be told from a page without articles.
Result<QStringList> FetchListAddresses(const QString &address, const FetchLimits &limits);

// Fetches a list page and lists its article addresses; none when the page did not arrive.
QStringList GetURLS(const QString &address, const FetchLimits &limits);

}  // namespace quelmark
