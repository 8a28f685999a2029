#pragma once

#include "BackupLayout.h"
#include "ServiceHosts.h"

#include <QSet>
#include <QString>

#include <future>

namespace quelmark {

// The articles the backup holds (see SavedArticles), as keys to compare the list's addresses
// by (see ArticleKey, on the service's hosts), read on a disk thread so that the caller
// can wait for the service meanwhile; read here when no disk thread can be had. What the reading
// throws is thrown again by the future's get().
std::future<QSet<QString>> KnownArticlesSoon(const BackupLayout &layout, const ServiceHosts &hosts);

}  // namespace quelmark
