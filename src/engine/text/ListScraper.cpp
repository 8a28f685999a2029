#include "ListScraper.h"

#include "TextSearch.h"

#include <limits>

namespace quelmark {
namespace {

// Later pages write the service's own addresses protocol-relative ("//blog.sina.com.cn/...");
// they are fetched, stored and listed as the addresses they stand for under the scheme of the
// page that names them: http, unless the base address in use is https.
QString withScheme(QStringView address, QStringView scheme)
{
    if (address.startsWith(u"//"))
        return scheme.toString().append(address);
    return address.toString();
}

bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// The number the digits from..to spell, held at the largest int: a count beyond it is a bound
// like any other.
int numberAt(QStringView text, qsizetype from, qsizetype to)
{
    qint64 n = 0;
    for (qsizetype i = from; i < to; ++i)
        n = qMin<qint64>(n * 10 + (text[i].unicode() - u'0'), std::numeric_limits<int>::max());
    return int(n);
}

QStringView schemeOf(const QString &address)
{
    return address.startsWith(QLatin1String("https:"), Qt::CaseInsensitive) ? u"https:" : u"http:";
}

}  // namespace

QString FirstListAddress(QStringView homePage, const QString &base, const QString &userName)
{
    QStringView text = homePage;
    const qsizetype p = Find(u"博文目录", text);
    text = Slice(text, 1, p);
    // The home tab names the base as given; a later page writes it protocol-relative, and a
    // service that moved between http and https names it under the other scheme. The service
    // also writes the blog's name as it knows it, which may differ in case from the name as typed;
    // the same tab in other case is the home tab all the same.
    const QString tail = userName + QStringLiteral("\" class=\"on\">首页");
    const qsizetype colon = base.startsWith(QLatin1String("http://")) ? 4
        : base.startsWith(QLatin1String("https://"))                  ? 5
                                                                      : -1;
    QStringList forms{QStringLiteral("a href=\"") + base + tail};
    if (colon > 0) {
        const QString rest = base.mid(colon + 1);
        forms << QStringLiteral("a href=\"") + rest + tail
              << QStringLiteral("a href=\"") + (colon == 4 ? QStringLiteral("https:") : QStringLiteral("http:")) + rest
                + tail;
    }
    QString a = forms.first();
    qsizetype q = 0;
    for (Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
        for (qsizetype i = 0; q == 0 && i < forms.size(); ++i) {
            if (const qsizetype found = text.indexOf(forms[i], 0, cs); found >= 0) {
                a = forms[i];
                q = found + 1;
            }
        }
    }
    // Without the home tab there is no telling which link is the catalogue's: taking whatever link
    // comes some characters in would walk another page's links, or another site's.
    if (q == 0)
        return {};
    text = Slice(text, q + a.size(), text.size() - q);
    const qsizetype r = Find(u"<a href=\"", text) + 9;
    text = Slice(text, r, text.size());
    const qsizetype s = Find(u"\"", text);
    return withScheme(Slice(text, 1, s - 1), schemeOf(base));
}

QString ListPageStem(const QString &firstListAddress)
{
    return Slice(firstListAddress, 1, firstListAddress.size() - 6).toString();
}

QString ListPageAddress(const QString &stem, int n) { return stem + QString::number(n) + QStringLiteral(".html"); }

QStringList ArticleAddresses(QStringView listPage, QStringView scheme)
{
    QStringList list;
    const QStringView m = u"<span class=\"atc_title\">";
    QStringView text = listPage;
    // Each step keeps the text to its end: counted as "length less the position", the slices
    // would lose a character or two at the end of the page with every article, and the last
    // articles of a page with a short tail with them.
    const qsizetype p = Find(m, text);
    if (p > 0)
        text = Slice(text, p, text.size());
    qsizetype a;
    // Once no href follows a title span, none follows any later span either: searching the rest
    // of the page again for every one of them would make a page of many bare titles cost the
    // square of its length (minutes for one page).
    bool hrefAhead = true;
    while ((a = Find(m, text)) > 0) {
        text = Slice(text, a + m.size(), text.size());
        const qsizetype b = hrefAhead ? Find(u"href=\"", text) : 0;
        hrefAhead = b > 0;
        text = Slice(text, b + 6, text.size());
        const qsizetype q = Find(u"\"", text);
        list.append(withScheme(Slice(text, 1, q - 1), scheme));
        text = Slice(text, q, text.size());
    }
    return list;
}

int ShownPageCount(QStringView listPage)
{
    // The pager stands after the entries, whose titles the service writes escaped: no title
    // holds the pager's class attribute, quotes and all.
    const qsizetype pager = listPage.lastIndexOf(u"class=\"SG_pages\"");
    if (pager < 0)
        return 0;
    QStringView text = listPage.sliced(pager);
    if (const qsizetype end = text.indexOf(u"</ul>"); end >= 0)
        text = text.first(end);
    for (qsizetype at = text.indexOf(u'共'); at >= 0; at = text.indexOf(u'共', at + 1)) {
        qsizetype digits = at + 1;
        while (digits < text.size() && isAsciiDigit(text[digits]))
            ++digits;
        if (digits > at + 1 && digits < text.size() && text[digits] == u'页')
            return numberAt(text, at + 1, digits);
    }
    // No count: the last page's link (list page n ends in "_n.html") is the highest.
    int highest = 0;
    for (qsizetype at = text.indexOf(u".html\""); at >= 0; at = text.indexOf(u".html\"", at + 1)) {
        qsizetype digits = at;
        while (digits > 0 && isAsciiDigit(text[digits - 1]))
            --digits;
        if (digits < at && digits > 0 && text[digits - 1] == u'_')
            highest = qMax(highest, numberAt(text, digits, at));
    }
    return highest;
}

}  // namespace quelmark
