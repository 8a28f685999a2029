#include "ListFetch.h"

#include "ListScraper.h"

namespace quelmark {

QString GetFirstMulu(const QString &base, const QString &userName, const FetchLimits &limits, FetchResult *fetched)
{
    return FirstListAddress(FetchText(base + userName, limits, fetched), base, userName);
}

QStringList GetURLS(const QString &address, const FetchLimits &limits, FetchResult *fetched)
{
    // A protocol-relative address takes the scheme the list page is asked under: http with an
    // http base (a redirect to https on the way changes nothing: the addresses stay as they were
    // always stored), https with an https base.
    const bool https = address.startsWith(QLatin1String("https:"), Qt::CaseInsensitive);
    return ArticleAddresses(FetchText(address, limits, fetched), https ? u"https:" : u"http:");
}

}  // namespace quelmark
