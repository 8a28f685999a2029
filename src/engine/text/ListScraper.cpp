#include "ListScraper.h"

#include "TextSearch.h"

namespace quelmark {
namespace {

// Later pages write the service's own addresses protocol-relative ("//blog.sina.com.cn/...");
// they are fetched, stored and listed as the http addresses they stand for.
QString withHttpScheme(QStringView address)
{
    if (address.startsWith(u"//"))
        return QStringLiteral("http:").append(address);
    return address.toString();
}

}  // namespace

QString FirstListAddress(QStringView homePage, const QString &base, const QString &userName)
{
    QStringView text = homePage;
    const qsizetype p = Find(u"博文目录", text);
    text = Slice(text, 1, p);
    QString a = QStringLiteral("a href=\"") + base + userName + QStringLiteral("\" class=\"on\">首页");
    qsizetype q = Find(a, text);
    if (q == 0 && base.startsWith(QLatin1String("http://"))) {
        // A later page writes the home tab's address protocol-relative.
        const QString relative
            = QStringLiteral("a href=\"") + base.mid(5) + userName + QStringLiteral("\" class=\"on\">首页");
        if (const qsizetype found = Find(relative, text); found > 0) {
            a = relative;
            q = found;
        }
    }
    if (q == 0) {
        // The service writes the blog's name as it knows it, which may differ in case from the
        // name as typed; the same tab in other case is the home tab all the same.
        for (const QString &form :
             {a, a.startsWith(QLatin1String("a href=\"http://")) ? QString(a).remove(8, 5) : QString()}) {
            if (const qsizetype found = form.isEmpty() ? -1 : text.indexOf(form, 0, Qt::CaseInsensitive); found >= 0) {
                a = form;
                q = found + 1;
                break;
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
    return withHttpScheme(Slice(text, 1, s - 1));
}

QString ListPageStem(const QString &firstListAddress)
{
    return Slice(firstListAddress, 1, firstListAddress.size() - 6).toString();
}

QString ListPageAddress(const QString &stem, int n) { return stem + QString::number(n) + QStringLiteral(".html"); }

QStringList ArticleAddresses(QStringView listPage)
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
    while ((a = Find(m, text)) > 0) {
        text = Slice(text, a + m.size(), text.size());
        const qsizetype b = Find(u"href=\"", text);
        text = Slice(text, b + 6, text.size());
        const qsizetype q = Find(u"\"", text);
        list.append(withHttpScheme(Slice(text, 1, q - 1)));
        text = Slice(text, q, text.size());
    }
    return list;
}

}  // namespace quelmark
