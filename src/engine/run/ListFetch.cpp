#include "ListFetch.h"

#include "ListScraper.h"

namespace quelmark {

QString GetFirstMulu(const QString &base, const QString &userName, const FetchLimits &limits, FetchResult *fetched)
{
    return FirstListAddress(FetchText(base + userName, FetchMode::WholeOrEmpty, limits, fetched), base, userName);
}

QStringList GetURLS(const QString &address, const FetchLimits &limits, FetchResult *fetched)
{
    // Protocol-relative addresses are under the scheme of the page that names them.
    const bool https = address.startsWith(QLatin1String("https:"), Qt::CaseInsensitive);
    return ArticleAddresses(FetchText(address, FetchMode::WholeOrEmpty, limits, fetched), https ? u"https:" : u"http:");
}

}  // namespace quelmark
