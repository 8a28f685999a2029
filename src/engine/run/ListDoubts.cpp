#include "ListDoubts.h"

namespace quelmark {
namespace {

QStringList keysOf(const QStringList &addresses, const ServiceHosts &hosts)
{
    QStringList keys;
    for (const QString &a : addresses) {
        if (!a.isEmpty())
            keys.append(ArticleKey(a, hosts));
    }
    return keys;
}

}  // namespace

bool HeadStillAgrees(const QStringList &first, const QStringList &again, const ServiceHosts &hosts)
{
    const QStringList was = keysOf(first, hosts);
    const QStringList is = keysOf(again, hosts);
    if (was.isEmpty())
        return true;
    // Articles published during the walk stand before the old head; below it, the page must go
    // on as it did. A page of them or more leaves nothing of the old page to compare: not known.
    const qsizetype head = is.indexOf(was.first());
    if (head < 0)
        return false;
    for (qsizetype i = head, j = 0; i < is.size() && j < was.size(); ++i, ++j) {
        if (is[i] != was[j])
            return false;
    }
    return true;
}

}  // namespace quelmark
