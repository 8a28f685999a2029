#pragma once

#include "ImageStore.h"
#include "PageFetcher.h"
#include "ServiceHosts.h"

#include <QList>
#include <QString>

namespace quelmark {

// The pictures of a saved article: found in its body, fetched into the blog's picture folder
// and linked from the page by a relative path, so that the backup opens without the service.

// A picture that stays on the web: the address and why it could not be had.
struct ImageFailure {
    QString address;
    QString reason;
};

// Fetches the pictures of an article's body into folder (at most a few at a time, on pool
// threads beside the calling one), with the article's address as referrer, and points the src
// of each one that arrived at its local file, as linkPrefix + file name. Every other byte of
// content stays. A picture named by https is fetched only when it is on hosts (the service's);
// elsewhere it stays on the web. Returns the pictures that did not arrive, in the order they stand.
QList<ImageFailure> LocalizeImages(QString &content, const QString &articleAddress, const QString &folder,
                                   const QString &linkPrefix, ImageStore &store, const FetchLimits &limits,
                                   const ServiceHosts &hosts);

}  // namespace quelmark
