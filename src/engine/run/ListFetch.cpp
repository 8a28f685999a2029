#include "ListFetch.h"

#include "ListScraper.h"

namespace quelmark {

Result<QString> FetchFirstListAddress(const QString &base, const QString &userName, const FetchLimits &limits)
{
    const Result<QString> home = FetchPageText(base + userName, limits);
    if (!home)
        return Failure{home.error()};
    return FirstListAddress(*home, base, userName);
}

QString GetFirstMulu(const QString &base, const QString &userName, const FetchLimits &limits)
{
    const Result<QString> first = FetchFirstListAddress(base, userName, limits);
    return first ? *first : QString();
}

Result<QStringList> FetchListAddresses(const QString &address, const FetchLimits &limits)
{
    const Result<QString> page = FetchPageText(address, limits);
    if (!page)
        return Failure{page.error()};
    // A protocol-relative address takes the scheme the list page is asked under: http with an
    // http base (a redirect to https on the way changes nothing: the addresses stay as they were
    // always stored), https with an https base.
    const bool https = address.startsWith(QLatin1String("https:"), Qt::CaseInsensitive);
    return ArticleAddresses(*page, https ? u"https:" : u"http:");
}

QStringList GetURLS(const QString &address, const FetchLimits &limits)
{
    const Result<QStringList> addresses = FetchListAddresses(address, limits);
    return addresses ? *addresses : QStringList();
}

}  // namespace quelmark
