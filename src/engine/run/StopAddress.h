#pragma once

#include "ListWalk.h"

#include <QList>
#include <QString>

#include <optional>

namespace quelmark {

// The stop address for the next run, or nothing when the stored one must stay as it is.
//
// It moves only as far as the run really got: not at all after a list page failed or the walk
// stopped at its ceiling (it did not see everything), or when there was no list; to the first address after the oldest article
// that was not saved, so that the next run fetches that article again (the newer ones it saved
// are in the backup and are not fetched again); otherwise to the newest article.
std::optional<QString> NextStopAddress(const WalkOutcome &walk, const QList<ArticleInRun> &failed,
                                       const QString &lastURL);

}  // namespace quelmark
