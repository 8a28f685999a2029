#include "ListFetch.h"

#include "ListScraper.h"

namespace quelmark {

QString GetFirstMulu(const QString &base, const QString &userName, const FetchLimits &limits, FetchResult *fetched)
{
    return FirstListAddress(FetchText(base + userName, limits, fetched), base, userName);
}

QStringList GetURLS(const QString &address, const FetchLimits &limits, FetchResult *fetched)
{
    return ArticleAddresses(FetchText(address, limits, fetched));
}

}  // namespace quelmark
