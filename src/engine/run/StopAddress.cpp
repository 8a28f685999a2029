#include "StopAddress.h"

#include <QSet>

#include <algorithm>

namespace quelmark {
namespace {

// The first address after the oldest failure that does not also stand before it (a list may
// repeat an address), or lastURL when there is none.
QString stopBeforeFailures(const WalkOutcome &walk, const QList<qint32> &failedIds, const QString &lastURL)
{
    const qint32 oldestId = *std::max_element(failedIds.begin(), failedIds.end());
    const int oldest = walk.started[oldestId - 1];
    const QSet<QString> upToOldest(walk.seen.begin(), walk.seen.begin() + oldest + 1);
    for (qsizetype i = oldest + 1; i < walk.seen.size(); ++i) {
        if (!upToOldest.contains(walk.seen[i]))
            return walk.seen[i];
    }
    return lastURL;
}

}  // namespace

std::optional<QString> NextStopAddress(const WalkOutcome &walk, const QList<qint32> &failedIds, const QString &lastURL)
{
    if (walk.end == WalkEnd::ListPageFailed || walk.end == WalkEnd::PageCeiling)
        return std::nullopt;
    const QString stop = !failedIds.isEmpty() ? stopBeforeFailures(walk, failedIds, lastURL)
                                              : (walk.newest.isEmpty() ? lastURL : walk.newest);
    if (stop == lastURL && walk.newest.isEmpty())
        return std::nullopt;
    return stop;
}

}  // namespace quelmark
