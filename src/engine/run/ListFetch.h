#pragma once

#include "ListScraper.h"
#include "PageFetcher.h"

#include <QString>
#include <QStringList>

namespace quelmark {

// The list pages fetched and cut (see ListScraper for the cutting).

// Fetches base + userName and finds its first list page. fetched, when given, receives how the
// home page's request went.
QString GetFirstMulu(const QString &base, const QString &userName, const FetchLimits &limits,
                     FetchResult *fetched = nullptr);

// Fetches a list page and lists its article addresses. fetched, when given, receives how the
// request went, so that a failed page can be told from a page without articles.
QStringList GetURLS(const QString &address, const FetchLimits &limits, FetchResult *fetched = nullptr);

}  // namespace quelmark
