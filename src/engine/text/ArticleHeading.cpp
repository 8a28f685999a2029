#include "ArticleHeading.h"

#include "ImageReferences.h"

#include "SavedPageRead.h"
#include <QRegularExpression>

namespace quelmark {
namespace {

// The text between the end of the first open marker after from and the next close marker.
QStringView between(QStringView text, QStringView open, QStringView close, qsizetype from = 0)
{
    const qsizetype start = text.indexOf(open, from, Qt::CaseInsensitive);
    if (start < 0)
        return {};
    const qsizetype inner = start + open.size();
    const qsizetype end = text.indexOf(close, inner, Qt::CaseInsensitive);
    if (end < 0)
        return {};
    return text.sliced(inner, end - inner);
}

QString visibleText(QStringView markup, bool keepNoBreak);

// A category's or a tag's text as the service's page shows it: a no-break space (&nbsp;) inside
// the name stays one, since the name is one word with it; blanks, tabs and line breaks are one
// blank, and none at either end.
QString nameText(QStringView markup)
{
    const QString text = visibleText(markup, true);
    QString name;
    name.reserve(text.size());
    bool blank = false;
    for (const QChar c : text) {
        if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v') {
            blank = true;
            continue;
        }
        if (blank && !name.isEmpty())
            name += u' ';
        blank = false;
        name += c;
    }
    while (!name.isEmpty() && name.back().isSpace())
        name.chop(1);
    qsizetype start = 0;
    while (start < name.size() && name[start].isSpace())
        ++start;
    return name.mid(start);
}

// The visible texts of every <a>…</a> in markup, in order.
QStringList linkTexts(QStringView markup)
{
    QStringList texts;
    for (qsizetype at = markup.indexOf(u"<a", 0, Qt::CaseInsensitive); at >= 0;
         at = markup.indexOf(u"<a", at, Qt::CaseInsensitive)) {
        const qsizetype tagEnd = markup.indexOf(u'>', at);
        if (tagEnd < 0)
            break;
        const QChar next = at + 2 < markup.size() ? markup[at + 2] : QChar();
        if (next != u'>' && !next.isSpace()) {  // <abbr>, <area>…
            at = tagEnd;
            continue;
        }
        const qsizetype close = markup.indexOf(u"</a>", tagEnd, Qt::CaseInsensitive);
        if (close < 0)
            break;
        const QString text = nameText(markup.sliced(tagEnd + 1, close - tagEnd - 1));
        if (!text.isEmpty())
            texts.append(text);
        at = close + 4;
    }
    return texts;
}

QDateTime readTime(QStringView page)
{
    const QStringView stamp = between(page, u"<span class=\"time SG_txtc\">", u"</span>").trimmed();
    if (stamp.size() < 2 || stamp.front() != u'(' || stamp.back() != u')')
        return {};
    return QDateTime::fromString(stamp.sliced(1, stamp.size() - 2).trimmed().toString(),
                                 QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString readTitle(QStringView page)
{
    static const QRegularExpression open(QStringLiteral(
        R"(<([A-Za-z][A-Za-z0-9]*)\s[^>]*?\b(?i:class)\s*=\s*["']?(?:[^"'>]*\s)?titName(?=[\s"'>])[^>]*>)"));
    // Looked for from the tag of the name's first place: a heading without it costs one search.
    const qsizetype name = page.indexOf(u"titName");
    if (name < 0)
        return {};
    const QRegularExpressionMatch tag = open.match(page, qMax<qsizetype>(0, page.lastIndexOf(u'<', name)));
    if (!tag.hasMatch())
        return {};
    const qsizetype start = tag.capturedEnd();
    const qsizetype end = page.indexOf(QStringLiteral("</") + tag.captured(1), start, Qt::CaseInsensitive);
    return VisibleText(page.sliced(start, (end < 0 ? page.size() : end) - start));
}

QStringList readTags(QStringView page)
{
    const QStringView cell = between(page, u"<td class=\"blog_tag\">", u"</td>");
    if (!cell.isEmpty()) {
        // A script that names the tags may stand first; its text is not a tag.
        const qsizetype label = cell.indexOf(u"标签：");
        return linkTexts(label < 0 ? cell : cell.sliced(label));
    }
    // The plain form: the tags as text after the label, separated by blanks.
    const QStringView block = between(page, u"<div class=\"articalTag\"", u"</div>");
    const qsizetype label = block.indexOf(u"标签：");
    if (label < 0)
        return {};
    const QStringList links = linkTexts(block);
    if (!links.isEmpty())
        return links;
    return nameText(block.sliced(label + 3)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QString readCategory(QStringView page)
{
    const QStringList names = linkTexts(between(page, u"<td class=\"blog_class\">", u"</td>"));
    return names.isEmpty() ? QString() : names.first();
}

// Whether a tag (its text between "<" and ">") ends a stretch of text, as a paragraph or a line
// break does; inline tags (<b>, <a>, <span> …) stand inside words, above all in Chinese.
bool breaksText(QStringView tag)
{
    if (tag.startsWith(u'/'))
        tag = tag.sliced(1);
    qsizetype n = 0;
    while (n < tag.size() && tag[n].isLetterOrNumber())
        ++n;
    static const QStringList blocks
        = {QStringLiteral("p"),          QStringLiteral("br"), QStringLiteral("div"), QStringLiteral("li"),
           QStringLiteral("td"),         QStringLiteral("th"), QStringLiteral("tr"),  QStringLiteral("table"),
           QStringLiteral("h1"),         QStringLiteral("h2"), QStringLiteral("h3"),  QStringLiteral("h4"),
           QStringLiteral("h5"),         QStringLiteral("h6"), QStringLiteral("ul"),  QStringLiteral("ol"),
           QStringLiteral("blockquote"), QStringLiteral("hr"), QStringLiteral("pre"), QStringLiteral("dd"),
           QStringLiteral("dt"),         QStringLiteral("img")};
    return blocks.contains(tag.first(n).toString(), Qt::CaseInsensitive);
}

}  // namespace

ArticleHeading ReadArticleHeading(QStringView page)
{
    // The heading block runs from the article's start to its body.
    qsizetype end = HeadingEnd(page);
    if (end < 0)
        end = page.size();
    const QStringView heading = page.first(end);
    return {readTitle(heading), readTime(heading), readCategory(heading), readTags(heading)};
}

QString VisibleText(QStringView markup) { return visibleText(markup, false); }

namespace {

QString visibleText(QStringView markup, bool keepNoBreak)
{
    QString text;
    text.reserve(markup.size());
    for (qsizetype at = 0; at < markup.size();) {
        const QChar c = markup[at];
        if (c != u'<') {
            const qsizetype next = markup.indexOf(u'<', at);
            const qsizetype stop = next < 0 ? markup.size() : next;
            text += markup.sliced(at, stop - at);
            at = stop;
            continue;
        }
        // Whole elements whose content is not text, then comments, then any other tag.
        bool skipped = false;
        for (const QStringView element : {QStringView(u"script"), QStringView(u"style")}) {
            const QStringView rest = markup.sliced(at + 1);
            if (rest.startsWith(element, Qt::CaseInsensitive)) {
                const qsizetype close
                    = markup.indexOf(QStringLiteral("</") + element.toString(), at, Qt::CaseInsensitive);
                const qsizetype tagEnd = close < 0 ? -1 : markup.indexOf(u'>', close);
                at = tagEnd < 0 ? markup.size() : tagEnd + 1;
                skipped = true;
                break;
            }
        }
        if (skipped)
            continue;
        if (markup.sliced(at).startsWith(u"<!--")) {
            const qsizetype close = markup.indexOf(u"-->", at + 4);
            at = close < 0 ? markup.size() : close + 3;
            continue;
        }
        const qsizetype tagEnd = markup.indexOf(u'>', at);
        if (breaksText(markup.sliced(at + 1, (tagEnd < 0 ? markup.size() : tagEnd) - at - 1)))
            text += QLatin1Char(' ');
        at = tagEnd < 0 ? markup.size() : tagEnd + 1;
    }
    text.replace(QStringLiteral("&nbsp;"), keepNoBreak ? QStringLiteral("\u00a0") : QStringLiteral(" "),
                 Qt::CaseInsensitive);
    if (keepNoBreak)
        return DecodeCharacterReferences(text);
    return DecodeCharacterReferences(text).simplified();
}

}  // namespace

}  // namespace quelmark
