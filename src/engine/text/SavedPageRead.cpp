#include "SavedPageRead.h"

#include "ArticlePage.h"
#include "ImageReferences.h"

#include <QRegularExpression>

namespace quelmark {
namespace {

QString ownTitle(QStringView page)
{
    const qsizetype open = page.indexOf(u"<title>", 0, Qt::CaseInsensitive);
    if (open < 0)
        return {};
    const qsizetype start = open + 7;
    // The page's head ends right after the title: a title that holds "</title>" is still whole.
    qsizetype close = page.indexOf(u"</title>\r\n</head>", start);
    if (close < 0)
        close = page.indexOf(u"</title>", start, Qt::CaseInsensitive);
    if (close < 0)
        return {};
    return OwnTitle(page.sliced(start, close - start));
}

// The markup inside the body block: from the end of its opening tag to its closing tag, the last
// "</div>" before the page's </body>; for a page of other markup, what its <body> holds.
QString bodyOf(QStringView page, qsizetype marker)
{
    qsizetype start = -1;
    if (marker >= 0) {
        const qsizetype tagEnd = page.indexOf(u'>', marker);
        start = tagEnd < 0 ? page.size() : tagEnd + 1;
    } else if (const qsizetype body = page.indexOf(u"<body", 0, Qt::CaseInsensitive); body >= 0) {
        const qsizetype tagEnd = page.indexOf(u'>', body);
        start = tagEnd < 0 ? page.size() : tagEnd + 1;
    } else {
        return page.toString();
    }
    qsizetype end = page.lastIndexOf(u"</body>", -1, Qt::CaseInsensitive);
    if (end < start)
        end = page.size();
    if (marker >= 0) {
        const qsizetype close = page.first(end).lastIndexOf(u"</div>", -1, Qt::CaseInsensitive);
        if (close >= start)
            end = close;
    }
    QStringView body = page.sliced(start, end - start);
    // The line breaks the page puts around the block are the page's, not the article's.
    while (body.startsWith(u'\r') || body.startsWith(u'\n'))
        body = body.sliced(1);
    while (body.endsWith(u'\r') || body.endsWith(u'\n'))
        body.chop(1);
    return body.toString();
}

}  // namespace

QString NumberedTitle(qint32 number, const QString &title)
{
    QString numbered = QString::number(number) + QLatin1Char(' ') + title;
    numbered.remove(QStringLiteral("&nbsp;"));
    return numbered;
}

QString OwnTitle(QStringView numbered)
{
    static const QRegularExpression number(QStringLiteral("^[0-9]+ "));
    QString title = numbered.toString();
    title.remove(number);
    return DecodeCharacterReferences(title).simplified();
}

QByteArrayView SavedPageContent(QByteArrayView page)
{
    // The page's head ends right after the title (and the private list's mark): a title that
    // holds "<body>" does not start the content.
    constexpr QByteArrayView headEnd = "\r\n</head>\r\n<body>\r\n";
    const qsizetype head = page.indexOf(headEnd);
    if (head < 0)
        return page;
    const qsizetype start = head + headEnd.size();
    const qsizetype end = page.lastIndexOf(QByteArrayView("\r\n</body>"));
    return page.sliced(start, (end < start ? page.size() : end) - start);
}

qsizetype HeadingEnd(QByteArrayView pageStart) { return pageStart.indexOf(QByteArrayView(bodyBlockStart)); }

qsizetype HeadingEnd(QStringView pageStart) { return pageStart.indexOf(QLatin1StringView(bodyBlockStart)); }

ArticleHeading ReadSavedHeading(QByteArrayView pageStart)
{
    const qsizetype end = HeadingEnd(pageStart);
    return ReadArticleHeading(QString::fromUtf8(end < 0 ? pageStart : pageStart.first(end)));
}

SavedPageFacts ReadSavedPage(QByteArrayView page)
{
    SavedPageFacts facts;
    const qsizetype end = HeadingEnd(page);
    const QString heading = QString::fromUtf8(end < 0 ? page : page.first(end));
    facts.heading = ReadArticleHeading(heading);
    facts.ownTitle = ownTitle(heading);
    facts.isPrivate = IsPrivateArticlePage(heading);
    const QString text = QString::fromUtf8(page);
    facts.body = bodyOf(text, end < 0 ? -1 : heading.size());
    return facts;
}

}  // namespace quelmark
