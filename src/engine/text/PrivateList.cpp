#include "PrivateList.h"

#include "ServiceHosts.h"

namespace quelmark {
namespace {

bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// The run of ASCII digits at text[at] (an uid is at most 20 of them), or empty.
QString digitsAt(QStringView text, qsizetype at)
{
    qsizetype end = at;
    while (end < text.size() && isAsciiDigit(text[end]))
        ++end;
    if (end == at || end - at > 20)
        return {};
    return text.sliced(at, end - at).toString();
}

// The uid of the home page's script settings: name ("$uid", or "uid" as a word of its own), then
// ":" (or "=" when equals), then the digits, quoted or not.
QString scriptUid(QStringView page, QStringView name, bool equals)
{
    for (qsizetype at = page.indexOf(name); at >= 0; at = page.indexOf(name, at + name.size())) {
        if (at > 0 && (page[at - 1].isLetterOrNumber() || page[at - 1] == u'_' || page[at - 1] == u'$'))
            continue;
        qsizetype i = at + name.size();
        while (i < page.size() && (page[i] == u' ' || page[i] == u'\t'))
            ++i;
        if (i >= page.size() || !(page[i] == u':' || (equals && page[i] == u'=')))
            continue;
        ++i;
        while (i < page.size() && (page[i] == u' ' || page[i] == u'\t'))
            ++i;
        if (i < page.size() && (page[i] == u'"' || page[i] == u'\''))
            ++i;
        if (QString uid = digitsAt(page, i); !uid.isEmpty())
            return uid;
    }
    return {};
}

}  // namespace

QString BlogUid(QStringView userName, QStringView homePage, QStringView firstListAddress)
{
    if (userName.startsWith(u"u/")) {
        const QString uid = digitsAt(userName, 2);
        if (!uid.isEmpty() && uid.size() == userName.size() - 2)
            return uid;
    }
    if (QString uid = scriptUid(homePage, u"$uid", true); !uid.isEmpty())
        return uid;
    const QStringView list = u"articlelist_";
    if (const qsizetype at = firstListAddress.lastIndexOf(list); at >= 0) {
        const QString uid = digitsAt(firstListAddress, at + list.size());
        if (!uid.isEmpty() && firstListAddress.sliced(at + list.size() + uid.size()).startsWith(u'_'))
            return uid;
    }
    // A link's "?uid=" may name another blog: only a script's "uid:".
    return scriptUid(homePage, u"uid", false);
}

QString PrivateListAddress(QStringView baseAddress, const QString &uid, int n)
{
    // The base's scheme and authority: up to the first "/" after "//".
    const qsizetype slashes = baseAddress.indexOf(u"//");
    const qsizetype hostAt = slashes < 0 ? 0 : slashes + 2;
    qsizetype end = baseAddress.indexOf(u'/', hostAt);
    if (end < 0)
        end = baseAddress.size();
    QString origin = baseAddress.first(end).toString();
    const QStringView authority = baseAddress.sliced(hostAt, end - hostAt);
    const QStringView blogHost = serviceBlogHost;
    if (authority.compare(blogHost, Qt::CaseInsensitive) == 0
        || (authority.startsWith(blogHost, Qt::CaseInsensitive) && authority.sliced(blogHost.size()).startsWith(u':')))
        origin.insert(hostAt, QStringLiteral("control."));
    return origin
        + QStringLiteral("/blog_rebuild/blog/controllers/articlelist.php?uid=%1&p=%2&status=5").arg(uid).arg(n);
}

}  // namespace quelmark
