#include "ArticleLinks.h"

#include "ArticleAddress.h"
#include "ImageReferences.h"
#include "TagAttributes.h"

#include <QList>
#include <QSet>

namespace quelmark {
namespace {

bool isIdChar(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A decoded fragment written back into an attribute value of any quoting, bare ones too.
QString escapedForValue(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            out += QStringLiteral("&amp;");
            break;
        case u'<':
            out += QStringLiteral("&lt;");
            break;
        case u'>':
            out += QStringLiteral("&gt;");
            break;
        case u'"':
        case u'\'':
        case u'`':
        case u'=':
        case u' ':
        case u'\t':
        case u'\n':
        case u'\r':
        case u'\f':
            out += QStringLiteral("&#%1;").arg(c.unicode());
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Whether a tag name "base" (any case) and a blank start text.
bool isBaseTag(QStringView text)
{
    return text.size() > 4 && text.first(4).compare(u"base", Qt::CaseInsensitive) == 0 && IsTagBlank(text[4]);
}

struct Edit {
    qsizetype at;
    qsizetype length;
    QString value;
};

}  // namespace

void RewriteArticleLinks(QString &markup, const ArticleLinkRule &rule)
{
    QList<Edit> edits;
    const qsizetype n = markup.size();
    for (qsizetype lt = markup.indexOf(u'<'); lt >= 0 && lt + 2 < n; lt = markup.indexOf(u'<', lt + 1)) {
        const bool base = isBaseTag(QStringView(markup).sliced(lt + 1));
        if (!base && ((markup[lt + 1] != u'a' && markup[lt + 1] != u'A') || !IsTagBlank(markup[lt + 2])))
            continue;
        const qsizetype gt = markup.indexOf(u'>', lt);
        const qsizetype end = gt < 0 ? n : gt;
        // The tag up to its first '>': a quoted value that runs past it holds no href.
        TagAttribute href;
        if (!TagAttributes(QStringView(markup).first(end), lt + (base ? 5 : 2)).find(u"href", href))
            continue;
        const qsizetype valueStart = href.valueStart, valueEnd = href.valueEnd;
        if (base) {
            // A base address in the body takes every relative link of the page with it, the
            // forwarding pages' too; an empty one is the page's own address.
            edits.append({valueStart, valueEnd - valueStart, {}});
            lt = end - 1;
            continue;
        }
        // As a browser reads an address: without the tabs and line breaks inside it.
        QString address = DecodeCharacterReferences(QStringView(markup).sliced(valueStart, valueEnd - valueStart));
        address.remove(u'\t').remove(u'\n').remove(u'\r');
        const QString id = ServiceArticleId(address, rule.hosts);
        if (id.isEmpty())
            continue;
        const qsizetype hash = address.indexOf(u'#');
        const QString fragment
            = hash < 0 ? QString() : QLatin1Char('#') + escapedForValue(address.sliced(hash + 1).trimmed());
        if (id == rule.ownId)
            edits.append({valueStart, valueEnd - valueStart, fragment.isEmpty() ? QStringLiteral("#") : fragment});
        else
            edits.append({valueStart, valueEnd - valueStart, rule.prefix + id + QStringLiteral(".html") + fragment});
        lt = end - 1;
    }
    for (qsizetype i = edits.size() - 1; i >= 0; --i)
        markup.replace(edits[i].at, edits[i].length, edits[i].value);
}

QStringList LinkedArticleIds(QByteArrayView page, QStringView prefix)
{
    const QByteArray marker = prefix.toUtf8() + "blog_";
    QStringList ids;
    QSet<QString> seen;
    for (qsizetype at = page.indexOf(marker); at >= 0; at = page.indexOf(marker, at + 1)) {
        const qsizetype from = at + marker.size() - 5;
        qsizetype end = from + 5;
        while (end < page.size() && isIdChar(page[end]))
            ++end;
        if (end == from + 5 || end - from > maxArticleIdLength || !page.sliced(end).startsWith(".html"))
            continue;
        const QString id = QString::fromLatin1(page.sliced(from, end - from));
        if (!seen.contains(id)) {
            seen.insert(id);
            ids.append(id);
        }
    }
    return ids;
}

}  // namespace quelmark
