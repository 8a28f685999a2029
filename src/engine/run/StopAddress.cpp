#include "StopAddress.h"

#include <QSet>

#include <algorithm>

namespace quelmark {
namespace {

// The first address after the oldest failure that does not also stand before it (a list may
// repeat an address), or lastURL when there is none.
QString stopBeforeFailures(const WalkOutcome &walk, const QList<ArticleInRun> &failed, const QString &lastURL)
{
    const ArticleInRun &oldest = *std::max_element(
        failed.begin(), failed.end(), [](const ArticleInRun &l, const ArticleInRun &r) { return r.listedAfter(l); });
    const auto after = std::find_if(walk.seen.begin(), walk.seen.end(),
                                    [&](const ArticleInRun &passed) { return passed.listedAfter(oldest); });
    QSet<QString> upToOldest;
    for (auto passed = walk.seen.begin(); passed != after; ++passed)
        upToOldest.insert(passed->address);
    for (auto passed = after; passed != walk.seen.end(); ++passed) {
        if (!upToOldest.contains(passed->address))
            return passed->address;
    }
    return lastURL;
}

}  // namespace

std::optional<QString> NextStopAddress(const WalkOutcome &walk, const QList<ArticleInRun> &failed,
                                       const QString &lastURL)
{
    if (walk.end == WalkEnd::ListPageFailed || walk.end == WalkEnd::PageCeiling)
        return std::nullopt;
    const QString stop = !failed.isEmpty() ? stopBeforeFailures(walk, failed, lastURL) : walk.newest.value_or(lastURL);
    if (stop == lastURL && !walk.newest)
        return std::nullopt;
    return stop;
}

}  // namespace quelmark
