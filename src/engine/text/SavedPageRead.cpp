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

// Where needle (ASCII) is in text, its letters in either case: the first at or after from, or
// the last before end; -1 when it is not.
qsizetype findAscii(QByteArrayView text, QByteArrayView needle, qsizetype from = 0)
{
    for (qsizetype at = from; at + needle.size() <= text.size(); ++at) {
        if (QByteArrayView(text.data() + at, needle.size()).compare(needle, Qt::CaseInsensitive) == 0)
            return at;
    }
    return -1;
}
qsizetype findLastAscii(QByteArrayView text, QByteArrayView needle, qsizetype end)
{
    for (qsizetype at = qMin(end, text.size()) - needle.size(); at >= 0; --at) {
        if (QByteArrayView(text.data() + at, needle.size()).compare(needle, Qt::CaseInsensitive) == 0)
            return at;
    }
    return -1;
}

// The line breaks the page puts around the body block are the page's, not the article's.
QString withoutLineBreaksAround(QString body)
{
    qsizetype start = 0;
    while (start < body.size() && (body[start] == u'\r' || body[start] == u'\n'))
        ++start;
    while (body.size() > start && (body.endsWith(u'\r') || body.endsWith(u'\n')))
        body.chop(1);
    return body.sliced(start);
}

}  // namespace

QByteArrayView SavedPageBody(QByteArrayView page)
{
    // From the end of the body block's opening tag, or of a page of other markup's <body>.
    const qsizetype marker = HeadingEnd(page);
    const qsizetype open = marker >= 0 ? marker : findAscii(page, "<body");
    if (open < 0)
        return page;
    const qsizetype tagEnd = page.indexOf('>', open);
    const qsizetype start = tagEnd < 0 ? page.size() : tagEnd + 1;
    // To the block's closing tag, the last "</div>" before the page's </body>.
    qsizetype end = findLastAscii(page, "</body>", page.size());
    if (end < start)
        end = page.size();
    if (marker >= 0) {
        const qsizetype close = findLastAscii(page, "</div>", end);
        if (close >= start)
            end = close;
    }
    return page.sliced(start, end - start);
}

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
    // Its ends are ASCII bytes: decoded alone it reads as it does in the whole page's text.
    facts.body = withoutLineBreaksAround(QString::fromUtf8(SavedPageBody(page)));
    return facts;
}

}  // namespace quelmark
